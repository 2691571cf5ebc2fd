#pragma once
// The centre of the tray program. It owns the tray icon and its menu, the global shortcut, the
// selection overlay, the settings window and the result of the last request, holds the busy flag of
// the running request, starts everything at launch and runs the translate command.

#include "app/Pipeline.h"
#include "capture/SelectionOverlay.h"
#include "display/ResultWindow.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace zanfo {

class HotKey;
class SettingsWindow;

using PresentResult = std::function<void(std::unique_ptr<ShownResult>)>;

// What the delegate asks of the rest of the desktop program; tests give their own.
struct DesktopParts {
    std::unique_ptr<SelectionOverlay> overlay;
    // Starts a request over the area off the main thread; it clears `busy` when it ends and hands the
    // result window to `present` on the main thread.
    std::function<void(const Area& area, std::shared_ptr<std::atomic<bool>> busy, PresentResult present)> translateArea;
    std::function<bool()> hasCapturePermission;
    std::function<void()> requestCapturePermission;
    std::function<void()> showPermissionAlert;
    // Takes the program's passing windows (a toast, the language download window) off the screen;
    // true when one was shown.
    std::function<bool()> hideTransientWindows;
    // Starts the maker's status feed (and, through it, the offer of a newer version).
    std::function<void()> startStatusFeed;
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(DesktopParts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: tray icon, settings opener, status feed, shortcut, menu, capture permission,
    // settings window.
    void launch();
    // The user started the program again while it runs: show the settings window.
    void reopen();

    SettingsWindow& settingsWindow();
    void registerHotKey();
    void startTranslation();
    void rebuildMenu();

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
    bool busy() const { return busy_->load(); }
    std::shared_ptr<std::atomic<bool>> busyFlag() const { return busy_; }
    ShownResult* result() const { return result_.get(); }
    void setResult(std::unique_ptr<ShownResult> result);

private:
    void createTrayIcon();
    void showShortcutState();
    bool hideOwnWindows();
    void openOverlay();

    DesktopParts parts_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<HotKey> hotKey_;
    std::unique_ptr<ShownResult> result_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    // Created on first use inside the kit's settings shell, whose window is kept for the whole run.
    SettingsWindow* settings_ = nullptr;
};

}  // namespace zanfo
