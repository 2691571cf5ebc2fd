#pragma once
// The kit's part of the tray menu (About, Check for Updates, Settings, Quit) and what the kit shares
// with the program: the callback that opens the settings window. The kit's other pieces: the status
// feed and updates (VumRemote.h), the About panel (VumAboutPanel.h), the settings shell with its About
// page (VumSettingsShell.h, VumAboutView.h) and the button styles (VumButton.h).

#include <functional>

class QMenu;

namespace zanfo {

// Opens the program's settings window; empty until the program has started. The kit's menu section
// offers "Settings…" only when it is set.
std::function<void()>& settingsOpener();

// The About panel (VumAboutPanel.h) and the manual update check of the shared VumRemote, run on the
// main thread.
void showAboutPanel();
void checkForUpdates();

// The target of the kit's menu items: one object shared by every menu, with no state.
class VumMenuTarget {
public:
    static VumMenuTarget& shared();

    void about();
    void updates();
    void settings();
    void quit();

private:
    VumMenuTarget() = default;
};

// Appends the kit's section: a separator, About <displayName>, Check for Updates…, a separator, then
// Settings… (Ctrl+,) and a separator when settingsOpener() is set, and Quit <displayName> (Ctrl+Q).
void addKitMenuItems(QMenu& menu);

}  // namespace zanfo
