#pragma once
// Where a running request shows itself: its status toasts over the area, then its translated picture
// exactly over the area. On X11 these are windows of their own laid over the screen; where programs
// cannot place windows (Wayland) they are drawn inside the overlay window that stays after the
// selection (InPlaceOverlay.h).

#include "display/ResultWindow.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <memory>
#include <string>

namespace zanfo {

class RequestView {
public:
    virtual ~RequestView() = default;
    // Callable from any thread: the work is posted to the main thread, in order. `area` is in Qt's
    // virtual-desktop coordinates (logical pixels).
    virtual void showToast(const std::string& text, double seconds, const QRectF& area) = 0;
    virtual void hideToast() = 0;
    // Main thread. Shows the picture (its device pixel ratio is the screen's) over `frame`, and returns
    // what the program keeps as its last result; null when the user already closed the request.
    virtual std::unique_ptr<ShownResult> showResult(QImage picture, const QRect& frame) = 0;
    // Main thread, once, when the request has ended, after showResult when there was a result.
    virtual void ended() = 0;
};

// The status toasts and a result window of their own, placed over the area (X11).
std::shared_ptr<RequestView> windowsView();

}  // namespace zanfo
