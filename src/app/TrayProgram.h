#pragma once

namespace zanfo {

// How the tray program starts.
enum class TrayStart {
    WithSettings,  // `zanfo`, as the user starts it: with its settings window open
    InBackground,  // `zanfo --background`, as the session starts it at login
    Select,        // `zanfo --select`: straight into a request's selection
};

// The tray program, until Quit. A second start asks the running one to show its settings window (or,
// with Select, to start a request) and returns 0.
int runTrayProgram(int argc, char** argv, TrayStart start);

}  // namespace zanfo
