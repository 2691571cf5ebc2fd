#pragma once
// Hands the page's lines out to the workers in reading order. The sample lines come first, read with
// the Latin model, and no other line is handed out until the last of them is read and has told the
// page's language: what every line is read with is then known before it is read, whatever the
// workers' timing, so the same picture always gives the same text. When the language has a model of
// its own, the sample lines are handed out again, to workers that have that model, and on a CJK page
// to any worker.

#include "imaging/reading/PageContext.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace zanfo::reading {

class LineQueue {
public:
    struct Job {
        enum Kind { Read, LoadModel, Stop } kind = Stop;
        size_t line = 0;
        const char* model = nullptr;  // LoadModel: the page's model
        bool inSample = false;        // Read: a sample line, read before the page's language is known
    };

    // Workers wait in next() until this is called, or fail() is.
    void start(LineOrder order, std::function<PageKind(const LineOrder&)> tellModel);

    // Stops every worker at its next call to next().
    void fail();

    // What a worker does next. `triedModel`: it has asked for the page's model since it was known;
    // `hasModel`: it has that model (installed), and so can read the lines read before again.
    Job next(bool triedModel, bool hasModel);

    // Records that a worker has read the line of `job`. The last sample line read tells the page's
    // model.
    void done(const Job& job);

private:
    void decide(PageKind kind);

    std::mutex mutex_;
    std::condition_variable changed_;
    LineOrder order_;
    std::function<PageKind(const LineOrder&)> tellModel_;
    size_t pos_ = 0, sampleLeft_ = 0;
    bool started_ = false, decided_ = false, failed_ = false;
    const char* model_ = nullptr;
    std::vector<size_t> redo_;
};

}  // namespace zanfo::reading
