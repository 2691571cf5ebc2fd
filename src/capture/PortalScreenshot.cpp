#include "capture/PortalScreenshot.h"

#include "core/Portal.h"

#include <QFile>
#include <QUrl>

namespace zanfo {

namespace {

constexpr char ScreenshotInterface[] = "org.freedesktop.portal.Screenshot";
// The first screenshot on some desktops waits for the user to allow it; they get time to read.
constexpr std::chrono::minutes AnswerLimit{2};

// Reads the portal's file and deletes it: the portal saved it for Zanfo alone.
PortalShot readAndDelete(const QVariantMap& results)
{
    PortalShot shot;
    const QUrl address(results.value("uri").toString());
    if (!address.isLocalFile()) {
        shot.error = "the portal gave no picture file";
        return shot;
    }
    const QString path = address.toLocalFile();
    shot.picture = QImage(path);
    QFile::remove(path);
    if (shot.picture.isNull()) {
        shot.error = "the portal's picture cannot be read";
        return shot;
    }
    shot.outcome = PortalShot::Outcome::Taken;
    return shot;
}

}  // namespace

bool hasScreenshotPortal()
{
    return portal::interfaceVersion(ScreenshotInterface) > 0;
}

void takePortalScreenshot(QObject* context, std::function<void(PortalShot)> done)
{
    const QVariantMap options{{"interactive", false}};
    portal::request(ScreenshotInterface, "Screenshot", {QString(), options}, context, AnswerLimit,
                    [done = std::move(done)](portal::Response response) {
                        PortalShot shot;
                        switch (response.code) {
                        case portal::Response::Done:
                            shot = readAndDelete(response.results);
                            break;
                        case portal::Response::Cancelled:
                            shot.outcome = PortalShot::Outcome::Cancelled;
                            break;
                        default:
                            // An answer from the portal means the desktop said no; no answer at all
                            // means there is no portal to ask.
                            shot.outcome = response.error.isEmpty() ? PortalShot::Outcome::Refused
                                                                    : PortalShot::Outcome::Unavailable;
                            shot.error = response.error.toStdString();
                        }
                        done(std::move(shot));
                    });
}

}  // namespace zanfo
