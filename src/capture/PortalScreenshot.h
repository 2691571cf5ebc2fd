#pragma once
// A picture of the whole desktop through the Screenshot portal, where a program cannot read the
// screen itself (Wayland). The portal writes a PNG file of every screen at native resolution and
// answers with its address; the picture is read and that one file deleted, so no screenshot is left
// behind.

#include <QImage>

#include <functional>
#include <string>

class QObject;

namespace zanfo {

struct PortalShot {
    enum class Outcome {
        Taken,        // `picture` holds the desktop
        Cancelled,    // the user said no when the desktop asked
        Refused,      // the desktop does not let Zanfo take screenshots
        Unavailable,  // the session has no Screenshot portal
        Failed,       // anything else; `error` says what
    };
    Outcome outcome = Outcome::Failed;
    QImage picture;
    std::string error;
};

// Whether the session offers the Screenshot portal.
bool hasScreenshotPortal();

// Asks the portal for a screenshot without any dialog of its own. `done` runs once on `context`'s
// thread (never after `context` is gone).
void takePortalScreenshot(QObject* context, std::function<void(PortalShot)> done);

}  // namespace zanfo
