/*
 * Runs a request from the chosen area to the shown picture, calling a PipelineStages for each step
 * and ending early with a toast and an Outcome when a step gives nothing to go on with.
 * translateArea puts the request on a background thread and turns an exception from a stage into
 * StageError; runRequest works on the caller's thread and lets exceptions through. Render
 * preparation overlaps translation, so both read a capture and blocks that stay unchanged
 * meanwhile. A count under a mutex tells the program when background work has ended.
 */
#include "app/Pipeline.h"

#include "core/LanguageDetector.h"
#include "core/Languages.h"
#include "core/UiText.h"
#include "imaging/Grouping.h"
#include "imaging/LineLooks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zanfo {

namespace {

// The overlay windows have just been ordered out; the capture waits for them to leave the screen.
constexpr std::chrono::nanoseconds OverlayFadePause{180'000'000};

// How long each toast stays, in seconds.
constexpr double ErrorSeconds = 4;
constexpr double ReadingSeconds = 10;
// Nothing hides the toast of a request that ended without a result, so this duration alone decides
// how long it can be read.
constexpr double NoTextSeconds = 1.6;
constexpr double TranslatingSeconds = 30;
constexpr double TranslatingOnlineSeconds = 60;
constexpr double FallbackSeconds = 2;
constexpr double NotPossibleSeconds = 3;
constexpr double RenderFailedSeconds = 1.6;

using Clock = std::chrono::steady_clock;

// A screen holds a few thousand lines at most; grouping compares every pair of lines, so a count far
// beyond that (a malformed line list) would take minutes.
constexpr size_t MostLines = 20000;

// No translation of a block is useful past what could fit in it: a runaway answer (a service may send
// megabytes) is cut to a few times its source's length before the text layout sees it.
constexpr size_t TranslationLengthFactor = 4;
constexpr size_t TranslationLengthSlack = 64;

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx): "é"
// takes two bytes and counts once.
size_t codePoints(const std::string& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The translation cut to its bound, at a character boundary.
std::string boundedTranslation(std::string translation, const std::string& source)
{
    // A source of 10 characters allows 4 × 10 + 64 = 104; the slack leaves room for very short
    // labels, whose translation may be many times longer.
    const size_t most = TranslationLengthFactor * codePoints(source) + TranslationLengthSlack;
    size_t count = 0;
    for (size_t i = 0; i < translation.size(); ++i) {
        // The count moves only on a character's first byte. With a bound of 104, the 105th
        // character finds the count at 104 and the text is cut just before it, so no character is
        // split.
        if ((translation[i] & 0xC0) != 0x80 && count++ == most) {
            translation.resize(i);
            break;
        }
    }
    return translation;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The space keeps the last word of one block from fusing with the first word of the next.
std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            all += ' ';
        all += texts[i];
    }
    return all;
}

// Holds references only: the stages, the area and the trace must outlive run().
class Request {
public:
    Request(PipelineStages& stages, const Area& area, PipelineTrace& trace)
        : stages_(stages), area_(area), trace_(trace)
    {
    }

    Outcome run()
    {
        stages_.pause(OverlayFadePause);

        auto capture = stages_.captureArea(area_);
        if (!capture) {
            toast(std::string(uiText("Erreur : ", "Error: ")) + capture.error(), ErrorSeconds);
            return Outcome::CaptureFailed;
        }
        trace_.capture = *capture;

        toast(uiText("Lecture du texte…", "Reading the text…"), ReadingSeconds);
        auto start = Clock::now();
        auto lines = stages_.recognizeLines(capture->picture);
        trace_.timingsMs["recognize"] = msSince(start);
        if (!lines) {
            toast(std::string(uiText("Erreur : ", "Error: ")) + lines.error(), ErrorSeconds);
            return Outcome::RecognitionFailed;
        }
        // Recorded before the checks below, so the trace still has the lines when the request is
        // refused for their number.
        trace_.lines = *lines;
        if (lines->size() > MostLines) {
            toast(std::string(uiText("Erreur : ", "Error: ")) + uiText("trop de lignes (", "too many lines (") +
                      std::to_string(lines->size()) + uiText(" ; au plus ", "; at most ") + std::to_string(MostLines) +
                      ")",
                  ErrorSeconds);
            return Outcome::RecognitionFailed;
        }
        if (lines->empty()) {
            toast(uiText("Aucun texte détecté", "No text detected"), NoTextSeconds);
            return Outcome::NoText;
        }

        start = Clock::now();
        const std::vector<TextBlock> blocks = stages_.groupLines(capture->picture, *lines);
        std::vector<std::string> texts;
        texts.reserve(blocks.size());
        for (const auto& block : blocks)
            texts.push_back(blockText(block));
        trace_.timingsMs["group"] = msSince(start);
        trace_.blocks = blocks;
        trace_.texts = texts;
        // Must be declared after capture and blocks, which the preparation reads by reference:
        // locals are destroyed in reverse order, so on an early return the future waits for its
        // thread while both still exist.
        auto prepared = startPreparingRender(*capture, blocks);

        start = Clock::now();
        // All blocks are detected as one text, so the request has a single source language even
        // when its blocks differ.
        const LanguagePair languages = settleLanguages(stages_.detectLanguage(joined(texts)), stages_.targetCode());
        trace_.timingsMs["detect"] = msSince(start);
        const std::string& source = languages.source;
        const std::string& target = languages.target;
        trace_.source = source;
        trace_.target = target;

        toast(std::string(uiText("Traduction ", "Translating ")) + source + " → " + target + "…", TranslatingSeconds);

        start = Clock::now();
        Translations translations;
        if (stages_.currentEngine() == EngineOwn) {
            toast(std::string(uiText("Traduction ", "Translating with ")) + stages_.providerName() + " " + source +
                      " → " + target + "…",
                  TranslatingOnlineSeconds);
            translations = stages_.ownTranslate(texts, target);
            trace_.engine = EngineOwn;
            if (!translations)
                toast(uiText("Clé indisponible → moteur Apertium", "Key unavailable → Apertium engine"),
                      FallbackSeconds);
        }
        // Reached with no translations either because another engine is set or because the own
        // engine gave none; in the second case the "translate" time covers both attempts.
        if (!translations) {
            translations = stages_.deviceTranslate(texts, source, target);
            trace_.engine = EngineDevice;
        }
        trace_.timingsMs["translate"] = msSince(start);
        // Translations are matched to blocks by index from here on, so a list of another length
        // cannot be used.
        if (!translations || translations->size() != blocks.size()) {
            toast(std::string(uiText("Traduction impossible (", "Translation not possible (")) + source + " → " +
                      target + ")",
                  NotPossibleSeconds);
            return Outcome::TranslationFailed;
        }
        for (size_t i = 0; i < translations->size(); ++i)
            (*translations)[i] = boundedTranslation(std::move((*translations)[i]), texts[i]);
        trace_.translations = *translations;

        start = Clock::now();
        // Waits for the preparation, which renderTranslation relies on, and rethrows what it
        // threw. The "render" time includes this wait, so it overlaps "prepare" and the two should
        // not be added up.
        trace_.timingsMs["prepare"] = prepared.get();
        auto picture = stages_.renderTranslation(*capture, blocks, *translations);
        trace_.timingsMs["render"] = msSince(start);
        if (!picture) {
            toast(uiText("Rendu impossible", "Rendering not possible"), RenderFailedSeconds);
            return Outcome::RenderFailed;
        }

        stages_.hideToast();
        stages_.showResult(std::move(picture), area_);
        return Outcome::Shown;
    }

private:
    // Runs while the request goes on to translate; its value is the time it took. On every way out of
    // run() the future waits for it.
    std::future<double> startPreparingRender(const Capture& capture, const std::vector<TextBlock>& blocks)
    {
        // The time is returned, not written to the trace here, because the request's thread adds
        // to the same map meanwhile.
        auto prepare = [this, &capture, &blocks] {
            const auto start = Clock::now();
            stages_.prepareRender(capture, blocks);
            return msSince(start);
        };
        try {
            return std::async(std::launch::async, prepare);
        } catch (const std::system_error&) {
            // Deferred work runs inside prepared.get(), on the request's thread; a request that
            // ends before that leaves it undone.
            return std::async(std::launch::deferred, prepare);  // no thread to be had: at render time
        }
    }

    void toast(const std::string& text, double seconds)
    {
        trace_.lastToast = text;
        stages_.showToast(text, seconds, area_);
    }

    PipelineStages& stages_;
    const Area& area_;
    PipelineTrace& trace_;
};

// The threads of runInBackground(). Never destroyed: a thread that outlives the program's end still
// finds it.
struct Background {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;

    void add(int change)
    {
        std::lock_guard lock(mutex);
        count += change;
        if (count == 0)
            idle.notify_all();
    }
};

Background& background()
{
    static Background* running = new Background;
    return *running;
}

// Called from exception handlers on the request's thread: a second exception, from the toast
// itself, is dropped so that the request still reaches its end.
void showError(PipelineStages& stages, const std::string& description, const Area& area)
{
    try {
        stages.showToast(std::string(uiText("Erreur : ", "Error: ")) + description, ErrorSeconds, area);
    } catch (...) {
    }
}

}  // namespace

void PipelineStages::pause(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void PipelineStages::prepareRender(const Capture&, const std::vector<TextBlock>&) {}

std::vector<TextBlock> PipelineStages::groupLines(const QImage& picture, const std::vector<TextLine>& lines)
{
    return zanfo::groupLines(lines, measureLineLooks(picture, lines));
}

std::optional<std::string> PipelineStages::detectLanguage(const std::string& text)
{
    return zanfo::detectLanguage(text);
}

// The zanfo:: qualifier reaches the free function; without it the member would call itself.
std::string PipelineStages::targetCode()
{
    return zanfo::targetCode();
}

std::string PipelineStages::currentEngine()
{
    return zanfo::currentEngine();
}

LanguagePair settleLanguages(const std::optional<std::string>& detected, const std::string& targetSetting)
{
    std::string source = detected.value_or("en");
    std::string target = targetSetting;
    // Prefixes are compared both ways, so "zh" matches a "zh-Hant" setting. When they match, "en"
    // goes to "fr" and another source, such as "de", goes to "en".
    if (source.starts_with(target) || target.starts_with(source))
        target = source.starts_with("en") ? "fr" : "en";
    // Made after the comparison above, which uses the detector's own code.
    if (source == "zh")
        source = "zh-Hans";
    return {source, target};
}

Outcome runRequest(PipelineStages& stages, const Area& area, PipelineTrace* trace)
{
    PipelineTrace local;
    return Request(stages, area, trace ? *trace : local).run();
}

// `work` must let no exception out: one leaving the thread's function ends the program.
bool runInBackground(std::function<void()> work)
{
    Background& running = background();
    // Counted before the thread starts, so a wait that begins at once already sees this work; the
    // handler below takes it back if no thread starts.
    running.add(1);
    try {
        std::thread([&running, work = std::move(work)]() mutable {
            work();
            // What the work held goes before the program may take it as ended.
            work = nullptr;
            running.add(-1);
        }).detach();
    } catch (const std::system_error&) {
        running.add(-1);
        return false;
    }
    return true;
}

// The count is checked again at the time limit, so false means that work was still running then.
bool waitForBackgroundWork(std::chrono::milliseconds limit)
{
    Background& running = background();
    std::unique_lock lock(running.mutex);
    return running.idle.wait_for(lock, limit, [&running] { return running.count == 0; });
}

std::future<Outcome> translateArea(std::shared_ptr<PipelineStages> stages, Area area,
                                   std::function<void(Outcome)> ended, std::shared_ptr<PipelineTrace> trace)
{
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto outcome = promise->get_future();
    // `ended` is copied, not moved, since the path without a thread still calls it below. The area
    // is held by value because the request refers to it after this function has returned.
    auto request = [stages = std::move(stages), area = std::move(area), ended, trace = std::move(trace), promise]() {
        Outcome result = Outcome::StageError;
        try {
            result = runRequest(*stages, area, trace.get());
        } catch (const std::exception& e) {
            // A stage that throws ends the request with the error shown, like a failed capture.
            showError(*stages, e.what(), area);
        } catch (...) {
            showError(*stages, uiText("erreur inattendue", "unexpected error"), area);
        }
        if (ended)
            ended(result);
        promise->set_value(result);
    };
    if (!runInBackground(std::move(request))) {
        // No thread could be started: the request never began.
        if (ended)
            ended(Outcome::StageError);
        std::promise<Outcome> failed;
        failed.set_value(Outcome::StageError);
        return failed.get_future();
    }
    return outcome;
}

}  // namespace zanfo
