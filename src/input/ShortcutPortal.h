#pragma once
// The global shortcut where the desktop owns the keyboard (Wayland): Zanfo asks the GlobalShortcuts
// portal for one shortcut, "translate-area", with the stored shortcut as its preferred trigger; the
// desktop decides the actual keys, may let the user change them in its own settings, and tells Zanfo
// when they are pressed.

#include "input/Shortcut.h"

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <string>

namespace zanfo {

// One entry of the portal's shortcut lists: the id and its properties.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcutEntry>;

// The trigger as the portal's "preferred_trigger" spells it: modifiers CTRL, ALT, SHIFT, LOGO, then
// the key's name ("CTRL+ALT+t", "LOGO+Return", "F5").
std::string preferredTrigger(const Shortcut& shortcut);

class ShortcutPortal final : public QObject {
    Q_OBJECT
public:
    static constexpr char ShortcutId[] = "translate-area";

    // The version of the session's GlobalShortcuts portal, 0 when it has none.
    static uint portalVersion();

    explicit ShortcutPortal(uint version, QObject* parent = nullptr);

    // Binds the shortcut with `preferred` as its preferred trigger; the session is created on the first
    // call. The desktop may keep an earlier choice of the user's.
    void bind(const Shortcut& preferred);
    // The keys as the desktop describes them ("Ctrl+Alt+T"); empty until the desktop has said.
    QString trigger() const { return trigger_; }
    // Whether the desktop offers its own dialog to change the keys (portal version 2).
    bool canConfigure() const { return version_ >= 2; }
    void configure();

signals:
    void activated();
    void triggerChanged();

    // The portal's Activated and ShortcutsChanged signals (the bus connects only to public slots).
public slots:
    void onPortalSignal(const QDBusMessage& message);

private:
    void createSession(const Shortcut& preferred);
    void bindInSession(const Shortcut& preferred);
    void takeShortcuts(const PortalShortcutList& shortcuts);

    uint version_;
    QString session_;  // the session's object path, once created
    bool creating_ = false;
    Shortcut pending_;
    QString trigger_;
};

}  // namespace zanfo
