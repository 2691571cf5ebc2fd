#include "capture/ScreenCapture.h"

#include "capture/X11ScreenGrab.h"
#include "core/UiText.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace zanfo {

std::vector<FrozenScreen> FrozenScreens::layout()
{
    std::vector<FrozenScreen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->name().toStdString(), screen->geometry(), screen->devicePixelRatio(), {}});
    return screens;
}

namespace {

// Where a screen lies on the X server's root window, in its pixels: Qt keeps a screen's top left
// corner where the server has it and divides only its size by the ratio.
QRect devicePixels(const FrozenScreen& screen)
{
    return QRect(screen.geometry.topLeft(), (QSizeF(screen.geometry.size()) * screen.ratio).toSize());
}

}  // namespace

FrozenScreens FrozenScreens::grab()
{
    std::vector<FrozenScreen> screens = layout();
    const auto qtScreens = QGuiApplication::screens();
    X11ScreenGrab* shared = X11ScreenGrab::shared();
    for (std::size_t i = 0; i < screens.size() && i < std::size_t(qtScreens.size()); ++i) {
        if (shared) {
            if (auto picture = shared->grab(devicePixels(screens[i]))) {
                screens[i].picture = std::move(*picture);
                continue;
            }
        }
        // Window 0 is the whole screen; X11 pictures never hold the pointer.
        screens[i].picture = qtScreens[int(i)]->grabWindow(0).toImage();
    }
    return FrozenScreens(std::move(screens));
}

void FrozenScreens::prepareGrab()
{
    // Every screen at once, each into memory of its own, which stays ready for the next grab.
    if (X11ScreenGrab::shared())
        (void)grab();
}

FrozenScreens FrozenScreens::cut(const QImage& desktop, std::vector<FrozenScreen> layout)
{
    QRect bounds;
    for (const FrozenScreen& screen : layout)
        bounds |= screen.geometry;
    if (bounds.isEmpty() || desktop.isNull())
        return FrozenScreens(std::move(layout));
    // Device pixels of the picture per logical pixel: the picture spans the screens' bounds.
    const double density = double(desktop.width()) / bounds.width();
    for (FrozenScreen& screen : layout) {
        const QRect logical = screen.geometry.translated(-bounds.topLeft());
        const QRect pixels(int(std::lround(logical.x() * density)), int(std::lround(logical.y() * density)),
                           int(std::lround(logical.width() * density)), int(std::lround(logical.height() * density)));
        QImage part = desktop.copy(pixels);
        const QSize native = devicePixels(screen).size();
        if (part.size() != native)
            part = part.scaled(native, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        screen.picture = part.convertToFormat(QImage::Format_RGB32);
    }
    return FrozenScreens(std::move(layout));
}

Result<Capture> FrozenScreens::crop(const Area& area) const
{
    for (const FrozenScreen& screen : screens_) {
        if (screen.name != area.screen)
            continue;
        const double s = screen.ratio;
        const QRect pixels(static_cast<int>(std::lround((area.rect.x - screen.geometry.x()) * s)),
                           static_cast<int>(std::lround((area.rect.y - screen.geometry.y()) * s)),
                           static_cast<int>(area.rect.w * s), static_cast<int>(area.rect.h * s));
        QImage picture = screen.picture.copy(pixels);
        picture.setDevicePixelRatio(1.0);
        if (picture.isNull())
            return Result<Capture>::failure(uiText("capture impossible", "the capture failed"));
        return Capture{std::move(picture), s};
    }
    return Result<Capture>::failure(uiText("Écran introuvable", "Screen not found"));
}

}  // namespace zanfo
