#pragma once
// Runs programs (Apertium's modes, a key-store tool in tests) with an argument list, never a shell:
// one program, or several joined by pipes, fed a text on standard input.
//
// Hand-written over posix_spawn and one poll() loop rather than QProcess: a pipeline must be fed at
// its head while its tail's output and every program's error output are drained, all at once, from
// the request's own thread; QProcess's blocking calls serve one process at a time, so a long text
// would fill one pipe while the thread waits on another.

#include "core/Result.h"

#include <string>
#include <vector>

namespace zanfo {

// Runs `argv` (argv[0] looked up in PATH) with `input` on standard input; its standard output, or a
// description of why it failed (cannot start, killed, non-zero exit with the start of its error output).
Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input);
// The same for programs joined by pipes, each reading the output of the one before it.
// `errorOutput`, when given, receives what the programs wrote on standard error.
Result<std::string> runPipeline(const std::vector<std::vector<std::string>>& commands, const std::string& input,
                                std::string* errorOutput = nullptr);

}  // namespace zanfo
