#include "capture/CapturePermission.h"

#include "core/AppInfo.h"
#include "core/UiText.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>

namespace zanfo {

bool hasCapturePermissionFor(const char* sessionType, const char* waylandDisplay, const std::string& platform)
{
    if (waylandDisplay && *waylandDisplay)
        return false;
    if (sessionType && std::strcmp(sessionType, "wayland") == 0)
        return false;
    return platform == "xcb";
}

bool hasCapturePermission()
{
    return hasCapturePermissionFor(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                                   QGuiApplication::platformName().toStdString());
}

void requestCapturePermission() {}

void showPermissionAlert()
{
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(displayName()),
                      uiText("Autorisation requise", "Permission needed"), QMessageBox::Ok);
    alert.setObjectName("permissionAlert");
    alert.setInformativeText(uiText("La capture d’écran n’est pas disponible dans cette session. Choisis une "
                                    "session X11 (Xorg) à l’écran de connexion, puis relance l’app.",
                                    "Screen capture is not available in this session. Choose an X11 (Xorg) "
                                    "session on the login screen, then relaunch the app."));
    alert.exec();
}

}  // namespace zanfo
