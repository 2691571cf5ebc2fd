/*
 * Runs programs joined by pipes, feeding a text to the first and collecting what the last one
 * writes. runPipeline() and RunningChain::start() share makePipe() and startChain(), and an Fds
 * object owns the descriptors until they are closed or released. runPipeline() closes its copies
 * of the write ends, pumps data until end of file, then waits for the exits; without that closing,
 * end of file would not come. RunningChain keeps its two ends open instead, and finds the end of
 * an answer by a marker byte.
 */
#include "engines/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zanfo {

namespace {

struct Fds {
    std::vector<int> fds;
    ~Fds()
    {
        // Inside this struct, close is the member below, not the system call. It gets the loop's
        // copy of the number and sets the matching slot to -1, which leaves the iteration valid.
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    // Accepts -1 as well, so a result can be added before it is tested; the destructor skips
    // negative slots.
    int add(int fd) { return fds.push_back(fd), fd; }
    // The caller keeps `fd` open past this owner.
    int release(int fd)
    {
        std::replace(fds.begin(), fds.end(), fd, -1);
        return fd;
    }
    void close(int& fd)
    {
        if (fd < 0)
            return;
        ::close(fd);
        // The kernel reuses descriptor numbers, so one left in the list would be closed again
        // later, perhaps when it already belongs to another file.
        std::replace(fds.begin(), fds.end(), fd, -1);
        fd = -1;
    }
};

bool makePipe(int ends[2], Fds& owned)
{
    // Close-on-exec keeps the pipe ends out of the programs, apart from the copies spawn() makes
    // on 0, 1 and 2. Otherwise a program could inherit the write end of its own input and wait
    // forever for end of file.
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
    // LC_ALL overrides LANG and the other LC_ variables, so those can stay in the list. Earlier
    // LC_ALL entries were left out above, so that this is the one a program finds.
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
    // A program inherits the signal mask of the thread that starts it. The empty set makes it
    // start with nothing blocked, whatever the caller holds back.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envp points into these strings, so they must live until posix_spawnp() has returned.
    const std::vector<std::string> environment = utf8Environment();
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp() returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        failure = argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

// Starts the programs, each reading what the one before it wrote (the first reads `in`, the last
// writes `out`); they all share one error pipe. On a failure, the programs started so far keep running
// to their end and `failure` says what went wrong.
std::vector<pid_t> startChain(const std::vector<std::vector<std::string>>& commands, int in, int out, int err,
                              Fds& owned, std::string& failure)
{
    std::vector<pid_t> pids;
    for (size_t i = 0; i < commands.size() && failure.empty(); ++i) {
        int link[2] = {-1, -1};
        const bool isLast = i + 1 == commands.size();
        if (!isLast && !makePipe(link, owned)) {
            failure = std::strerror(errno);
            break;
        }
        const pid_t pid = spawn(commands[i], in, isLast ? out : link[1], err, failure);
        if (pid > 0)
            pids.push_back(pid);
        // The program has its own copy by now. If ours stayed open, the program before it would
        // get no SIGPIPE when this one quits early.
        owned.close(in);
        if (!isLast) {
            // With our write end gone, the next program sees end of file as soon as this one
            // finishes.
            owned.close(link[1]);
            in = link[0];
        }
    }
    // Does nothing after a full run, where in is already -1. After a failure it closes the read
    // end that no program took over.
    owned.close(in);
    return pids;
}

// A program that exits early must not kill us with SIGPIPE while we write to it: the signal is blocked
// on this thread while it is held, and the one that may be pending is swallowed after.
struct PipeSignalHeld {
    sigset_t pipeSignal{};
    sigset_t previous{};
    PipeSignalHeld()
    {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    }
    ~PipeSignalHeld()
    {
        const timespec now{0, 0};
        // The zero time-out makes this a check, not a wait. It must come before the mask is
        // restored, or a pending SIGPIPE would be delivered at that moment.
        while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
};

// Feeds `input` to the pipeline's head while draining its tail's output and its error output, until
// both are closed.
void exchange(const std::string& input, int inFd, int outFd, int errFd, Fds& owned, std::string& output,
              std::string& errors)
{
    const PipeSignalHeld held;
    size_t written = 0;
    // An empty text is sent by closing the head at once. Otherwise the head is made non-blocking:
    // a blocking write of a long text could stall while the programs themselves wait for us to
    // read their output.
    if (input.empty())
        owned.close(inFd);
    else if (inFd >= 0)
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    // Unsent input does not keep the loop going: once both outputs are closed, the rest of the
    // text is dropped.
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
        // Errors show up in revents too. If the first program has stopped reading, write() fails
        // with EPIPE and the head is closed, but the output is still collected.
        if (inIndex >= 0 && fds[inIndex].revents) {
            const ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                owned.close(inFd);
        }
        // Any event leads to a read, since a hang-up may come without POLLIN; read() then returns
        // 0. fd is a reference, so closing sets outFd or errFd to -1, which is what ends the loop.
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
}

// Waits for every program; the first that was killed or exited non-zero, with the start of the error
// output, or "" when all succeeded.
std::string waitForExits(const std::vector<std::vector<std::string>>& commands, const std::vector<pid_t>& pids,
                         const std::string& errors)
{
    std::string failure;
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        // Tested after waitpid(), so that the remaining programs are still reaped once a failure
        // is known. pids[i] matches commands[i] because startChain() stops at the first program
        // that fails to start.
        if (!failure.empty())
            continue;
        const std::string& name = commands[i][0];
        if (WIFSIGNALED(status))
            failure = name + " ended by signal " + std::to_string(WTERMSIG(status));
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The first line, or the whole text when it has no line break. The error pipe is
            // shared, so the line may come from another program than the one named.
            const std::string detail = errors.substr(0, errors.find('\n'));
            failure = name + " exited with status " + std::to_string(WEXITSTATUS(status)) +
                      (detail.empty() ? "" : ": " + detail);
        }
    }
    return failure;
}

}  // namespace

Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input)
{
    return runPipeline({argv}, input);
}

Result<std::string> runPipeline(const std::vector<std::vector<std::string>>& commands, const std::string& input,
                                std::string* errorOutput)
{
    // An empty argument list is refused here because spawn() and waitForExits() both use its first
    // item as the program name.
    if (commands.empty() ||
        std::any_of(commands.begin(), commands.end(), [](const auto& argv) { return argv.empty(); }))
        return Result<std::string>::failure("no program");

    Fds owned;
    int first[2], last[2], err[2];
    if (!makePipe(first, owned) || !makePipe(last, owned) || !makePipe(err, owned))
        return Result<std::string>::failure(std::strerror(errno));

    std::string failure;
    const std::vector<pid_t> pids = startChain(commands, first[0], last[1], err[1], owned, failure);
    owned.close(last[1]);
    owned.close(err[1]);
    // Programs that did start get end of file at once and can finish. exchange() then finds the
    // head at -1, sends nothing and just drains.
    if (!failure.empty())
        owned.close(first[1]);

    std::string output, errors;
    exchange(input, first[1], last[0], err[0], owned, output, errors);
    const std::string exitFailure = waitForExits(commands, pids, errors);
    // A failed start comes first, since the exits that follow may be mere consequences of it.
    if (failure.empty())
        failure = exitFailure;
    if (errorOutput)
        *errorOutput = errors;
    if (!failure.empty())
        return Result<std::string>::failure(failure);
    return output;
}

namespace {

bool hasOutputWaiting(int fd)
{
    pollfd waiting{fd, POLLIN, 0};
    // A hang-up counts as well, so this is also true when the programs have closed their output
    // without writing anything.
    return poll(&waiting, 1, 0) > 0;
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

Result<std::unique_ptr<RunningChain>> RunningChain::start(const std::vector<std::vector<std::string>>& commands)
{
    using Out = Result<std::unique_ptr<RunningChain>>;
    if (commands.empty() ||
        std::any_of(commands.begin(), commands.end(), [](const auto& argv) { return argv.empty(); }))
        return Out::failure("no program");
    Fds owned;
    int first[2], last[2];
    if (!makePipe(first, owned) || !makePipe(last, owned))
        return Out::failure(std::strerror(errno));
    const int dropped = owned.add(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (dropped < 0)
        return Out::failure(std::strerror(errno));

    std::unique_ptr<RunningChain> chain(new RunningChain);
    std::string failure;
    chain->pids_ = startChain(commands, first[0], last[1], dropped, owned, failure);
    // Both ends move to the chain before the failure test, for owned closes whatever it still
    // holds when this function returns.
    chain->head_ = owned.release(first[1]);
    chain->tail_ = owned.release(last[0]);
    if (!failure.empty())
        return Out::failure(failure);  // the chain's end stops what did start
    setNonBlocking(chain->head_);
    setNonBlocking(chain->tail_);
    return chain;
}

RunningChain::~RunningChain()
{
    if (head_ >= 0)
        close(head_);
    if (tail_ >= 0)
        close(tail_);
    for (const pid_t pid : pids_) {
        // Killing comes before waiting, because a program that ignores its closed pipes would
        // block waitpid() without end. The pid is still ours, as nothing has reaped it yet.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Result<std::string> RunningChain::exchange(const std::string& input, char end, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    using Out = Result<std::string>;
    if (head_ < 0 || tail_ < 0)
        return Out::failure("the programs are no longer running");
    // Closing the head and setting it to -1 makes each later exchange fail at the first test. The
    // programs themselves are ended by the destructor.
    const auto broken = [this](const std::string& why) {
        close(head_);
        head_ = -1;
        return Out::failure(why);
    };
    if (hasOutputWaiting(tail_))
        return broken("out of step: output came before the text was sent");

    const PipeSignalHeld held;
    const auto deadline = Clock::now() + limit;
    size_t written = 0;
    std::string answer;
    char buffer[65536];
    while (true) {
        // Rounded up, so that 0.4 ms left becomes 1 and not 0, which would report a time-out too
        // early. The deadline covers the whole exchange, not each poll().
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return broken("no answer within " + std::to_string(limit.count()) + " ms");
        pollfd fds[2] = {{tail_, POLLIN, 0}, {head_, POLLOUT, 0}};
        // The head is second in the array so that a count of 1 leaves it out once all is sent; a
        // writable pipe would otherwise wake poll() at once, over and over.
        const nfds_t count = written < input.size() ? 2 : 1;
        if (poll(fds, count, static_cast<int>(left)) < 0) {
            if (errno == EINTR)
                continue;
            return broken(std::strerror(errno));
        }
        if (count == 2 && fds[1].revents) {
            const ssize_t w = write(head_, input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                return broken(std::string("the first program stopped reading: ") + std::strerror(errno));
        }
        if (!fds[0].revents)
            continue;
        const ssize_t r = read(tail_, buffer, sizeof buffer);
        if (r == 0)
            return broken("the programs ended");
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return broken(std::strerror(errno));
        }
        answer.append(buffer, static_cast<size_t>(r));
        const size_t at = answer.find(end);
        if (at == std::string::npos)
            continue;
        // With ';' as end, "abc;" passes (3 + 1 is the size, 4) and "abc;d" fails. An answer that
        // ends before the whole text was written, or with more output waiting, is refused too, as
        // the next exchange would read leftovers.
        if (at + 1 != answer.size() || written < input.size() || hasOutputWaiting(tail_))
            return broken("out of step: the answer did not end where the text did");
        answer.resize(at);
        return answer;
    }
}

}  // namespace zanfo
