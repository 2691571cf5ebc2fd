/*
 * Builds the tray menu from the settings as they stand at that moment: titles and check marks are
 * computed once, so a later change shows only in a newly built menu. Clicks leave through the
 * callbacks in TrayMenuActions, copied into each item's connection. The key filter is attached
 * last, because it has to find the submenus already in place.
 */
#include "app/TrayMenu.h"

#include "core/Languages.h"
#include "core/UiText.h"
#include "engines/Engine.h"
#include "engines/OwnSettings.h"
#include "input/Shortcut.h"
#include "kit/VumKit.h"

#include <QApplication>
#include <QKeyEvent>

namespace zanfo {

namespace {

// Qt matches an action's shortcut only through the widgets that show it, and a tray menu is shown by
// none: while the menu (or one of its submenus) is open, its key presses are matched here against the
// items' shortcuts (Ctrl+, and Ctrl+Q).
class MenuShortcuts final : public QObject {
public:
    // The menu is also the parent, so the filter is deleted with it and menu_ doesn't outlive its
    // target.
    explicit MenuShortcuts(QMenu* menu) : QObject(menu), menu_(menu) {}

    void watch(QMenu* menu) { menu->installEventFilter(this); }

protected:
    // Whichever watched menu receives the key, only the top-level menu's items are compared.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* item : menu_->actions()) {
            if (!item->shortcut().isEmpty() && item->shortcut() == pressed) {
                // Open popups close one by one, a submenu before its parent, so the action starts
                // with no menu still holding the keyboard.
                while (QWidget* open = QApplication::activePopupWidget())
                    open->close();
                item->trigger();
                return true;
            }
        }
        // Unmatched keys go on to the menu, which needs them for arrows, Enter and Escape.
        return false;
    }

private:
    QMenu* menu_;
};

QString plainTitle(const std::string& text)
{
    // Qt takes a single & in a menu title as a mnemonic mark; "A & B" becomes "A && B" and
    // displays as written.
    return QString::fromStdString(text).replace('&', "&&");
}

std::string targetName()
{
    const std::string code = targetCode();
    for (const TargetLanguage& language : targetLanguages) {
        if (code == language.code)
            return language.nativeName;
    }
    // A code absent from the table is shown as it is.
    return code;
}

QAction* addChoice(QMenu& menu, const std::string& title, const std::string& value, bool checked,
                   const std::function<void(const std::string&)>& pick)
{
    QAction* item = menu.addAction(plainTitle(title));
    item->setData(QString::fromStdString(value));
    item->setCheckable(true);
    item->setChecked(checked);
    // Capturing by copy lets the item outlive the caller's arguments; an empty callback makes the
    // click do nothing.
    QObject::connect(item, &QAction::triggered, [pick, value] {
        if (pick)
            pick(value);
    });
    return item;
}

void addLanguageMenu(QMenu& menu, const TrayMenuActions& actions)
{
    QMenu* languages = menu.addMenu(plainTitle(targetItemTitle()));
    const std::string code = targetCode();
    for (const TargetLanguage& language : targetLanguages)
        addChoice(*languages, language.nativeName, language.code, code == language.code, actions.pickLanguage);
}

void addEngineMenu(QMenu& menu, const TrayMenuActions& actions)
{
    QMenu* engines = menu.addMenu(plainTitle(engineItemTitle()));
    // While EngineOwn is in use this choice is unchecked, and the submenu's title names the
    // provider.
    addChoice(*engines, uiText("Apertium (hors ligne, gratuit)", "Apertium (offline, free)"), EngineDevice,
              currentEngine() == EngineDevice, actions.pickEngine);
}

}  // namespace

std::string translateItemTitle(const std::string& shortcut)
{
    // The shortcut is plain title text after four spaces, not a QAction shortcut, so MenuShortcuts
    // never matches it.
    return shortcut.empty() ? uiText("Traduire une zone", "Translate an area")
                            : uiText("Traduire une zone    ", "Translate an area    ") + shortcut;
}

std::string translateItemTitle()
{
    return translateItemTitle(Shortcut::load().displayText());
}

std::string targetItemTitle()
{
    return std::string(uiText("Traduire vers", "Translate to")) + " : " + targetName();
}

std::string engineItemTitle()
{
    const std::string engine = currentEngine() == EngineOwn ? OwnSettings::nameOf(OwnSettings::currentProvider())
                                                            : uiText("Apertium (hors ligne)", "Apertium (offline)");
    return std::string(uiText("Moteur", "Engine")) + " : " + engine;
}

std::unique_ptr<QMenu> buildTrayMenu(const TrayMenuActions& actions, const std::string& shortcut)
{
    auto menu = std::make_unique<QMenu>();
    QAction* translate = menu->addAction(plainTitle(translateItemTitle(shortcut)));
    QObject::connect(translate, &QAction::triggered, [go = actions.translate] {
        if (go)
            go();
    });
    addLanguageMenu(*menu, actions);
    addEngineMenu(*menu, actions);
    addKitMenuItems(*menu);

    auto* shortcuts = new MenuShortcuts(menu.get());
    shortcuts->watch(menu.get());
    // Only direct submenus are watched; one nested deeper would need its own watch call.
    for (QAction* item : menu->actions()) {
        if (item->menu())
            shortcuts->watch(item->menu());
    }
    return menu;
}

}  // namespace zanfo
