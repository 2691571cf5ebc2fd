#pragma once
// The tray icon's menu, built whole from the settings of the moment: every change builds it anew.
//
//   Translate an area    Ctrl+Alt+T
//   Translate to : Français      ▸ the nine languages, the target checked
//   Engine : Apertium (offline)  ▸ Apertium (offline, free), checked unless the engine is "own"
//   ──────
//   the kit's section: About, Check for Updates…, Settings…, Quit

#include <QMenu>

#include <functional>
#include <memory>
#include <string>

namespace zanfo {

struct TrayMenuActions {
    std::function<void()> translate;                            // "Translate an area"
    std::function<void(const std::string& code)> pickLanguage;  // a language item, with its code
    std::function<void(const std::string& key)> pickEngine;     // an engine item, with its engine key
};

// `shortcut` is the global shortcut's text as the first item shows it: the stored shortcut where Zanfo
// grabs it, the desktop's description where the desktop owns it, nothing where there is none.
std::unique_ptr<QMenu> buildTrayMenu(const TrayMenuActions& actions, const std::string& shortcut);

// The titles of the first three items, from the settings and the shortcut's text.
std::string translateItemTitle(const std::string& shortcut);
std::string translateItemTitle();  // with the stored shortcut
std::string targetItemTitle();
std::string engineItemTitle();

}  // namespace zanfo
