/*
 * Drives a Wayland desktop from a test through three channels: the screenshot portal and KWin's
 * window search over the session bus, and an external input tool run as a child process. The
 * portal answers in two steps, a method reply and then a signal, so portalScreenshot waits on a
 * Response object whose slot ends its event loop. pressKeys builds its command list and hands it
 * to inject, which also runs an event loop while it waits, so windows in the test process keep
 * receiving events.
 */
#include "Wayland.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace zanfo::test {

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The answer to one portal request, which comes as a Response signal of its request object.
class Response : public QObject {
    Q_OBJECT
public:
    // Tells a real answer from a wait that ran out, since a code of 0 is also the initial value.
    bool answered = false;
    uint code = 0;
    QVariantMap results;
    QEventLoop loop;

public slots:
    // Quitting a loop that is not running has no effect, so the flag, not the loop, records that
    // the answer came.
    void receive(uint response, const QVariantMap& values)
    {
        answered = true;
        code = response;
        results = values;
        loop.quit();
    }
};

}  // namespace

QImage portalScreenshot(int limitMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal names the request object after the caller's unique name and the token.
    const QString token = QStringLiteral("zanfo_test_%1").arg(QRandomGenerator::global()->generate());
    // The bus name without its colon and with dots replaced, as object paths allow neither:
    // ":1.42" becomes "1_42".
    const QString sender = bus.baseService().mid(1).replace('.', '_');
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    Response response;
    // Listening before the call, so that an answer that comes at once is heard too.
    if (!bus.connect(QString(), request, RequestInterface, "Response", &response, SLOT(receive(uint, QVariantMap))))
        return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, "org.freedesktop.portal.Screenshot", "Screenshot");
    // The token has to be the one in the request path above, or the signal would come from an
    // object nobody listens to.
    call << QString() << QVariantMap{{"interactive", false}, {"handle_token", token}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, limitMs);
    // Skips the wait after an error reply, which no signal will follow, or when the answer is
    // already in.
    if (reply.type() == QDBusMessage::ReplyMessage && !response.answered) {
        QTimer::singleShot(limitMs, &response.loop, &QEventLoop::quit);
        response.loop.exec();
    }
    bus.disconnect(QString(), request, RequestInterface, "Response", &response, SLOT(receive(uint, QVariantMap)));
    if (!response.answered || response.code != 0)
        return {};
    const QString file = QUrl(response.results.value("uri").toString()).toLocalFile();
    // The pixels are read into memory here, so the file can be deleted right after.
    QImage shot(file);
    QFile::remove(file);
    return shot;
}

bool inject(const QStringList& commands)
{
    const QString tool = qEnvironmentVariable("ZANFO_TEST_FAKEINPUT");
    if (tool.isEmpty())
        return false;
    QProcess process;
    QEventLoop loop;
    // Both signals are needed: a tool that fails to start reports an error and never emits
    // finished.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    process.start(tool, commands);
    loop.exec();
    // UnknownError is the value QProcess holds when no error has occurred. After a timeout the
    // process is still running, so the result is false.
    return process.state() == QProcess::NotRunning && process.error() == QProcess::UnknownError &&
           process.exitCode() == 0;
}

bool pressKeys(const QList<int>& evdevCodes)
{
    QStringList commands;
    for (const int code : evdevCodes)
        commands << QStringLiteral("keydown:%1").arg(code);
    // For {29, 56, 20} the releases are 20, 56, 29, so the modifiers are still held when the last
    // key goes up.
    for (auto code = evdevCodes.crbegin(); code != evdevCodes.crend(); ++code)
        commands << QStringLiteral("keyup:%1").arg(*code);
    return inject(commands);
}

// A failed call gives an empty list, just as a search without matches does.
QStringList windowTitles(const QString& word)
{
    QDBusMessage match = QDBusMessage::createMethodCall("org.kde.KWin", "/WindowsRunner", "org.kde.krunner1", "Match");
    match << word;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(match);
    QStringList titles;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return titles;
    // a(sssida{sv}): id, title, icon, type, relevance, properties.
    const QDBusArgument matches = reply.arguments().front().value<QDBusArgument>();
    matches.beginArray();
    while (!matches.atEnd()) {
        QString id, title, icon;
        int type = 0;
        double relevance = 0;
        QVariantMap properties;
        matches.beginStructure();
        // The fields are read in sequence, so all six are taken in signature order although only
        // the title is kept.
        matches >> id >> title >> icon >> type >> relevance >> properties;
        matches.endStructure();
        titles << title;
    }
    matches.endArray();
    return titles;
}

// The "Pictures/" prefix keeps names from that folder apart from those found directly in the home
// folder.
QStringList picturesLeft()
{
    const QDir home = QDir::home();
    QStringList left;
    for (const QString& name : QDir(home.filePath("Pictures")).entryList(QDir::Files | QDir::Hidden))
        left << "Pictures/" + name;
    left << home.entryList({"Screenshot*"}, QDir::Files);
    return left;
}

}  // namespace zanfo::test

#include "Wayland.moc"
