#include "capture/ScreenCapture.h"

#include "core/UiText.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace zanfo {

FrozenScreens FrozenScreens::grab()
{
    std::vector<FrozenScreen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        FrozenScreen frozen;
        frozen.name = screen->name().toStdString();
        frozen.geometry = screen->geometry();
        frozen.ratio = screen->devicePixelRatio();
        // Window 0 is the whole screen; X11 pictures never hold the pointer.
        frozen.picture = screen->grabWindow(0).toImage();
        screens.push_back(std::move(frozen));
    }
    return FrozenScreens(std::move(screens));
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
