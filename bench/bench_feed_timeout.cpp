// Times a status feed fetch against a site that never answers: a listener on 127.0.0.1 that takes
// the connection and then says nothing (not even the TLS greeting). The fetch must give up after its
// time-out of 10 seconds and leave the status as it was. Prints each run and the median.
//
//   bench_feed_timeout [RUNS]

#include "core/Settings.h"
#include "kit/VumRemote.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A socket of 127.0.0.1 that the system connects clients to (its backlog) while nobody answers them.
int silentListener(int& port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0)
        return -1;
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    // The listener is on this machine: no proxy of the user's stands in between.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The fetch keeps its result in the settings file: a throwaway one.
    char folder[] = "/tmp/zanfo-bench-feed-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    zanfo::setSettings(std::make_unique<zanfo::IniSettingsStore>(std::string(folder) + "/zanfo.conf"));

    int port = 0;
    const int listener = silentListener(port);
    if (listener < 0) {
        std::fprintf(stderr, "bench_feed_timeout: cannot listen on 127.0.0.1\n");
        return 1;
    }
    zanfo::VumRemoteOptions options = zanfo::VumRemoteOptions::forThisProgram();
    options.siteHost = "127.0.0.1:" + std::to_string(port);
    zanfo::VumRemote remote(options);

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const zanfo::SettingsDict before = remote.status();
        const auto start = Clock::now();
        bool ok = true;
        QEventLoop loop;
        // fetchStatus needs an app: start() sets it (its own first fetch runs alongside, unmeasured).
        remote.start("zanfo");
        remote.fetchStatus(false, [&](bool result) {
            ok = result;
            loop.quit();
        });
        loop.exec();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds.push_back(s);
        const char* outcome = ok                          ? "answered: not a silent site"
                              : remote.status() == before ? "failed, status kept"
                                                          : "failed, status changed";
        std::printf("feed time-out %d: %.2f s (%s)\n", i + 1, s, outcome);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median: %.2f s over %d runs (the time-out is %lld s)\n", seconds[seconds.size() / 2], runs,
                static_cast<long long>(zanfo::VumRemote::FeedTimeout.count()));
    close(listener);
    zanfo::setSettings(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
