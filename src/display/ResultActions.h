#pragma once
// What the user can do with a translated picture on screen, wherever it is shown: copy it, save it as
// PNG, or close it, by key or from its context menu.

#include <QImage>

#include <functional>

class QKeyEvent;
class QPoint;
class QWidget;

namespace zanfo {

// Control and C with no other modifier; Ctrl+Shift+C is passed on like any other key.
bool isCopyKey(const QKeyEvent& event);

// Puts the picture on the clipboard (as PNG among other image types), at its full pixel size.
void copyPicture(const QImage& picture);

// Offers to save the picture as a PNG file at its full pixel size; a failed write is silent. The file
// dialog belongs to `parent`, is application-modal, and does not block the caller.
void offerToSave(const QImage& picture, QWidget* parent);

struct ResultMenuActions {
    std::function<void()> copy;
    std::function<void()> save;
    std::function<void()> close;
};

// The result's context menu at a point of the screen: "Copy Image (Ctrl+C)", "Save as PNG…", a
// separator, "Close (Esc)". Built afresh at each right click; its items have no shortcuts of their
// own (the window handles the keys).
void showResultMenu(QWidget* parent, const QPoint& globalPosition, ResultMenuActions actions);

}  // namespace zanfo
