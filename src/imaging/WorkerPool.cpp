/*
 * Gives each worker its own locked queue, drained first in, first out by one thread; run is a post
 * whose parts count down a latch.
 */
#include "imaging/WorkerPool.h"

#include <latch>
#include <thread>

namespace zanfo {

WorkerPool::WorkerPool(size_t count) : queues_(count)
{
    for (size_t k = 0; k < count; ++k)
        std::thread([this, k] { serve(k); }).detach();
}

void WorkerPool::post(const std::function<void(size_t)>& job)
{
    for (size_t k = 0; k < queues_.size(); ++k) {
        Queue& q = queues_[k];
        std::lock_guard lock(q.mutex);
        // Each entry holds its own copy of the job, so the caller's may go once post returns.
        q.jobs.push_back([job, k] { job(k); });
        q.ready.notify_one();
    }
}

void WorkerPool::run(const std::function<void(size_t)>& job)
{
    std::latch done(static_cast<std::ptrdiff_t>(queues_.size()));
    // Capturing by reference holds because wait keeps this frame alive. Called from a worker, run
    // would deadlock: that worker's part queues behind the job that waits.
    post([&](size_t k) {
        job(k);
        done.count_down();
    });
    done.wait();
}

void WorkerPool::serve(size_t k)
{
    Queue& q = queues_[k];
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(q.mutex);
            q.ready.wait(lock, [&] { return !q.jobs.empty(); });
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        // Called with the mutex released, so post can queue more meanwhile.
        job();
    }
}

}  // namespace zanfo
