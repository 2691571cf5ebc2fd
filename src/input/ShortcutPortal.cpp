/*
 * Asks the desktop's portal over D-Bus for the shortcut and reports presses and key changes as Qt
 * signals. bind() first obtains a session and then binds the shortcut inside it; later calls reuse
 * that session. Requests are answered later, so session_, creating_ and pending_ carry the state
 * from a call to its answer. The description of the keys reaches trigger_ through takeShortcuts(),
 * from the binding's answer as well as from ShortcutsChanged.
 */
#include "input/ShortcutPortal.h"

#include "core/Portal.h"
#include "core/UiText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QList>

#include <cctype>

namespace zanfo {

namespace {

constexpr char ShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::chrono::seconds AnswerLimit{30};  // a desktop may ask the user to confirm the binding

}  // namespace

// The entries travel as a(sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry)
{
    // The order of the two fields fixes the wire signature, so the reading operator must take them
    // in the same order.
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

}  // namespace zanfo

Q_DECLARE_METATYPE(zanfo::PortalShortcutEntry)

namespace zanfo {

namespace {

void registerTypes()
{
    // Qt needs both types registered before it can marshal the list, whose signature is built from
    // the entry's. The static initialiser runs once, however many portals are constructed.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    (void)registered;
}

// The one shortcut Zanfo asks for, as the portal takes it.
QVariant shortcutList(const Shortcut& preferred)
{
    const QVariantMap properties{
        {"description", QString::fromUtf8(uiText("Traduire une zone", "Translate an area"))},
        {"preferred_trigger", QString::fromStdString(preferredTrigger(preferred))},
    };
    return QVariant::fromValue(PortalShortcutList{{ShortcutPortal::ShortcutId, properties}});
}

// A list of shortcuts from a portal answer: an a(sa{sv}) still in its wire form.
PortalShortcutList readShortcuts(const QVariant& value)
{
    PortalShortcutList list;
    // A missing value or one of another type gives an empty list, which takeShortcuts() treats as
    // no news.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    return list;
}

std::string keyName(const Shortcut& shortcut)
{
    // These keys go by code because their labels follow the interface language: Return may be
    // labelled "Entrée".
    switch (shortcut.keyCode) {
    case keycodes::Return:
        return "Return";
    case keycodes::Tab:
        return "Tab";
    case keycodes::Space:
        return "space";
    default:
        break;
    }
    if (const auto number = functionKeyNumber(shortcut.keyCode))
        return "F" + std::to_string(*number);
    // A letter's key name is the lower-case letter; other labels are already names or symbols.
    if (shortcut.label.size() == 1 && std::isalpha(static_cast<unsigned char>(shortcut.label[0])))
        return std::string(1, char(std::tolower(static_cast<unsigned char>(shortcut.label[0]))));
    return shortcut.label;
}

}  // namespace

std::string preferredTrigger(const Shortcut& shortcut)
{
    std::string trigger;
    const std::pair<uint32_t, const char*> modifiers[] = {
        {Shortcut::Control, "CTRL"}, {Shortcut::Alt, "ALT"}, {Shortcut::Shift, "SHIFT"}, {Shortcut::Super, "LOGO"}};
    // A mask of 0x0300 with key code 65 gives "SHIFT+LOGO+space".
    for (const auto& [bit, name] : modifiers) {
        if (shortcut.modifiers & bit)
            trigger += std::string(name) + "+";
    }
    return trigger + keyName(shortcut);
}

uint ShortcutPortal::portalVersion()
{
    return portal::interfaceVersion(ShortcutsInterface);
}

ShortcutPortal::ShortcutPortal(uint version, QObject* parent) : QObject(parent), version_(version)
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribing before any session exists means that no signal of the later session is missed.
    for (const char* signal : {"Activated", "ShortcutsChanged"}) {
        bus.connect(portal::Service, portal::ObjectPath, ShortcutsInterface, signal, this,
                    SLOT(onPortalSignal(QDBusMessage)));
    }
}

void ShortcutPortal::bind(const Shortcut& preferred)
{
    // Kept even while a session is being created, so that the latest wish wins: after bind(A) and
    // bind(B) before the answer, CreateSession names A but BindShortcuts sends B.
    pending_ = preferred;
    if (!session_.isEmpty())
        bindInSession(preferred);
    else if (!creating_)
        createSession(preferred);
}

// Some desktops register only the shortcuts named when the session is created, and answer the later
// binding with an empty list otherwise: the shortcut goes in both.
void ShortcutPortal::createSession(const Shortcut& preferred)
{
    creating_ = true;
    const QVariantMap options{{"session_handle_token", portal::freshToken()}, {"shortcuts", shortcutList(preferred)}};
    portal::request(ShortcutsInterface, "CreateSession", {options}, this, AnswerLimit,
                    [this](portal::Response response) {
                        // Cleared before the result is looked at, so that after an answer other
                        // than Done the next bind() can try again.
                        creating_ = false;
                        if (response.code != portal::Response::Done)
                            return;
                        // The handle is read as a string first and as an object path when that
                        // yields nothing, so either type will do.
                        session_ = response.results.value("session_handle").toString();
                        if (session_.isEmpty())
                            session_ = response.results.value("session_handle").value<QDBusObjectPath>().path();
                        if (!session_.isEmpty())
                            bindInSession(pending_);
                    });
}

void ShortcutPortal::bindInSession(const Shortcut& preferred)
{
    // The session path is wrapped because a bare QString would travel as type s, not o.
    portal::request(ShortcutsInterface, "BindShortcuts",
                    {QVariant::fromValue(QDBusObjectPath(session_)), shortcutList(preferred), QString(), QVariantMap()},
                    this, AnswerLimit, [this](portal::Response response) {
                        if (response.code == portal::Response::Done)
                            takeShortcuts(readShortcuts(response.results.value("shortcuts")));
                    });
}

void ShortcutPortal::takeShortcuts(const PortalShortcutList& shortcuts)
{
    // An unchanged description emits nothing, so an answer and a signal with the same keys notify
    // the owner once. A list without this shortcut's id leaves the last known keys in place.
    for (const PortalShortcutEntry& entry : shortcuts) {
        const QString trigger = entry.properties.value("trigger_description").toString();
        if (entry.id == ShortcutId && trigger != trigger_) {
            trigger_ = trigger;
            emit triggerChanged();
        }
    }
}

void ShortcutPortal::configure()
{
    if (session_.isEmpty() || !canConfigure())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal::Service, portal::ObjectPath, ShortcutsInterface, "ConfigureShortcuts");
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap();
    // The reply is not awaited; new keys are taken from ShortcutsChanged when the desktop sends
    // it.
    QDBusConnection::sessionBus().asyncCall(call);
}

// Activated(o session, s id, t timestamp, a{sv} options) and ShortcutsChanged(o session, a(sa{sv})).
void ShortcutPortal::onPortalSignal(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The subscription names no session, so the path is compared here. The size check comes first
    // because both arguments are indexed.
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != session_)
        return;
    if (message.member() == "Activated" && arguments[1].toString() == ShortcutId)
        emit activated();
    else if (message.member() == "ShortcutsChanged")
        takeShortcuts(readShortcuts(arguments[1]));
}

}  // namespace zanfo
