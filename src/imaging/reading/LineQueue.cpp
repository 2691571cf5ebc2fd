/*
 * One mutex guards all the state, and workers loop through next() and done() until they get a Stop
 * job. While the sample is out, workers with nothing to take sleep on changed_, so each sample job
 * must end in done(), or the queue in fail().
 */
#include "imaging/reading/LineQueue.h"

namespace zanfo::reading {

void LineQueue::start(LineOrder order, std::function<PageKind(const LineOrder&)> tellModel)
{
    std::lock_guard guard(mutex_);
    order_ = std::move(order);
    tellModel_ = std::move(tellModel);
    sampleLeft_ = order_.sampleSize;
    // Without a sample no done() would ever decide, so the page counts as decided, with no model.
    decided_ = order_.sampleSize == 0;
    started_ = true;
    changed_.notify_all();
}

void LineQueue::fail()
{
    std::lock_guard guard(mutex_);
    failed_ = true;
    changed_.notify_all();
}

LineQueue::Job LineQueue::next(bool triedModel, bool hasModel)
{
    std::unique_lock guard(mutex_);
    for (;;) {
        if (failed_)
            return {};
        if (!started_) {
            changed_.wait(guard);
            continue;
        }
        if (decided_ && model_ && !triedModel)
            return {Job::LoadModel, 0, model_};
        size_t i;
        // A worker without the page's model passes these by and goes on with new lines.
        if ((hasModel || !model_) && !redo_.empty()) {
            i = redo_.back();
            redo_.pop_back();
        } else if (pos_ < (decided_ ? order_.lines.size() : order_.sampleSize)) {
            i = order_.lines[pos_++];
        } else if (!decided_) {
            changed_.wait(guard);
            continue;
        } else {
            return {};
        }
        return {Job::Read, i, nullptr, !decided_};
    }
}

void LineQueue::done(const Job& job)
{
    std::lock_guard guard(mutex_);
    // Runs tellModel_ with the mutex held, so it must not call back into the queue.
    if (job.inSample && --sampleLeft_ == 0)
        decide(tellModel_(order_));
}

void LineQueue::decide(PageKind kind)
{
    model_ = kind.model;
    decided_ = true;
    // The sample lines are read again with the page's model, or as CJK.
    if (kind.model || kind.cjk)
        redo_.assign(order_.lines.begin(), order_.lines.begin() + std::ptrdiff_t(order_.sampleSize));
    changed_.notify_all();
}

}  // namespace zanfo::reading
