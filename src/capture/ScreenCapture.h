#pragma once
// The screens as they were when the selection began. Every screen is grabbed at its full device
// resolution before the overlay opens (X11 without a compositor can neither show a see-through window
// nor leave chosen windows out of a screenshot), so what the user sees while selecting is exactly what
// is translated.

#include "capture/SelectionOverlay.h"
#include "core/Result.h"

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

namespace zanfo {

// A captured area: the picture in device pixels and how many of them make one logical pixel.
struct Capture {
    QImage picture;
    double scale = 1.0;
};

struct FrozenScreen {
    std::string name;
    QRect geometry;  // logical pixels, in the virtual desktop
    double ratio = 1.0;
    QImage picture;  // geometry's size times ratio, in device pixels
};

class FrozenScreens {
public:
    FrozenScreens() = default;
    explicit FrozenScreens(std::vector<FrozenScreen> screens) : screens_(std::move(screens)) {}

    // Grabs every screen of the application, without the pointer (X11): through memory shared with the
    // server where it can (X11ScreenGrab), else through Qt.
    static FrozenScreens grab();
    // Readies what grab() uses, so that the first grab after the start is as fast as later ones.
    static void prepareGrab();
    // Cuts a picture of the whole desktop (every screen's device pixels, laid out as the screens are)
    // into the screens' pictures. `layout` gives each screen's name, geometry and ratio; its picture
    // is the part of `desktop` under its geometry, resized to the screen's device pixels when the
    // desktop picture was taken at another density.
    static FrozenScreens cut(const QImage& desktop, std::vector<FrozenScreen> layout);
    // The application's screens, without pictures.
    static std::vector<FrozenScreen> layout();

    const std::vector<FrozenScreen>& screens() const { return screens_; }

    // The area's pixels cut from its screen's picture: the area relative to the screen, times the
    // screen's ratio; the size is truncated to whole pixels. "Screen not found" when no screen has the
    // area's screen name.
    Result<Capture> crop(const Area& area) const;

private:
    std::vector<FrozenScreen> screens_;
};

}  // namespace zanfo
