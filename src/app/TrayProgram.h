#pragma once

namespace zanfo {

// Whether the settings window opens at launch: it does when the user starts Zanfo, not when the
// session starts it at login (`zanfo --background`).
enum class TrayStart { WithSettings, InBackground };

// The tray program, until Quit. A second start shows the running one's settings window and returns 0.
int runTrayProgram(int argc, char** argv, TrayStart start);

}  // namespace zanfo
