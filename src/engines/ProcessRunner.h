#pragma once
// Runs programs (Apertium's modes, a key-store tool in tests) with an argument list, never a shell:
// one program, or several joined by pipes, fed a text on standard input.
//
// Hand-written over posix_spawn and one poll() loop rather than QProcess: a pipeline must be fed at
// its head while its tail's output and every program's error output are drained, all at once, from
// the request's own thread; QProcess's blocking calls serve one process at a time, so a long text
// would fill one pipe while the thread waits on another.

#include "core/Result.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zanfo {

// Runs `argv` (argv[0] looked up in PATH) with `input` on standard input; its standard output, or a
// description of why it failed (cannot start, killed, non-zero exit with the start of its error output).
Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input);
// The same for programs joined by pipes, each reading the output of the one before it.
// `errorOutput`, when given, receives what the programs wrote on standard error.
Result<std::string> runPipeline(const std::vector<std::vector<std::string>>& commands, const std::string& input,
                                std::string* errorOutput = nullptr);

// Programs joined by pipes that keep running between exchanges: each exchange writes a text to the
// head and reads the tail's answer up to a byte that ends it, at which every program flushes. Their
// error output is dropped. One exchange at a time.
class RunningChain {
public:
    // The programs started, or why they could not be.
    static Result<std::unique_ptr<RunningChain>> start(const std::vector<std::vector<std::string>>& commands);
    // Closes the pipes and ends the programs.
    ~RunningChain();
    RunningChain(const RunningChain&) = delete;
    RunningChain& operator=(const RunningChain&) = delete;

    // The answer to `input`, without its `end` byte; a failure when a program ended, the answer did not
    // come within `limit`, or anything came before it or after it (the chain is out of step). After a
    // failure the chain is of no further use.
    Result<std::string> exchange(const std::string& input, char end, std::chrono::milliseconds limit);

    // The programs' process ids, head first.
    const std::vector<pid_t>& pids() const { return pids_; }

private:
    RunningChain() = default;
    int head_ = -1;
    int tail_ = -1;
    std::vector<pid_t> pids_;
};

}  // namespace zanfo
