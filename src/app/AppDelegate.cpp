#include "app/AppDelegate.h"

#include "app/TrayMenu.h"
#include "core/AppInfo.h"
#include "core/Settings.h"
#include "input/HotKey.h"
#include "input/SettingsWindow.h"
#include "input/Shortcut.h"
#include "input/ShortcutPortal.h"
#include "kit/VumKit.h"
#include "kit/VumSettingsShell.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace zanfo {

namespace {

void bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// The project's icon as installed in the program folder; the icon theme's copy wins when installed.
QIcon programIcon()
{
    const QString own = QString::fromStdString(programFolder()) + "/share/icons/hicolor/scalable/apps/zanfo.svg";
    return QIcon::fromTheme("zanfo", QIcon(own));
}

}  // namespace

AppDelegate::AppDelegate(DesktopParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

AppDelegate::~AppDelegate()
{
    settingsOpener() = nullptr;
    if (settings_)
        delete settings_->window();
}

void AppDelegate::launch(bool showSettings)
{
    createTrayIcon();
    settingsOpener() = [self = QPointer(this)] {
        if (self)
            self->settingsWindow().showWindow();
    };
    if (parts_.startStatusFeed)
        parts_.startStatusFeed();
    registerHotKey();
    rebuildMenu();
    if (parts_.hasCapturePermission && !parts_.hasCapturePermission() && parts_.requestCapturePermission)
        parts_.requestCapturePermission();
    if (showSettings)
        settingsWindow().showWindow();
}

void AppDelegate::reopen()
{
    settingsWindow().showWindow();
}

SettingsWindow& AppDelegate::settingsWindow()
{
    if (settings_)
        return *settings_;
    settings_ = new SettingsWindow();
    // The kit's shell frames the settings page with its tab bar and About page; its window is the one
    // that shows and closes.
    installSettingsShell(settings_, QSize(SettingsWindow::Width, SettingsWindow::Height));
    settings_->onShortcut = [self = QPointer(this)](const Shortcut& shortcut) {
        if (!self)
            return;
        Shortcut::save(shortcut);
        self->registerHotKey();
        self->rebuildMenu();
    };
    settings_->onLanguage = [self = QPointer(this)] {
        if (!self)
            return;
        self->rebuildMenu();
        self->warmUpEngines();
    };
    settings_->onEngine = [self = QPointer(this)] {
        if (!self)
            return;
        self->rebuildMenu();
        self->warmUpEngines();
    };
    showShortcutState();
    return *settings_;
}

void AppDelegate::registerHotKey()
{
    if (parts_.shortcutKind == ShortcutKind::Portal && parts_.shortcutPortal) {
        listenToShortcutPortal();
        parts_.shortcutPortal->bind(Shortcut::load());
        showShortcutState();
        return;
    }
    if (parts_.shortcutKind == ShortcutKind::None) {
        showShortcutState();
        return;
    }
    if (hotKey_)
        hotKey_->unregister();
    const Shortcut shortcut = Shortcut::load();
    hotKey_ = std::make_unique<HotKey>(shortcut.keyCode, shortcut.modifiers, [self = QPointer(this)] {
        if (self)
            self->startTranslation();
    });
    showShortcutState();
}

void AppDelegate::listenToShortcutPortal()
{
    if (listeningToPortal_)
        return;
    listeningToPortal_ = true;
    ShortcutPortal* portal = parts_.shortcutPortal.get();
    connect(portal, &ShortcutPortal::activated, this, &AppDelegate::startTranslation);
    connect(portal, &ShortcutPortal::triggerChanged, this, [this] {
        rebuildMenu();
        showShortcutState();
    });
}

// A shortcut that another program holds stays silent; the settings window says why it does not fire.
// Where the desktop owns the shortcut, the window shows its keys, or the command to bind.
void AppDelegate::showShortcutState()
{
    if (!settings_)
        return;
    switch (parts_.shortcutKind) {
    case ShortcutKind::Grabbed:
        settings_->setShortcutRefused(hotKey_ && hotKey_->registration() == Registration::HeldByAnother);
        return;
    case ShortcutKind::Portal: {
        const std::shared_ptr<ShortcutPortal> portal = parts_.shortcutPortal;
        if (!portal)
            return;
        std::function<void()> configure;
        if (portal->canConfigure())
            configure = [portal] { portal->configure(); };
        settings_->showDesktopShortcut(portal->trigger(), std::move(configure));
        return;
    }
    case ShortcutKind::None:
        settings_->showShortcutCommand();
        return;
    }
}

std::string AppDelegate::shortcutText() const
{
    switch (parts_.shortcutKind) {
    case ShortcutKind::Grabbed:
        return Shortcut::load().displayText();
    case ShortcutKind::Portal:
        return parts_.shortcutPortal ? parts_.shortcutPortal->trigger().toStdString() : std::string();
    case ShortcutKind::None:
        break;
    }
    return {};
}

void AppDelegate::startTranslation()
{
    // An application-modal dialog (an update offer, the result's save dialog) takes the input of every
    // other window, the overlay's too, which would hold the keyboard with no way out: the dialog comes
    // to the front instead, and a result being saved stays.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        bringForward(dialog);
        return;
    }
    if (busy_)
        return;
    bool uncovered = false;
    if (result_) {
        uncovered = result_->isShown();
        result_->orderOut();
        if (result_->onClose)
            result_->onClose();
        result_.reset();
    }
    if (parts_.hasCapturePermission && !parts_.hasCapturePermission()) {
        if (parts_.requestCapturePermission)
            parts_.requestCapturePermission();
        if (parts_.showPermissionAlert)
            parts_.showPermissionAlert();
        return;
    }
    busy_ = true;
    uncovered = hideOwnWindows() || uncovered;
    if (uncovered)
        QTimer::singleShot(UncoverRepaintMs, this, &AppDelegate::openOverlay);
    else
        openOverlay();
}

// What the user selects is what the screen showed without Zanfo's own windows. The settings window
// leaves as if it were closed, keeping what was typed in it.
bool AppDelegate::hideOwnWindows()
{
    std::vector<QWidget*> windows;
    if (settings_)
        windows.push_back(settings_->window());
    if (parts_.programWindows) {
        for (QWidget* window : parts_.programWindows())
            windows.push_back(window);
    }
    bool hidden = false;
    for (QWidget* window : windows) {
        if (!window || !window->isVisible())
            continue;
        if (settings_ && window == settings_->window())
            settings_->saveOwn();
        window->hide();
        putAway_.emplace_back(window);
        hidden = true;
    }
    if (parts_.hideTransientWindows && parts_.hideTransientWindows())
        hidden = true;
    return hidden;
}

void AppDelegate::openOverlay()
{
    // A dialog that opened while the windows below were repainting would hold the overlay's input.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        endRequest();
        bringForward(dialog);
        return;
    }
    if (!parts_.overlay) {
        endRequest();
        return;
    }
    parts_.overlay->begin([self = QPointer(this)](std::optional<Area> selection) {
        if (!self)
            return;
        if (!selection || !self->parts_.translateArea) {
            self->endRequest();
            return;
        }
        self->parts_.translateArea(
            *selection,
            [self](std::unique_ptr<ShownResult> result) {
                if (self)
                    self->setResult(std::move(result));
            },
            [self] {
                if (self)
                    self->endRequest();
            });
    });
}

// The request ended: its result (if any) is on screen. The windows taken away come back under it.
void AppDelegate::endRequest()
{
    busy_ = false;
    for (const QPointer<QWidget>& window : putAway_) {
        if (window)
            window->show();
    }
    putAway_.clear();
    if (result_ && result_->isShown())
        result_->present();
}

void AppDelegate::rebuildMenu()
{
    TrayMenuActions actions;
    actions.translate = [self = QPointer(this)] {
        if (self)
            self->menuGo();
    };
    actions.pickLanguage = [self = QPointer(this)](const std::string& code) {
        if (self)
            self->pickLang(code);
    };
    actions.pickEngine = [self = QPointer(this)](const std::string& key) {
        if (self)
            self->pickEngine(key);
    };
    std::unique_ptr<QMenu> menu = buildTrayMenu(actions, shortcutText());
    if (trayIcon_)
        trayIcon_->setContextMenu(menu.get());
    // The old menu may be the one whose item is being handled right now: let it go afterwards.
    if (menu_)
        menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void AppDelegate::menuGo()
{
    QTimer::singleShot(MenuGoDelayMs, this, [this] { startTranslation(); });
}

void AppDelegate::pickLang(const std::string& code)
{
    settings().setString(keys::Target, code);
    rebuildMenu();
    warmUpEngines();
}

void AppDelegate::prepareOverlay()
{
    if (parts_.overlay)
        parts_.overlay->prepare();
}

void AppDelegate::warmUpEngines()
{
    if (parts_.warmUpEngines)
        parts_.warmUpEngines();
}

void AppDelegate::pickEngine(const std::string& key)
{
    settings().setString(keys::Engine, key);
    rebuildMenu();
    settingsWindow().reload();
    warmUpEngines();
}

void AppDelegate::setResult(std::unique_ptr<ShownResult> result)
{
    result_ = std::move(result);
}

void AppDelegate::createTrayIcon()
{
    trayIcon_ = new QSystemTrayIcon(programIcon(), this);
    trayIcon_->setToolTip("Zanfo");
    // Most tray hosts open the menu on a left click as well; a right click opens it by itself.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_)
            menu_->popup(QCursor::pos());
    });
    // Without a tray host the icon waits for one; the shortcut and the settings window work meanwhile.
    trayIcon_->show();
}

}  // namespace zanfo
