#pragma once
// The status toast: a small dark rounded window with one white line of text, centred on the area
// being translated, that goes away by itself. It never takes focus or input, and at most one is on
// screen at a time.

#include <QRectF>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace zanfo {

// Shows `text` for `seconds`, centred on `anchor` (Qt's virtual-desktop coordinates, logical pixels),
// or near the top of the primary screen when there is none; replaces the toast on screen. Callable
// from any thread: the work is always posted to the main thread, even from the main thread itself,
// and the call returns at once. Posted shows and hides run in the order they were posted.
void showToast(const std::string& text, double seconds, std::optional<QRectF> anchor);

// The toast's plate drawn inside `parent` (a child widget, centred on `anchor` in the parent's logical
// pixels), for a window that shows a request in place. The caller removes it. Main thread.
QWidget* addToastPlate(QWidget* parent, const QString& text, const QRectF& anchor);

// Takes the toast on screen away, if any. Posted to the main thread like showToast.
void hideToast();

// The toast on screen, or nullptr. Main thread only; for tests.
QWidget* currentToast();

}  // namespace zanfo
