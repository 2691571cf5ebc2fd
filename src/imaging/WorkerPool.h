#pragma once
// Persistent worker threads, each given its own share of every job: worker k always runs part k.
// Whatever a thread keeps for itself (Qt's font engines and glyph caches, a scratch buffer) then
// serves the same part of the work from one job to the next.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace zanfo {

class WorkerPool {
public:
    // Starts `count` detached threads; the pool must outlive them, that is live until the process ends.
    explicit WorkerPool(size_t count);

    size_t count() const { return queues_.size(); }

    // Queues job(k) on every worker k; returns at once.
    void post(const std::function<void(size_t)>& job);

    // Runs job(k) on every worker k, after whatever they were given before, and waits for all.
    void run(const std::function<void(size_t)>& job);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
    };

    void serve(size_t k);

    std::vector<Queue> queues_;
};

}  // namespace zanfo
