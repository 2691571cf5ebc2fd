#pragma once
// The desktop portals (xdg-desktop-portal) on the session bus: how a sandbox-friendly program takes a
// screenshot or binds a global shortcut under Wayland. A portal method that involves the desktop
// answers later: the call returns the path of a request object at once, and the answer arrives as
// that object's Response signal, with a code and a map of results.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>

class QObject;

namespace zanfo::portal {

inline constexpr char Service[] = "org.freedesktop.portal.Desktop";
inline constexpr char ObjectPath[] = "/org/freedesktop/portal/desktop";

struct Response {
    enum Code : uint { Done = 0, Cancelled = 1, Failed = 2 };
    uint code = Failed;
    QVariantMap results;
    QString error;  // why a Failed call failed, when the bus says (no portal, no answer in time, …)
};

// The version of a portal interface the session offers, 0 when it offers none (no portal service, or
// no backend for that interface). Asks the bus, which starts the portal service on first use.
uint interfaceVersion(const QString& interface);

// Calls `method` of the portal `interface`. The last of `arguments` is the options map; a fresh
// handle_token is added to it. `answered` runs once, on `context`'s thread, with the response, or
// with Failed when the call fails or no answer comes within `limit`; it never runs after `context`
// is destroyed.
void request(const QString& interface, const QString& method, QVariantList arguments, QObject* context,
             std::chrono::milliseconds limit, std::function<void(Response)> answered);

// A fresh token for handle_token and session_handle_token: unique within the process.
QString freshToken();

}  // namespace zanfo::portal
