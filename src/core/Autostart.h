#pragma once
// Starting at login, as desktops do it (the freedesktop autostart specification): a desktop entry in
// $XDG_CONFIG_HOME/autostart that the session starts when the user logs in. The entry starts the tray
// program with --background, so that no settings window opens at every login. Whether Zanfo starts at
// login is the entry's presence: nothing else records it, and an entry the user deletes by hand is
// simply gone.

#include <string>

namespace zanfo::Autostart {

// The option that starts the tray program without opening its settings window.
inline constexpr const char* BackgroundOption = "--background";

// $XDG_CONFIG_HOME/autostart/zanfo.desktop (~/.config when the variable is unset).
std::string entryPath();

// The entry is there.
bool isEnabled();

// Writes the entry that starts `program` (an absolute path) with --background, replacing any entry
// there. False when it cannot be written, or when the path holds a control character, which a desktop
// entry cannot carry.
bool enable(const std::string& program);
// Writes the entry for the running program: bin/zanfo of its program folder.
bool enable();
// Removes the entry; true when none is left.
bool disable();

// The entry's text for `program`.
std::string entryText(const std::string& program);
// One argument of an Exec line: quoted when it holds a character desktops reserve in Exec lines, "%"
// doubled, and backslashes doubled again for the desktop entry's own string escapes.
std::string execArgument(const std::string& argument);

}  // namespace zanfo::Autostart
