#pragma once
// Whether the session lets Zanfo read the screen. An X11 session does; a Wayland session does not (its
// X11 compatibility server shows only X11 windows in a screenshot), and asking changes nothing.

#include <string>

namespace zanfo {

// True on an X11 session, false on a Wayland one (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland").
bool hasCapturePermission();
bool hasCapturePermissionFor(const char* sessionType, const char* waylandDisplay, const std::string& platform);

// Nothing to ask on X11, and nothing that asking could change on Wayland.
void requestCapturePermission();

// The modal alert that tells the user to choose an X11 session; returns when it is closed.
void showPermissionAlert();

}  // namespace zanfo
