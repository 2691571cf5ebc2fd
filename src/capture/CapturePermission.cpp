/*
 * Decides from the Qt platform name and two environment variables whether the screen can be read,
 * and explains in a modal alert why not. captureAccess() gathers the live values and hands them to
 * captureAccessFor(), which holds the whole decision and reads no globals itself. The permission
 * check and the choice of alert both go through captureAccess(), and nothing is cached, so each
 * call judges the session afresh.
 */
#include "capture/CapturePermission.h"

#include "capture/PortalScreenshot.h"
#include "core/AppInfo.h"
#include "core/UiText.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>

namespace zanfo {

namespace {

// Either sign is enough. The null checks come first because getenv gives null for an unset
// variable, and an empty WAYLAND_DISPLAY counts as unset.
bool isWaylandSession(const SessionKind& session)
{
    return (session.waylandDisplay && *session.waylandDisplay) ||
           (session.sessionType && std::strcmp(session.sessionType, "wayland") == 0);
}

const char* alertText(PermissionProblem problem)
{
    switch (problem) {
    case PermissionProblem::NoScreenshotPortal:
        return uiText("La capture d’écran passe par le portail Screenshot du bureau "
                      "(org.freedesktop.portal.Screenshot), que cette session n’offre pas. Installe "
                      "xdg-desktop-portal et le portail de ton bureau, puis relance l’app.",
                      "Screen capture goes through the desktop’s Screenshot portal "
                      "(org.freedesktop.portal.Screenshot), which this session does not offer. Install "
                      "xdg-desktop-portal and your desktop’s portal, then relaunch the app.");
    case PermissionProblem::Refused:
        return uiText("Le bureau a refusé la capture d’écran. Autorise Zanfo à faire des captures d’écran "
                      "dans les réglages de confidentialité du bureau, puis réessaie.",
                      "The desktop refused the screenshot. Allow Zanfo to take screenshots in the "
                      "desktop’s privacy settings, then try again.");
    // Leaves the switch for the text below it, which also covers a value outside the enum.
    case PermissionProblem::NoCapture:
        break;
    }
    return uiText("La capture d’écran n’est pas disponible dans cette session. Choisis une "
                  "session X11 (Xorg) à l’écran de connexion, puis relance l’app.",
                  "Screen capture is not available in this session. Choose an X11 (Xorg) "
                  "session on the login screen, then relaunch the app.");
}

}  // namespace

// The platform is judged before the session: "xcb" with session type "wayland" gives XWayland,
// "xcb" with neither Wayland sign gives X11, and "offscreen" gives None. For "wayland",
// `portalOffered` is called unchecked, so it must not be null.
CaptureAccess captureAccessFor(const SessionKind& session, bool (*portalOffered)())
{
    if (session.platform == "wayland")
        return portalOffered() ? CaptureAccess::Portal : CaptureAccess::MissingPortal;
    if (session.platform != "xcb")
        return CaptureAccess::None;
    return isWaylandSession(session) ? CaptureAccess::XWayland : CaptureAccess::X11;
}

CaptureAccess captureAccess()
{
    return captureAccessFor({std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
                             QGuiApplication::platformName().toStdString()},
                            &hasScreenshotPortal);
}

bool hasCapturePermission()
{
    const CaptureAccess access = captureAccess();
    return access == CaptureAccess::X11 || access == CaptureAccess::Portal;
}

void requestCapturePermission() {}

// Meaningful only once hasCapturePermission() is false, since a readable session also yields
// NoCapture here. Refused never comes from this function; a caller has to pass it to the alert
// itself.
PermissionProblem currentPermissionProblem()
{
    return captureAccess() == CaptureAccess::MissingPortal ? PermissionProblem::NoScreenshotPortal
                                                           : PermissionProblem::NoCapture;
}

void showPermissionAlert(PermissionProblem problem)
{
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(displayName()),
                      uiText("Autorisation requise", "Permission needed"), QMessageBox::Ok);
    alert.setObjectName("permissionAlert");
    alert.setInformativeText(alertText(problem));
    // Runs a nested event loop, so timers and other events are still handled while the alert is
    // open.
    alert.exec();
}

}  // namespace zanfo
