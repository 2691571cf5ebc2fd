#pragma once
// Whether the session lets Zanfo read the screen. An X11 session does. A Wayland session does through
// its Screenshot portal when Zanfo runs as a Wayland client; as an X11 client of a Wayland session
// (XWayland) it does not: X screenshots there miss every native window.

#include <string>

namespace zanfo {

// The platform Zanfo runs on, as Qt names it ("xcb", "wayland", ...), and the session around it.
struct SessionKind {
    const char* sessionType = nullptr;     // XDG_SESSION_TYPE
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
    std::string platform;
};

enum class CaptureAccess {
    X11,            // Zanfo reads the screens itself
    Portal,         // through the Screenshot portal
    XWayland,       // an X11 client of a Wayland session: no way to read native windows
    MissingPortal,  // a Wayland client, but the session has no Screenshot portal
    None,           // no screen at all (a headless platform)
};

// `portalOffered` is asked only for a Wayland client.
CaptureAccess captureAccessFor(const SessionKind& session, bool (*portalOffered)());
CaptureAccess captureAccess();

// True when captureAccess() is X11 or Portal.
bool hasCapturePermission();

// Nothing to ask: X11 needs no permission, and the portal asks the user itself when needed.
void requestCapturePermission();

// What the permission alert explains.
enum class PermissionProblem {
    NoCapture,           // the session cannot be read at all (XWayland, headless)
    NoScreenshotPortal,  // a Wayland session without a Screenshot portal
    Refused,             // the desktop refused Zanfo's screenshot
};

// The permission alert for the session as it is now (NoCapture or NoScreenshotPortal).
PermissionProblem currentPermissionProblem();

// The modal alert that says why the screen cannot be read and what to do; returns when it is closed.
void showPermissionAlert(PermissionProblem problem);

}  // namespace zanfo
