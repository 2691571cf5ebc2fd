#pragma once

namespace zanfo {

// `zanfo` with no arguments: the tray program, until Quit. A second start shows the running one's
// settings window and returns 0.
int runTrayProgram(int argc, char** argv);

}  // namespace zanfo
