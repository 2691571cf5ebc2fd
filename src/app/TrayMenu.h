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

std::unique_ptr<QMenu> buildTrayMenu(const TrayMenuActions& actions);

// The titles of the first three items, from the settings and the stored shortcut.
std::string translateItemTitle();
std::string targetItemTitle();
std::string engineItemTitle();

}  // namespace zanfo
