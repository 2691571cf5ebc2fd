/*
 * Makes a portal method call over the session bus and turns its two-stage answer into one
 * callback. request() adds a fresh token to the options, subscribes to the request object's
 * signal, then sends the call. The signal, a call error or the timer, whichever comes first, ends
 * the PendingRequest, which gives up its callback and deletes itself. That object is a child of
 * the caller's context, so destroying the context cancels the wait. interfaceVersion() stands
 * apart: it blocks its caller until the bus replies or the wait runs out.
 */
#include "core/Portal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace zanfo::portal {

namespace {

constexpr char RequestInterface[] = "org.freedesktop.portal.Request";
constexpr int PropertyWaitMs = 3000;  // the portal service starts in about a second on first use

// The request object's path the portal will use for this connection and token.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);  // ":1.42" → "1_42"
    sender.replace('.', '_');
    // For the sender ":1.42" and the token "zanfo1" the path ends in /request/1_42/zanfo1.
    return QString("%1/request/%2/%3").arg(ObjectPath, sender, token);
}

// One call in flight: listens for the Response on the request object, and gives up at the limit.
class PendingRequest final : public QObject {
    Q_OBJECT
public:
    PendingRequest(QObject* context, std::function<void(Response)> answered)
        : QObject(context), answered_(std::move(answered))
    {
    }

    // Subscribed before the call is made, so an answer that comes at once is not missed.
    bool listen(const QString& path)
    {
        // request() calls this a second time with the path the portal returned; when that is the
        // predicted one, the subscription already stands.
        if (path == path_)
            return true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!path_.isEmpty())
            bus.disconnect(Service, path_, RequestInterface, "Response", this, SLOT(respond(uint, QVariantMap)));
        path_ = path;
        return bus.connect(Service, path_, RequestInterface, "Response", this, SLOT(respond(uint, QVariantMap)));
    }

    void fail(const QString& error)
    {
        Response response;
        response.error = error;
        finish(std::move(response));
    }

public slots:
    void respond(uint code, const QVariantMap& results) { finish(Response{code, results, {}}); }

private:
    void finish(Response response)
    {
        // An empty callback marks a finished request. deleteLater() leaves the object alive until
        // the event loop runs, so a late signal, error or timer can still get here and must do
        // nothing.
        if (!answered_)
            return;
        const auto answered = std::move(answered_);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly for
        // the test above.
        answered_ = nullptr;
        QDBusConnection::sessionBus().disconnect(Service, path_, RequestInterface, "Response", this,
                                                 SLOT(respond(uint, QVariantMap)));
        deleteLater();
        // The callback goes last, from a local: should it destroy the context, this object goes
        // too, and no member is touched afterwards.
        answered(std::move(response));
    }

    std::function<void(Response)> answered_;
    QString path_;
};

}  // namespace

QString freshToken()
{
    static std::atomic<unsigned> next{1};
    return QString("zanfo%1").arg(next++);
}

uint interfaceVersion(const QString& interface)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(Service, ObjectPath, "org.freedesktop.DBus.Properties", "Get");
    get << interface << QString("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, PropertyWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // Properties.Get wraps the value in a variant, hence the double unwrapping; one that does not
    // convert to a number gives 0.
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

void request(const QString& interface, const QString& method, QVariantList arguments, QObject* context,
             std::chrono::milliseconds limit, std::function<void(Response)> answered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* pending = new PendingRequest(context, std::move(answered));
    if (!bus.isConnected()) {
        // Without a bus the callback runs at once, before request() returns.
        pending->fail("no session bus");
        return;
    }
    const QString token = freshToken();
    // The options map is taken off the end and put back with the token added; an empty argument
    // list gains a map holding the token alone.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert("handle_token", token);
    arguments.append(options);
    pending->listen(requestPath(bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(limit.count())), pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, pending, [pending, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            pending->fail(reply.error().message());
            return;
        }
        // Portals older than the handle_token convention name the request object themselves.
        pending->listen(reply.value().path());
    });
    // With pending as the timer's context, the shot is dropped once the request has been answered
    // and deleted.
    QTimer::singleShot(limit, pending, [pending] { pending->fail("no answer from the portal"); });
}

}  // namespace zanfo::portal

#include "Portal.moc"
