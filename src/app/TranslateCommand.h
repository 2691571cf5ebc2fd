#pragma once
// `zanfo translate`: the request pipeline on a picture file, for users who translate a screenshot they
// already have, and for tests and benchmarks. Headless; reads the settings but never writes them.

namespace zanfo {

// argv[0] is "translate". Returns the process exit code: 0 when the result was written, 1 when the
// pipeline stopped (no text, no translation, …), 2 for bad arguments or an unreadable input.
int runTranslateCommand(int argc, char** argv);

}  // namespace zanfo
