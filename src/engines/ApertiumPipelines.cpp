#include "engines/ApertiumPipelines.h"

#include "engines/Apertium.h"
#include "engines/ProcessRunner.h"

#include <algorithm>
#include <cstring>

namespace zanfo {

namespace {

// The deformatter and reformatter of apertium's default text format, as `apertium -u` runs them
// around each mode.
const std::vector<std::string> Deformatter{"apertium-destxt"};
const std::vector<std::string> Reformatter{"apertium-retxt"};

// The values `apertium -u` passes for a mode line's parameters: $1 the generator's option (-n, no
// marks on unknown words), $2 the tagger's (none).
constexpr const char* UnknownWordsUnmarked = "-n";

// The byte every program of a null-flush pipeline flushes at; it ends each text and each answer.
constexpr char Flush = '\0';

// What a chain's first answer may take more than the answer limit: its programs load their data.
constexpr std::chrono::seconds LoadAllowance{10};

// A short text whose answer tells that a pipeline's programs have loaded their data.
constexpr const char* WarmText = "Zanfo\n";

// Characters that would need a shell when unquoted in a mode line.
constexpr const char* ShellOnly = ";&<>()`\\*?[]{}~#\"";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> modeStages(const std::string& commandLine)
{
    std::vector<std::vector<std::string>> stages(1);
    std::string word;
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord)
            stages.back().push_back(word);
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        const char next = i + 1 < commandLine.size() ? commandLine[i + 1] : ' ';
        const char after = i + 2 < commandLine.size() ? commandLine[i + 2] : ' ';
        if (c == '\'') {
            const size_t close = commandLine.find('\'', i + 1);
            if (close == std::string::npos)
                return std::nullopt;
            word += commandLine.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (isBlank(c)) {
            endWord();
        } else if (c == '|') {
            endWord();
            if (stages.back().empty())
                return std::nullopt;
            stages.emplace_back();
        } else if (c == '$') {
            // Only a whole unquoted word: the shell drops an empty $2 altogether.
            if (inWord || (next != '1' && next != '2') || !(isBlank(after) || after == '|'))
                return std::nullopt;
            if (next == '1')
                stages.back().push_back(UnknownWordsUnmarked);
            ++i;
        } else if (std::strchr(ShellOnly, c)) {
            return std::nullopt;
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    if (stages.back().empty())
        return std::nullopt;
    return stages;
}

namespace {

// The characters apertium's text format escapes with a backslash.
constexpr const char* Escaped = "[]\\/@<>^${}";

// The mark the deformatter puts where a sentence may end, before each blank line and at the end.
constexpr const char* SentenceEnd = ".[]";

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::string> deformatted(const std::string& text)
{
    // The deformatter reads a blank that touches a line break, or one at the start, as one superblank
    // with it: left to the program.
    if (text.empty() || text.back() != '\n' || text.find_first_of("~\r") != std::string::npos || text.front() == '\n' ||
        isSpaceOrTab(text.front()) || text.find(" \n") != std::string::npos || text.find("\t\n") != std::string::npos ||
        text.find("\n ") != std::string::npos || text.find("\n\t") != std::string::npos)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            // A line break ends the text; two or more stand between its lines: a superblank after a
            // sentence end.
            const size_t run = text.find_first_not_of('\n', i);
            const size_t length = (run == std::string::npos ? text.size() : run) - i;
            if (run != std::string::npos && length < 2)
                return std::nullopt;  // a single line break inside: not a text a request sends
            out += SentenceEnd;
            out += '[' + text.substr(i, length) + ']';
            i += length;
        } else if (isSpaceOrTab(c)) {
            size_t end = i;
            while (end < text.size() && isSpaceOrTab(text[end]))
                ++end;
            if (end - i == 1 && c == ' ')
                out += ' ';
            else
                out += '[' + text.substr(i, end - i) + ']';
            i = end;
        } else {
            if (std::strchr(Escaped, c))
                out += '\\';
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<std::string> reformatted(const std::string& stream)
{
    std::string out;
    out.reserve(stream.size());
    for (size_t i = 0; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\\') {
            if (++i == stream.size())
                return std::nullopt;
            out += stream[i];
        } else if (c == '.' && stream.compare(i, 3, SentenceEnd) == 0) {
            i += 2;
        } else if (c == '[') {
            const size_t close = stream.find(']', i + 1);
            if (close == std::string::npos)
                return std::nullopt;
            const std::string blank = stream.substr(i + 1, close - i - 1);
            if (blank.find_first_not_of(" \t\n") != std::string::npos)
                return std::nullopt;
            out += blank;
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

struct ApertiumPipelines::Pipeline {
    std::timed_mutex busy;                // held by the request whose text goes through
    std::unique_ptr<RunningChain> chain;  // null until started, or when it could not be
    unsigned long lastUse = 0;
    unsigned long exchanges = 0;
    bool answered = false;  // the chain has answered once: its programs have loaded
};

ApertiumPipelines::ApertiumPipelines(std::string dataDir, std::chrono::milliseconds answerLimit)
    : dataDir_(std::move(dataDir)), answerLimit_(answerLimit)
{
}

ApertiumPipelines::~ApertiumPipelines() = default;

std::chrono::milliseconds ApertiumPipelines::answerLimit(size_t length) const
{
    // A warm pipeline passes well over 10 kB a second.
    constexpr size_t BytesPerMs = 10;
    return answerLimit_ + std::chrono::milliseconds(length / BytesPerMs);
}

std::shared_ptr<ApertiumPipelines::Pipeline> ApertiumPipelines::pipelineFor(const std::string& mode)
{
    std::lock_guard lock(mutex_);
    std::shared_ptr<Pipeline>& pipeline = pipelines_[mode];
    if (!pipeline)
        pipeline = std::make_shared<Pipeline>();
    pipeline->lastUse = ++uses_;
    std::shared_ptr<Pipeline> found = pipeline;
    // The least used go past the bound; a request still passing through one keeps it until it ends.
    while (pipelines_.size() > MostModes) {
        auto oldest = pipelines_.begin();
        for (auto it = pipelines_.begin(); it != pipelines_.end(); ++it)
            if (it->second->lastUse < oldest->second->lastUse)
                oldest = it;
        pipelines_.erase(oldest);
    }
    return found;
}

Result<std::unique_ptr<RunningChain>> ApertiumPipelines::startMode(const std::string& mode) const
{
    using Out = Result<std::unique_ptr<RunningChain>>;
    if (mode.empty() || mode.find('/') != std::string::npos || mode.front() == '.')
        return Out::failure("not a mode name: " + mode);
    const std::string file = Apertium(dataDir_).dataFolder() + "/modes/" + mode + ".mode";
    // The line `apertium` itself would run, with each program in null-flush mode.
    const Result<std::string> line = runProgram({"apertium-wblank-mode", "-z", file}, {});
    if (!line)
        return Out::failure(line.error());
    const auto stages = modeStages(*line);
    if (!stages)
        return Out::failure("mode " + mode + " needs a shell");
    return RunningChain::start(*stages);
}

Result<std::string> ApertiumPipelines::pass(Pipeline& pipeline, const std::string& mode, const std::string& deformatted)
{
    std::unique_lock lock(pipeline.busy, std::defer_lock);
    if (!lock.try_lock_for(answerLimit_))
        return Result<std::string>::failure("the pipeline of " + mode + " is busy");
    if (!pipeline.chain) {
        pipeline.answered = false;
        auto started = startMode(mode);
        if (!started)
            return Result<std::string>::failure(started.error());
        pipeline.chain = std::move(*started);
    }
    // The text ends with a superblank naming this exchange, which every program passes on unchanged:
    // an answer that does not end with it belongs to another text.
    const std::string tag = "[zanfo-" + std::to_string(++pipeline.exchanges) + "]";
    // A chain's first answer waits for its programs to load their data.
    const auto limit = answerLimit(deformatted.size()) + (pipeline.answered ? std::chrono::seconds(0) : LoadAllowance);
    Result<std::string> answer = pipeline.chain->exchange(deformatted + tag + Flush, Flush, limit);
    pipeline.answered = answer.ok();
    if (answer && answer->ends_with(tag)) {
        answer->resize(answer->size() - tag.size());
        return answer;
    }
    if (answer)
        answer = Result<std::string>::failure("out of step: the answer belongs to another text");
    // Started again at once: its programs load while the caller falls back.
    pipeline.chain.reset();
    if (auto again = startMode(mode))
        pipeline.chain = std::move(*again);
    pipeline.answered = false;
    return Result<std::string>::failure("the pipeline of " + mode + " failed: " + answer.error());
}

namespace {

Result<std::string> deformat(const std::string& text)
{
    if (auto done = deformatted(text))
        return *done;
    return runProgram(Deformatter, text);
}

Result<std::string> reformat(const std::string& stream)
{
    if (auto done = reformatted(stream))
        return *done;
    return runProgram(Reformatter, stream);
}

}  // namespace

Result<std::string> ApertiumPipelines::run(const std::vector<std::string>& modes, const std::string& input)
{
    Result<std::string> text = input;
    for (size_t i = 0; i < modes.size() && text; ++i) {
        text = deformat(*text);
        if (text)
            text = pass(*pipelineFor(modes[i]), modes[i], *text);
        if (text)
            text = reformat(*text);
    }
    return text;
}

bool ApertiumPipelines::keep(const std::vector<std::string>& modes)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(pipelines_, [&](const auto& entry) {
            return std::find(modes.begin(), modes.end(), entry.first) == modes.end();
        });
    }
    // All start before any is waited for: their programs load side by side.
    bool started = true;
    for (const std::string& mode : modes) {
        const std::shared_ptr<Pipeline> pipeline = pipelineFor(mode);
        std::lock_guard lock(pipeline->busy);
        if (!pipeline->chain) {
            auto chain = startMode(mode);
            started = started && chain.ok();
            if (chain)
                pipeline->chain = std::move(*chain);
            pipeline->answered = false;
        }
    }
    for (const std::string& mode : modes)
        started = run({mode}, WarmText).ok() && started;
    return started;
}

std::vector<pid_t> ApertiumPipelines::stagePids(const std::string& mode)
{
    std::shared_ptr<Pipeline> pipeline;
    {
        std::lock_guard lock(mutex_);
        const auto found = pipelines_.find(mode);
        if (found == pipelines_.end())
            return {};
        pipeline = found->second;
    }
    std::lock_guard lock(pipeline->busy);
    return pipeline->chain ? pipeline->chain->pids() : std::vector<pid_t>{};
}

}  // namespace zanfo
