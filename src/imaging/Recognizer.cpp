#include "imaging/Recognizer.h"

#include "core/UiText.h"
#include "imaging/reading/Chooser.h"
#include "imaging/reading/Fixups.h"
#include "imaging/reading/LineFinder.h"
#include "imaging/reading/LineQueue.h"
#include "imaging/reading/LineReader.h"
#include "imaging/reading/PageContext.h"
#include "imaging/reading/Trace.h"
#include "imaging/reading/Workers.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zanfo {

using namespace reading;

namespace {

// Loaded once, on first use, and reused by every later call; one call at a time.
std::mutex recognizerMutex;
std::vector<std::unique_ptr<Worker>> workers;

// One worker's part: its Latin engine loaded (while the lines are being found, on the first call),
// then the lines the queue hands it. On failure it stops the queue, with `error` when there is one.
void work(Worker& w, LineQueue& queue, LineReader& page, std::string& error)
{
    if (auto loaded = w.loadLatin(); !loaded) {
        error = loaded.error();
        // The others would wait for this worker's sample lines.
        queue.fail();
        return;
    }
    Engine* own = nullptr;  // the page language's model, once known and loaded (else the Latin one)
    for (;;) {
        const LineQueue::Job job = queue.next(own != nullptr, own && own != &w.latin);
        switch (job.kind) {
        case LineQueue::Job::Stop:
            return;
        case LineQueue::Job::LoadModel:
            own = &w.pageEngine(job.model);
            continue;
        case LineQueue::Job::Read:
            if (!page.read(w, own ? *own : w.latin, job.line, error)) {
                queue.fail();
                return;
            }
            queue.done(job);
            continue;
        }
    }
}

// The lines whose reading stands, with their final text; each line's decision goes to `decisions`.
std::vector<TextLine> standingLines(const LineFinder& finder, const LineReader& page,
                                    std::vector<Trace::Decision>& decisions)
{
    std::vector<TextLine> out;
    const auto& lines = finder.lines();
    const auto typicalHeight = typicalLineHeight(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Reading& r = page.readings()[i];
        decisions.push_back({&r, &page.attempts()[i], whyDropped(r, i, lines, typicalHeight, page.latinPage())});
        if (decisions.back().dropped)
            continue;
        const Box& b = r.box.value_or(lines[i].box);
        const std::string text = r.cjk ? r.text : applyFixups(r.text, latinLineFixups());
        out.push_back({text, Rect{double(b.x0), double(b.y0), double(b.w()), double(b.h())}, lines[i].fixedPitch});
    }
    return out;
}

}  // namespace

Result<std::vector<TextLine>> recognizeLines(const QImage& picture, unsigned workerLimit,
                                             const std::filesystem::path& traceDir)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return Result<std::vector<TextLine>>::failure(
            uiText("l’image est vide ou illisible", "the picture is empty or could not be read"));

    std::lock_guard lock(recognizerMutex);
    const size_t count = workerCount(workerLimit);
    while (workers.size() < count)
        workers.push_back(std::make_unique<Worker>());

    // The workers load their engines (on the first call) while the lines are being found.
    LineQueue queue;
    LineReader page;  // given its lines before the queue starts, which the workers wait for
    std::vector<std::string> errors(count);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < count; ++t)
        pool.emplace_back([&, t] { work(*workers[t], queue, page, errors[t]); });

    std::optional<Trace> trace;
    if (!traceDir.empty())
        trace.emplace(traceDir);
    const LineFinder finder(picture, trace ? &*trace : nullptr);
    page.setLines(finder, *workers.front());
    const LineOrder order = sampleFirst(finder.lines());
    std::optional<PageKind> told;  // written by the worker that reads the last sample line
    queue.start(order, [&](const LineOrder& sample) {
        const PageKind kind = samplePage(page.readings(), sample);
        page.setKind(kind);
        told = kind;
        return kind;
    });
    for (auto& th : pool)
        th.join();
    for (const auto& e : errors)
        if (!e.empty())
            return Result<std::vector<TextLine>>::failure(e);
    std::vector<Trace::Decision> decisions;
    auto lines = standingLines(finder, page, decisions);
    if (trace)
        trace->readings(finder.lines(), order, told, decisions);
    return lines;
}

void prepareRecognizer(unsigned workerLimit)
{
    const size_t count = workerCount(workerLimit);
    for (size_t t = 0; t < count; ++t) {
        {
            std::lock_guard lock(recognizerMutex);
            if (workers.size() > t)
                continue;
        }
        auto worker = std::make_unique<Worker>();
        if (!worker->loadLatin())
            return;
        // Most interface pages hold a line or two in a fixed pitch (a shortcut, a path, a size), which
        // the code model reads: loaded on such a line, it took the first request 0.2 s longer.
        worker->pageEngine(CodeModel);
        std::lock_guard lock(recognizerMutex);
        if (workers.size() == t)
            workers.push_back(std::move(worker));
    }
}

void releaseRecognizer()
{
    std::lock_guard lock(recognizerMutex);
    workers.clear();
#ifdef __GLIBC__
    // The models are many small blocks in the workers' own heaps; glibc keeps freed ones for reuse
    // unless told to give them back.
    malloc_trim(0);
#endif
}

}  // namespace zanfo
