#include "engines/Apertium.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <optional>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zanfo {

namespace {

constexpr const char* SystemDataDir = "/usr/share/apertium";  // where Debian's pair packages put their modes

// Apertium names a language by its two- or three-letter code; the pipeline uses two-letter ones.
const std::map<std::string, std::string> threeLetterCodes = {
    {"afr", "af"}, {"ara", "ar"}, {"bre", "br"}, {"cat", "ca"}, {"dan", "da"}, {"deu", "de"}, {"eng", "en"},
    {"epo", "eo"}, {"eus", "eu"}, {"fra", "fr"}, {"glg", "gl"}, {"ita", "it"}, {"jpn", "ja"}, {"nld", "nl"},
    {"oci", "oc"}, {"por", "pt"}, {"ron", "ro"}, {"rus", "ru"}, {"spa", "es"}, {"swe", "sv"}, {"ukr", "uk"},
    {"zho", "zh"},
};

bool isLowerAlpha(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where one text's pieces go: each line is a segment (sent) or blank (kept as it is).
struct Piece {
    std::string lead, trail;
    int segment = -1;  // index into the segments sent, or -1 for a blank line kept unchanged
    std::string blank;
};

}  // namespace

std::string primaryLanguage(const std::string& code)
{
    std::string head = code.substr(0, code.find_first_of("-_"));
    for (char& c : head)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!isLowerAlpha(head) || head.size() < 2 || head.size() > 3)
        return {};
    if (head.size() == 3) {
        const auto found = threeLetterCodes.find(head);
        return found == threeLetterCodes.end() ? head : found->second;
    }
    return head;
}

std::vector<ApertiumMode> parseModeList(const std::string& listing)
{
    std::vector<ApertiumMode> modes;
    std::istringstream in(listing);
    std::string name;
    while (in >> name) {
        const size_t dash = name.find('-');
        if (dash == std::string::npos || name.find('-', dash + 1) != std::string::npos)
            continue;
        const std::string from = name.substr(0, dash);
        const std::string to = name.substr(dash + 1);
        if (!isLowerAlpha(from) || !isLowerAlpha(to))
            continue;
        modes.push_back({name, primaryLanguage(from), primaryLanguage(to)});
    }
    return modes;
}

namespace {

struct Fds {
    std::vector<int> fds;
    ~Fds()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    int add(int fd) { return fds.push_back(fd), fd; }
    void close(int& fd)
    {
        if (fd < 0)
            return;
        ::close(fd);
        std::replace(fds.begin(), fds.end(), fd, -1);
        fd = -1;
    }
};

bool makePipe(int ends[2], Fds& owned)
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    owned.add(ends[0]);
    owned.add(ends[1]);
    return true;
}

// The programs run here read and write UTF-8 text. A fresh machine often has only the C.UTF-8 locale,
// and a LANG naming one that is not installed makes apertium abort at start, print nothing and still
// leave a pipe that exits 0: every program runs in C.UTF-8 whatever the user's locale.
std::vector<std::string> utf8Environment()
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "LC_ALL=", 7) != 0)
            environment.emplace_back(*variable);
    }
    environment.emplace_back("LC_ALL=C.UTF-8");
    return environment;
}

pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err, std::string& failure)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environment = utf8Environment();
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        failure = argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

}  // namespace

Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input)
{
    return runPipeline({argv}, input);
}

Result<std::string> runPipeline(const std::vector<std::vector<std::string>>& commands, const std::string& input,
                                std::string* errorOutput)
{
    for (const auto& argv : commands)
        if (argv.empty())
            return Result<std::string>::failure("no program");
    if (commands.empty())
        return Result<std::string>::failure("no program");

    Fds owned;
    int first[2], last[2], err[2];
    if (!makePipe(first, owned) || !makePipe(last, owned) || !makePipe(err, owned))
        return Result<std::string>::failure(std::strerror(errno));

    // Each program reads what the one before it wrote; they all share one error pipe.
    std::vector<pid_t> pids;
    std::string failure;
    int in = first[0];
    for (size_t i = 0; i < commands.size() && failure.empty(); ++i) {
        int link[2] = {-1, -1};
        const bool isLast = i + 1 == commands.size();
        if (!isLast && !makePipe(link, owned)) {
            failure = std::strerror(errno);
            break;
        }
        const pid_t pid = spawn(commands[i], in, isLast ? last[1] : link[1], err[1], failure);
        if (pid > 0)
            pids.push_back(pid);
        owned.close(in);
        if (!isLast) {
            owned.close(link[1]);
            in = link[0];
        }
    }
    owned.close(in);
    owned.close(last[1]);
    owned.close(err[1]);

    // A program that exits early must not kill us with SIGPIPE: block it on this thread while writing
    // and swallow the one that may be pending.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    std::string output, errors;
    size_t written = 0;
    int inFd = first[1];
    if (input.empty() || !failure.empty())
        owned.close(inFd);
    else
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    int outFd = last[0], errFd = err[0];
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outFd >= 0)
            outIndex = static_cast<int>(n), fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            errIndex = static_cast<int>(n), fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            inIndex = static_cast<int>(n), fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inIndex >= 0 && fds[inIndex].revents) {
            const ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                owned.close(inFd);
        }
        const auto drain = [&](int index, int& fd, std::string& into) {
            if (index < 0 || !fds[index].revents)
                return;
            const ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0)
                into.append(buffer, static_cast<size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN))
                owned.close(fd);
        };
        drain(outIndex, outFd, output);
        drain(errIndex, errFd, errors);
    }
    owned.close(inFd);

    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        if (!failure.empty())
            continue;
        const std::string& name = commands[i][0];
        if (WIFSIGNALED(status))
            failure = name + " ended by signal " + std::to_string(WTERMSIG(status));
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            const std::string detail = errors.substr(0, errors.find('\n'));
            failure = name + " exited with status " + std::to_string(WEXITSTATUS(status)) +
                      (detail.empty() ? "" : ": " + detail);
        }
    }
    if (errorOutput)
        *errorOutput = errors;
    if (!failure.empty())
        return Result<std::string>::failure(failure);
    return output;
}

// The last listing of the modes folder, with the folder's modification time when it was read.
struct Apertium::ModeListing {
    std::mutex mutex;
    std::optional<timespec> stamp;
    std::vector<ApertiumMode> modes;
};

Apertium::Apertium(std::string dataDir) : dataDir_(std::move(dataDir)), listing_(std::make_shared<ModeListing>()) {}

std::vector<std::string> Apertium::command(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv{"apertium"};
    if (!dataDir_.empty())
        argv.insert(argv.end(), {"-d", dataDir_});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

Result<std::vector<ApertiumMode>> Apertium::modes() const
{
    const std::string folder = (dataDir_.empty() ? std::string(SystemDataDir) : dataDir_) + "/modes";
    struct stat info {};
    const bool stamped = stat(folder.c_str(), &info) == 0;
    std::lock_guard lock(listing_->mutex);
    const auto& stamp = listing_->stamp;
    if (stamped && stamp && stamp->tv_sec == info.st_mtim.tv_sec && stamp->tv_nsec == info.st_mtim.tv_nsec)
        return listing_->modes;
    const Result<std::string> listing = runProgram(command({"-l"}), {});
    if (!listing)
        return Result<std::vector<ApertiumMode>>::failure(listing.error());
    listing_->modes = parseModeList(*listing);
    listing_->stamp = stamped ? std::optional<timespec>(info.st_mtim) : std::nullopt;
    return listing_->modes;
}

Result<std::vector<std::string>> Apertium::translate(const std::string& mode,
                                                     const std::vector<std::string>& texts) const
{
    const Result<std::vector<ApertiumMode>> installed = modes();
    if (!installed)
        return Result<std::vector<std::string>>::failure(installed.error());
    return translate(std::vector<std::string>{mode}, texts, *installed);
}

Result<std::vector<std::string>> Apertium::translate(const std::vector<std::string>& chain,
                                                     const std::vector<std::string>& texts,
                                                     const std::vector<ApertiumMode>& listed) const
{
    using Out = Result<std::vector<std::string>>;
    if (chain.empty())
        return Out::failure("no apertium mode");
    std::vector<std::vector<std::string>> commands;
    for (const std::string& mode : chain) {
        if (std::none_of(listed.begin(), listed.end(), [&](const ApertiumMode& m) { return m.name == mode; }))
            return Out::failure("apertium has no mode " + mode);
        commands.push_back(command({"-u", mode}));
    }

    // One segment per non-blank line; segments are separated by a blank line, which apertium keeps as
    // a boundary (a single line break lets words move between lines).
    std::vector<std::vector<Piece>> layout(texts.size());
    std::string input;
    int segments = 0;
    for (size_t t = 0; t < texts.size(); ++t) {
        size_t start = 0;
        while (start <= texts[t].size()) {
            const size_t end = std::min(texts[t].find('\n', start), texts[t].size());
            const std::string line = texts[t].substr(start, end - start);
            size_t a = 0, b = line.size();
            while (a < b && isBlank(line[a]))
                ++a;
            while (b > a && isBlank(line[b - 1]))
                --b;
            Piece piece;
            if (a == b) {
                piece.blank = line;
            } else {
                piece.lead = line.substr(0, a);
                piece.trail = line.substr(b);
                piece.segment = segments++;
                if (!input.empty())
                    input += "\n\n";
                input += line.substr(a, b - a);
            }
            layout[t].push_back(std::move(piece));
            start = end + 1;
        }
    }
    if (segments == 0)
        return texts;
    input += "\n";

    // The segments stay apart through every mode of the chain: the blank lines pass through unchanged.
    std::string errors;
    const Result<std::string> output = runPipeline(commands, input, &errors);
    if (!output)
        return Out::failure(output.error());
    // A mode whose data cannot be read still exits with status 0, having written nothing.
    const std::string complaint = errors.substr(0, errors.find('\n'));

    // The answer holds the segments in order with a blank line between neighbours, nothing else.
    std::string text = *output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::vector<std::string> translated;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        translated.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        if (end + 1 >= text.size() || text[end + 1] != '\n')
            return Out::failure("apertium answered with a line break inside a segment");
        start = end + 2;
    }
    for (const std::string& t : translated)
        if (t.find_first_not_of(" \t") == std::string::npos)
            return Out::failure("apertium gave an empty translation" + (complaint.empty() ? "" : ": " + complaint));
    if (translated.size() != static_cast<size_t>(segments))
        return Out::failure("apertium answered with " + std::to_string(translated.size()) + " segments for " +
                            std::to_string(segments));

    std::vector<std::string> result;
    result.reserve(texts.size());
    for (const auto& pieces : layout) {
        std::string whole;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                whole += '\n';
            const Piece& p = pieces[i];
            whole += p.segment < 0 ? p.blank : p.lead + translated[static_cast<size_t>(p.segment)] + p.trail;
        }
        result.push_back(std::move(whole));
    }
    return result;
}

}  // namespace zanfo
