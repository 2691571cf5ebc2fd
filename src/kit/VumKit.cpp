/*
 * Builds the kit's section of a menu and connects its items to the actions behind them.
 * addKitMenuItems creates each entry through addItem, whose click handler calls a method on the
 * single VumMenuTarget, and that method passes the request on to the About panel, VumRemote, the
 * settings opener or QApplication. The opener is shared state: the program has to fill it before
 * the menu is built, or the section has no settings entry.
 */
#include "kit/VumKit.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "kit/VumAboutPanel.h"
#include "kit/VumRemote.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

// The fallback drawings live in the kit's static library, whose resource registration the linker would
// otherwise drop; it must be called outside any namespace.
static void registerKitIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace zanfo {

namespace {

// Menu titles are plain text: an "&" in a name must not turn into a keyboard accelerator.
QString plainTitle(const std::string& text)
{
    // Qt draws a doubled "&" as one plain character, so "A & B" is passed on as "A && B".
    return QString::fromStdString(text).replace('&', "&&");
}

// The desktop theme's icon wins; the kit's own drawing is used only when the theme has none of
// that name.
QIcon themeIcon(const char* themeName, const char* ownDrawing)
{
    return QIcon::fromTheme(themeName, QIcon(QString(":/zanfo/icons/") + ownDrawing));
}

QAction* addItem(QMenu& menu, const std::string& title, const QIcon& icon, void (VumMenuTarget::*action)())
{
    QAction* item = menu.addAction(icon, plainTitle(title));
    // The lambda keeps just a member pointer and looks up the shared target at click time, so it
    // holds nothing that could die before the item.
    QObject::connect(item, &QAction::triggered, [action] { (VumMenuTarget::shared().*action)(); });
    return item;
}

void addKey(QAction* item, const QKeySequence& key)
{
    item->setShortcut(key);
    item->setShortcutVisibleInContextMenu(true);
}

}  // namespace

std::function<void()>& settingsOpener()
{
    // Returned by reference, so that assigning to the result sets the opener for later callers.
    static std::function<void()> opener;
    return opener;
}

void checkForUpdates()
{
    VumRemote::shared().checkForUpdates();
}

VumMenuTarget& VumMenuTarget::shared()
{
    static VumMenuTarget target;
    return target;
}

void VumMenuTarget::about()
{
    showAboutPanel();
}

void VumMenuTarget::updates()
{
    checkForUpdates();
}

void VumMenuTarget::settings()
{
    if (const auto& opener = settingsOpener())
        opener();
}

void VumMenuTarget::quit()
{
    QApplication::quit();
}

void addKitMenuItems(QMenu& menu)
{
    // A static initialiser runs once, so the icons are registered on the first call and before
    // themeIcon first looks one up.
    static const bool registered = (registerKitIcons(), true);
    (void)registered;
    const std::string name = displayName();
    menu.addSeparator();
    addItem(menu, uiText("À propos de ", "About ") + name, themeIcon("help-about", "about.svg"), &VumMenuTarget::about);
    addItem(menu, uiText("Rechercher les mises à jour…", "Check for Updates…"), QIcon(), &VumMenuTarget::updates);
    menu.addSeparator();
    if (settingsOpener()) {
        QAction* settings = addItem(menu, uiText("Réglages…", "Settings…"),
                                    themeIcon("preferences-system", "settings.svg"), &VumMenuTarget::settings);
        addKey(settings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        menu.addSeparator();
    }
    QAction* quit = addItem(menu, uiText("Quitter ", "Quit ") + name, themeIcon("application-exit", "quit.svg"),
                            &VumMenuTarget::quit);
    addKey(quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
}

}  // namespace zanfo
