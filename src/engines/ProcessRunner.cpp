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

}  // namespace zanfo
