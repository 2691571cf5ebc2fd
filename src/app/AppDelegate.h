#pragma once
// The centre of the tray program. It owns the tray icon and its menu, the global shortcut, the
// selection overlay, the settings window and the result of the last request, holds the busy flag of
// the running request, starts everything at launch and runs the translate command.

#include "app/Pipeline.h"
#include "capture/SelectionOverlay.h"
#include "display/ResultWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zanfo {

class HotKey;
class SettingsWindow;
class ShortcutPortal;

// How the global shortcut is had on this desktop.
enum class ShortcutKind {
    Grabbed,  // Zanfo grabs the stored shortcut itself (X11)
    Portal,   // the desktop binds it through its shortcut portal (Wayland)
    None,     // no way for a program: the user binds `zanfo --select` in the desktop's settings
};

using PresentResult = std::function<void(std::unique_ptr<ShownResult>)>;

// What the delegate asks of the rest of the desktop program; tests give their own.
struct DesktopParts {
    std::unique_ptr<SelectionOverlay> overlay;
    // Starts a request over the area off the main thread. On the main thread, the result window (when
    // there is one) goes to `present`, then `ended` runs, whatever the outcome.
    std::function<void(const Area& area, PresentResult present, std::function<void()> ended)> translateArea;
    std::function<bool()> hasCapturePermission;
    std::function<void()> requestCapturePermission;
    std::function<void()> showPermissionAlert;
    // Takes the program's passing windows (a toast) off the screen for good; true when one was shown.
    std::function<bool()> hideTransientWindows;
    // The program's other windows that may be on screen (the About panel, the language download
    // window): they leave the screen for the capture and come back when the request ends.
    std::function<std::vector<QWidget*>()> programWindows;
    // Starts the maker's status feed (and, through it, the offer of a newer version).
    std::function<void()> startStatusFeed;
    // Starts what requests into the current target language need (the offline engine's pipelines) in
    // the background: once the program has started, and whenever the target or engine setting changes.
    std::function<void()> warmUpEngines;
    ShortcutKind shortcutKind = ShortcutKind::Grabbed;
    std::shared_ptr<ShortcutPortal> shortcutPortal;  // with ShortcutKind::Portal
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(DesktopParts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: tray icon, settings opener, status feed, shortcut, menu, capture permission,
    // and the settings window when `showSettings`.
    void launch(bool showSettings = true);
    // The user started the program again while it runs: show the settings window.
    void reopen();

    SettingsWindow& settingsWindow();
    void registerHotKey();
    void startTranslation();
    void rebuildMenu();
    void warmUpEngines();
    // Sets the selection overlay up beforehand (SelectionOverlay::prepare).
    void prepareOverlay();

    // The menu's actions.
    void menuGo();
    void pickLang(const std::string& code);
    void pickEngine(const std::string& key);

    // Delay between "Translate an area" and the overlay, so the menu has left the screen.
    static constexpr int MenuGoDelayMs = 250;
    // The screens are frozen when the overlay opens: windows of the program that were just taken off
    // the screen leave the windows below them this long to repaint first.
    static constexpr int UncoverRepaintMs = 180;

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    const HotKey* hotKey() const { return hotKey_.get(); }
    // A request runs: from the shortcut until its result is on screen, or it was cancelled or failed.
    bool busy() const { return busy_; }
    ShownResult* result() const { return result_.get(); }
    void setResult(std::unique_ptr<ShownResult> result);

    // The shortcut's text as the menu shows it: the stored shortcut, the desktop's description of its
    // keys, or nothing.
    std::string shortcutText() const;

private:
    void createTrayIcon();
    void showShortcutState();
    void listenToShortcutPortal();
    bool hideOwnWindows();
    void openOverlay();
    void endRequest();

    DesktopParts parts_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<HotKey> hotKey_;
    std::unique_ptr<ShownResult> result_;
    bool busy_ = false;
    bool listeningToPortal_ = false;
    // The windows taken off the screen for the running request, shown again when it ends.
    std::vector<QPointer<QWidget>> putAway_;
    // Created on first use inside the kit's settings shell, whose window is kept for the whole run.
    SettingsWindow* settings_ = nullptr;
};

}  // namespace zanfo
