#pragma once
// One request, from the area the user chose to the translated picture laid over it:
//
//   area → picture (+ scale) → lines → blocks → texts → source, target → translations → result
//
// The pipeline is written against PipelineStages: the desktop program plugs in screen capture, the
// result window and on-screen toasts; `zanfo translate` plugs in a picture file and a PNG writer;
// tests plug in fakes.

#include "capture/ScreenCapture.h"
#include "core/Records.h"
#include "core/Result.h"
#include "engines/Engine.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zanfo {

class ResultPicture;

class PipelineStages {
public:
    virtual ~PipelineStages() = default;

    // The pause that lets the selection overlay leave the screen before the capture.
    virtual void pause(std::chrono::nanoseconds duration);

    virtual Result<Capture> captureArea(const Area& area) = 0;
    virtual Result<std::vector<TextLine>> recognizeLines(const QImage& picture) = 0;
    // Lines into blocks, by their rectangles and their looks on the picture.
    virtual std::vector<TextBlock> groupLines(const QImage& picture, const std::vector<TextLine>& lines);
    virtual std::optional<std::string> detectLanguage(const std::string& text);

    virtual std::string targetCode();
    virtual std::string currentEngine();
    virtual std::string providerName() = 0;
    virtual Translations ownTranslate(const std::vector<std::string>& texts, const std::string& target) = 0;
    virtual Translations deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                         const std::string& target) = 0;

    // What rendering does before it needs the translations (measuring, font matching, erasing),
    // started as soon as the blocks are known and run on a thread of its own while the engine
    // translates; renderTranslation then uses what it prepared. Does nothing unless a stage overrides it.
    virtual void prepareRender(const Capture& capture, const std::vector<TextBlock>& blocks);
    // Measures, erases and returns the picture to show; null when rendering is not possible.
    virtual std::shared_ptr<const ResultPicture> renderTranslation(const Capture& capture,
                                                                   const std::vector<TextBlock>& blocks,
                                                                   const std::vector<std::string>& translations) = 0;

    // Toasts are anchored on the area and fade after `seconds`. They may be called from the request's
    // thread: implementations post to the main thread themselves, which is why the area comes by value.
    virtual void showToast(const std::string& text, double seconds, Area area) = 0;
    virtual void hideToast() = 0;

    // Opens the result window exactly over the area (the implementation hops to the main thread).
    virtual void showResult(std::shared_ptr<const ResultPicture> picture, Area area) = 0;
};

enum class Outcome {
    Shown,
    CaptureFailed,
    RecognitionFailed,
    NoText,
    TranslationFailed,
    RenderFailed,
    StageError,  // a stage threw; the request ended with its error shown
};

// What a request went through, for `zanfo translate`'s report and for tests.
struct PipelineTrace {
    std::optional<Capture> capture;
    std::vector<TextLine> lines;
    std::vector<TextBlock> blocks;
    std::vector<std::string> texts;
    std::string source;
    std::string target;
    std::string engine;  // the engine whose list was used ("apple" after a fallback)
    std::vector<std::string> translations;
    std::map<std::string, double> timingsMs;  // recognize, group, detect, translate, prepare, render
    std::string lastToast;
};

// The source and target codes of a request, from the detected language (none: "en") and the target
// setting: a text already in the target language goes to French, or to English when it is French.
struct LanguagePair {
    std::string source;
    std::string target;
};
LanguagePair settleLanguages(const std::optional<std::string>& detected, const std::string& targetSetting);

// Runs one request on the calling thread.
Outcome runRequest(PipelineStages& stages, const Area& area, PipelineTrace* trace = nullptr);

// Runs one request off the calling thread (through runInBackground). `ended` runs on the request's
// thread once the request has ended, whatever the outcome, after every stage call, or on the calling
// thread when no thread could be started. The future is ready after `ended` has run.
std::future<Outcome> translateArea(std::shared_ptr<PipelineStages> stages, Area area,
                                   std::function<void(Outcome)> ended = {},
                                   std::shared_ptr<PipelineTrace> trace = nullptr);

// Runs `work` on a thread of its own, which waitForBackgroundWork() waits for; false when no thread
// could be started (`work` did not run).
bool runInBackground(std::function<void()> work);
// Waits until all work started by runInBackground() has ended and let go of what it held, at most
// `limit`; true when none is left. The program waits at its end, before its static objects go.
bool waitForBackgroundWork(std::chrono::milliseconds limit);

}  // namespace zanfo
