#pragma once
// Apertium's modes kept running between requests, for the desktop program. A one-shot `apertium` run
// starts a shell script and a dozen programs that each load their dictionaries: most of a short
// request. Here each mode's programs start once, in null-flush mode (each flushes its output at a NUL
// byte), and every request's text goes through them followed by a NUL, its answer read up to the NUL.
//
// The text is deformatted and reformatted exactly as `apertium -u MODE` does it (apertium-destxt
// before the mode's programs, apertium-retxt after), so a request gets the very answer the one-shot
// run would give. A pipeline that dies, does not answer in time or answers out of step is started
// again, and that request fails here so that the caller falls back to the one-shot run.

#include "core/Result.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zanfo {

class RunningChain;

// The programs of a mode's command line (as apertium-wblank-mode prints it), each an argument list,
// with the values `apertium -u` gives the line's two parameters ($1 = -n, $2 = nothing). None when the
// line needs a shell for more than pipes, quotes and those parameters.
std::optional<std::vector<std::vector<std::string>>> modeStages(const std::string& commandLine);

// apertium-destxt's and apertium-retxt's work on the texts a request sends (lines of text separated
// by blank lines, ending with a line break), done here rather than by starting them for every request.
// None for a text outside what they are known to do the same on (tildes, carriage returns, a
// superblank holding more than blanks), which then goes through the programs themselves.
std::optional<std::string> deformatted(const std::string& text);
std::optional<std::string> reformatted(const std::string& stream);

class ApertiumPipelines {
public:
    // How long a pipeline may take to answer a short text: far more than a warm one needs, so that only
    // a stuck program reaches it. Longer texts get more (see answerLimit()).
    static constexpr std::chrono::milliseconds DefaultAnswerLimit{4000};
    // The modes kept running at most: two pivot routes.
    static constexpr size_t MostModes = 4;

    // `dataDir` is apertium's -d folder (holding modes/); empty for the system's installed data.
    explicit ApertiumPipelines(std::string dataDir = {}, std::chrono::milliseconds answerLimit = DefaultAnswerLimit);
    ~ApertiumPipelines();
    ApertiumPipelines(const ApertiumPipelines&) = delete;
    ApertiumPipelines& operator=(const ApertiumPipelines&) = delete;

    // Starts the pipelines of `modes` that are not running and waits until each has answered a first
    // text (its programs have loaded their data). Those of other modes stop. False when one could not
    // be started.
    bool keep(const std::vector<std::string>& modes);

    // What `apertium -u` of each mode in turn, joined by pipes, answers for `input`. A mode not running
    // yet is started. Fails when a pipeline is busy with another request for longer than the answer
    // limit, or failed (it has then been started again for the next request).
    Result<std::string> run(const std::vector<std::string>& modes, const std::string& input);

    // The process ids of a running mode's programs, first to last; empty when it is not running.
    std::vector<pid_t> stagePids(const std::string& mode);

private:
    struct Pipeline;

    std::shared_ptr<Pipeline> pipelineFor(const std::string& mode);
    Result<std::unique_ptr<RunningChain>> startMode(const std::string& mode) const;
    Result<std::string> pass(Pipeline& pipeline, const std::string& mode, const std::string& deformatted);
    std::chrono::milliseconds answerLimit(size_t length) const;

    std::string dataDir_;
    std::chrono::milliseconds answerLimit_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Pipeline>> pipelines_;
    unsigned long uses_ = 0;  // orders the pipelines by their last use
};

}  // namespace zanfo
