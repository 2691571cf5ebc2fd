/*
 * Runs translateArea against scripted stages and checks what a user would notice: the toasts in
 * their order, the languages settled on, the texts handed to the engines and the way a request
 * ends. FakeStages is both script and recorder: a test sets its answers, run() sends one request
 * through it and waits for the end, and the test then reads the recorded calls. The recorder has
 * no locks, so its fields are set before a request starts and read after its future is ready. The
 * last test holds a request in mid-reading to check how the end of the program waits for it.
 */
#include "app/Pipeline.h"
#include "core/UiText.h"
#include "imaging/ResultPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace zanfo {
namespace {

// The texts are checked in the interface language of the run: ctest runs this program once in French
// and once in English.
std::string tr(const char* french, const char* english)
{
    return uiText(french, english);
}

struct Toast {
    std::string text;
    double seconds;
    // Lets whole lists of toasts be compared in one check. The seconds are compared exactly, which
    // works because each duration is a literal that the pipeline passes on without arithmetic.
    bool operator==(const Toast&) const = default;
};

// GoogleTest finds this operator by argument lookup when a check fails; without it the report
// would show a toast as raw bytes.
std::ostream& operator<<(std::ostream& os, const Toast& t)
{
    return os << "\"" << t.text << "\" " << t.seconds << "s";
}

// The least a picture can be: the tests ask only whether one was made and handed over, so drawing
// does nothing and toImage gives a null image.
class FakePicture : public ResultPicture {
public:
    QSizeF size() const override { return {10, 10}; }
    void draw(QPainter&, const QRectF&) const override {}
    QImage toImage(double) const override { return {}; }
};

TextLine line(const std::string& text, double y, double x = 10, double h = 20)
{
    return {text, {x, y, 200, h}};
}

// Stages whose answers each test sets, and which record what the pipeline asked of them.
class FakeStages : public PipelineStages {
public:
    // Answers.
    std::optional<std::string> captureError;
    std::optional<std::string> recognitionError;
    // The default page gives two blocks. The first line covers y 10 to 30 and the second starts at
    // 35, a gap of 5, so they join; the third starts at 200, 145 below the end of the second at
    // 55, and stands alone.
    std::vector<TextLine> lines{line("Hello", 10), line("world", 35), line("Second block", 200)};
    // An empty value stands for a detector that cannot tell the language; the pipeline must then
    // still settle on a pair.
    std::optional<std::string> detected = "en";
    std::string target = "fr";
    std::string engine = "apple";
    // Left as it is, this means the online engine gives no result, which is what sends the
    // pipeline to its fallback.
    Translations own;
    // Holds one entry for each block of the default lines. A test that changes the lines so that
    // the number of blocks changes must set this too, or the request ends as TranslationFailed.
    Translations device = std::vector<std::string>{"Bonjour le monde", "Deuxième bloc"};
    bool renderFails = false;
    bool throwInRecognition = false;

    // What happened.
    std::vector<std::chrono::nanoseconds> pauses;
    std::vector<Toast> toasts;
    int hides = 0;
    // One entry per call, each with the full list of texts, so comparing the outer list also
    // checks how many calls were made.
    std::vector<std::vector<std::string>> ownCalls, deviceCalls;
    std::vector<std::pair<std::string, std::string>> deviceLanguages;
    std::vector<std::string> ownTargets;
    std::vector<std::string> rendered;
    std::vector<std::string> detectedFrom;
    bool shown = false;
    bool capturedBeforePause = false;

    // Records the wait and returns at once, so the tests check its length without spending the
    // time.
    void pause(std::chrono::nanoseconds d) override { pauses.push_back(d); }
    Result<Capture> captureArea(const Area&) override
    {
        // An empty list at this point means that the capture came before the pause; the happy path
        // expects false.
        capturedBeforePause = pauses.empty();
        if (captureError)
            return Result<Capture>::failure(*captureError);
        // 400 × 300 is the 200 × 150 area that run() asks for, times 2.0. The pixels are left
        // uninitialised, as none of the fake stages reads them.
        return Capture{QImage(400, 300, QImage::Format_RGB32), 2.0};
    }
    Result<std::vector<TextLine>> recognizeLines(const QImage&) override
    {
        // An exception is a different case from a returned failure: the pipeline must catch it and
        // end with StageError, where recognitionError leads to RecognitionFailed.
        if (throwInRecognition)
            throw std::runtime_error("recogniser crashed");
        if (recognitionError)
            return Result<std::vector<TextLine>>::failure(*recognitionError);
        return lines;
    }
    std::optional<std::string> detectLanguage(const std::string& text) override
    {
        detectedFrom.push_back(text);
        return detected;
    }
    std::string targetCode() override { return target; }
    std::string currentEngine() override { return engine; }
    std::string providerName() override { return "Mistral"; }
    Translations ownTranslate(const std::vector<std::string>& texts, const std::string& t) override
    {
        // The call is recorded before the answer is given, so a call that yields nothing still
        // shows in the lists.
        ownCalls.push_back(texts);
        ownTargets.push_back(t);
        return own;
    }
    Translations deviceTranslate(const std::vector<std::string>& texts, const std::string& s,
                                 const std::string& t) override
    {
        deviceCalls.push_back(texts);
        deviceLanguages.emplace_back(s, t);
        return device;
    }
    std::shared_ptr<const ResultPicture> renderTranslation(const Capture&, const std::vector<TextBlock>&,
                                                           const std::vector<std::string>& translations) override
    {
        rendered = translations;
        // Null is how this stage reports that it could not draw; the pipeline turns it into
        // RenderFailed with a toast of its own.
        if (renderFails)
            return nullptr;
        return std::make_shared<FakePicture>();
    }
    void showToast(const std::string& text, double seconds, Area) override { toasts.push_back({text, seconds}); }
    void hideToast() override { ++hides; }
    void showResult(std::shared_ptr<const ResultPicture>, Area) override { shown = true; }
};

// Runs one request the way the desktop program does and checks that its end is told once, after the
// last stage call.
Outcome run(const std::shared_ptr<FakeStages>& stages, PipelineTrace* trace = nullptr)
{
    auto traceHolder = std::make_shared<PipelineTrace>();
    // A list and not a single value, so that an end told twice shows up as two entries and an end
    // never told as none.
    std::vector<Outcome> ends;
    bool shownAtEnd = false;
    // The callback writes to locals of this function by reference, so it must run before the
    // future becomes ready and never after run() has returned.
    auto outcome = translateArea(
        stages, Area{{100, 100, 200, 150}, "screen"},
        [&](Outcome ended) {
            ends.push_back(ended);
            shownAtEnd = stages->shown;
        },
        traceHolder);
    // Blocks until the request is over. Everything read below, the trace and the fields of the
    // stages included, is read only after this point.
    const Outcome result = outcome.get();
    EXPECT_EQ(ends, std::vector<Outcome>{result}) << "the end is told once, whatever the outcome";
    // If the end were told too early on a successful request, shownAtEnd would be false while
    // shown is true. On a failed request both stay false.
    EXPECT_EQ(shownAtEnd, stages->shown) << "the end is told after the result was handed over";
    if (trace)
        *trace = *traceHolder;
    return result;
}

// Built during static initialisation, before main(), so uiText must be able to choose the language
// without anything that main() sets up.
const Toast Reading{tr("Lecture du texte…", "Reading the text…"), 10};
Toast translating(const char* source, const char* target)
{
    return {tr("Traduction ", "Translating ") + source + " → " + target + "…", 30};
}

TEST(Pipeline, RunsInTheExpectedInterfaceLanguage)
{
    // ctest says which language each run of this program must be in.
    const char* expected = std::getenv("ZANFO_EXPECT_FRENCH");
    // A run by hand has no language to be held to, so the test is skipped and not failed.
    if (!expected)
        GTEST_SKIP() << "run outside ctest";
    // Only the value "1" asks for French; with anything else the interface must not be French.
    EXPECT_EQ(isFrench(), std::string(expected) == "1");
}

TEST(Pipeline, LanguageSettlement)
{
    // The setting is the wanted target, unless the text is already in that language: the target
    // then becomes "en", or "fr" when the source is itself "en". So "fr" with "fr" gives fr → en.
    // Without a detected language the source is "en", and an empty setting gives "en" or, for an
    // English source, "fr". "pt" counts as the same language as "pt-BR", but "zh-Hant" and
    // "zh-Hans" are different ones. A code such as "xx" passes through as it is.
    struct Case {
        std::optional<std::string> detected;
        std::string setting;
        std::string source, target;
    } cases[] = {
        {"fr", "fr", "fr", "en"},
        {"en", "en", "en", "fr"},
        {"de", "en", "de", "en"},
        {"zh-Hans", "zh-Hans", "zh-Hans", "en"},
        {"zh", "fr", "zh-Hans", "fr"},
        {"zh", "zh-Hans", "zh-Hans", "en"},  // "zh-Hans" begins with the detector's "zh"
        {"zh-Hant", "zh-Hans", "zh-Hant", "zh-Hans"},
        {std::nullopt, "fr", "en", "fr"},
        {std::nullopt, "en", "en", "fr"},
        {"en", "", "en", "fr"},
        {"de", "", "de", "en"},
        {"pt", "pt-BR", "pt", "en"},
        {"ja", "xx", "ja", "xx"},
    };
    for (const auto& c : cases) {
        const auto pair = settleLanguages(c.detected, c.setting);
        EXPECT_EQ(pair.source, c.source) << c.detected.value_or("(none)") << " / " << c.setting;
        EXPECT_EQ(pair.target, c.target) << c.detected.value_or("(none)") << " / " << c.setting;
    }
}

TEST(Pipeline, DeviceEngineHappyPath)
{
    auto stages = std::make_shared<FakeStages>();
    PipelineTrace trace;
    EXPECT_EQ(run(stages, &trace), Outcome::Shown);

    ASSERT_EQ(stages->pauses.size(), 1u);
    EXPECT_EQ(stages->pauses[0], std::chrono::nanoseconds(180'000'000));
    EXPECT_FALSE(stages->capturedBeforePause);
    EXPECT_EQ(stages->toasts, (std::vector<Toast>{Reading, translating("en", "fr")}));
    EXPECT_EQ(stages->hides, 1);
    EXPECT_TRUE(stages->shown);

    // Two blocks: "Hello" and "world" make one, "Second block" the other.
    const std::vector<std::string> texts{"Hello world", "Second block"};
    // Detection runs once, on all the blocks joined by spaces, and not once per block.
    EXPECT_EQ(stages->detectedFrom, std::vector<std::string>{"Hello world Second block"});
    EXPECT_EQ(stages->deviceCalls, std::vector<std::vector<std::string>>{texts});
    EXPECT_EQ(stages->deviceLanguages[0], std::make_pair(std::string("en"), std::string("fr")));
    EXPECT_TRUE(stages->ownCalls.empty());
    EXPECT_EQ(stages->rendered, (std::vector<std::string>{"Bonjour le monde", "Deuxième bloc"}));
    EXPECT_EQ(trace.engine, "apple");
    EXPECT_EQ(trace.texts, texts);
}

TEST(Pipeline, ChineseSourceReachesEngineAsHans)
{
    auto stages = std::make_shared<FakeStages>();
    // The bare "zh" must be turned into "zh-Hans" before the toast is made and the engine called,
    // so both are checked.
    stages->detected = "zh";
    EXPECT_EQ(run(stages), Outcome::Shown);
    EXPECT_EQ(stages->toasts.back(), translating("zh-Hans", "fr"));
    EXPECT_EQ(stages->deviceLanguages[0], std::make_pair(std::string("zh-Hans"), std::string("fr")));
}

TEST(Pipeline, OwnEngineAndItsFallback)
{
    const Toast online{tr("Traduction ", "Translating with ") + "Mistral en → fr…", 60};
    const Toast fallback{tr("Clé indisponible → moteur Apertium", "Key unavailable → Apertium engine"), 2};
    const std::vector<std::string> texts{"Hello world", "Second block"};

    {
        SCOPED_TRACE("the online engine answers");
        auto stages = std::make_shared<FakeStages>();
        stages->engine = "own";
        // Two entries for two blocks, one of them empty. Only the number of entries has to match;
        // an empty one is not a failure and starts no fallback.
        stages->own = std::vector<std::string>{"A", ""};
        PipelineTrace trace;
        EXPECT_EQ(run(stages, &trace), Outcome::Shown);
        EXPECT_EQ(stages->toasts, (std::vector<Toast>{Reading, translating("en", "fr"), online}));
        EXPECT_EQ(stages->ownCalls, std::vector<std::vector<std::string>>{texts});
        EXPECT_EQ(stages->ownTargets, std::vector<std::string>{"fr"});
        EXPECT_TRUE(stages->deviceCalls.empty());
        EXPECT_EQ(stages->rendered, (std::vector<std::string>{"A", ""})) << "empty entries pass unchanged";
        EXPECT_EQ(trace.engine, "own");
    }
    {
        SCOPED_TRACE("no result: the offline engine translates the same texts");
        auto stages = std::make_shared<FakeStages>();
        stages->engine = "own";
        PipelineTrace trace;
        EXPECT_EQ(run(stages, &trace), Outcome::Shown);
        EXPECT_EQ(stages->toasts, (std::vector<Toast>{Reading, translating("en", "fr"), online, fallback}));
        EXPECT_EQ(stages->deviceCalls, std::vector<std::vector<std::string>>{texts});
        EXPECT_EQ(stages->deviceLanguages[0], std::make_pair(std::string("en"), std::string("fr")));
        EXPECT_TRUE(stages->shown);
        // The trace names the engine that gave the translation, not the one that was chosen.
        EXPECT_EQ(trace.engine, "apple");
    }
    {
        SCOPED_TRACE("fallback that fails too");
        auto stages = std::make_shared<FakeStages>();
        stages->engine = "own";
        // The online engine has no answer by default, so both engines fail here, and the last
        // toast is the same as when the offline engine fails alone.
        stages->device = std::nullopt;
        EXPECT_EQ(run(stages), Outcome::TranslationFailed);
        EXPECT_EQ(stages->toasts.back(),
                  (Toast{tr("Traduction impossible (", "Translation not possible (") + "en → fr)", 3}));
    }
}

TEST(Pipeline, EveryFailureEndsWithItsToast)
{
    const Toast notPossible{tr("Traduction impossible (", "Translation not possible (") + "en → fr)", 3};
    // Each case changes one thing in stages that would otherwise succeed and lists every toast up
    // to the end. The capture failure has no "Reading" toast before its error, since that toast
    // comes only once the picture is taken.
    struct Case {
        const char* name;
        std::function<void(FakeStages&)> setUp;
        Outcome outcome;
        std::vector<Toast> toasts;
    } cases[] = {
        {"capture fails",
         [](FakeStages& s) { s.captureError = "No display found"; },
         Outcome::CaptureFailed,
         {{tr("Erreur : ", "Error: ") + "No display found", 4}}},
        {"recognition fails",
         [](FakeStages& s) { s.recognitionError = "bad picture"; },
         Outcome::RecognitionFailed,
         {Reading, {tr("Erreur : ", "Error: ") + "bad picture", 4}}},
        {"no text",
         [](FakeStages& s) { s.lines.clear(); },
         Outcome::NoText,
         {Reading, {tr("Aucun texte détecté", "No text detected"), 1.6}}},
        {"offline engine gives nothing",
         [](FakeStages& s) { s.device = std::nullopt; },
         Outcome::TranslationFailed,
         {Reading, translating("en", "fr"), notPossible}},
        {"offline engine gives one list short",
         [](FakeStages& s) { s.device = std::vector<std::string>{"only one"}; },
         Outcome::TranslationFailed,
         {Reading, translating("en", "fr"), notPossible}},
        {"online engine gives a list too long",
         [](FakeStages& s) {
             // Three translations for two blocks cannot be matched to them. Unlike a missing
             // result, a wrong count does not lead to the offline engine: no fallback toast
             // appears in the list.
             s.engine = "own";
             s.own = std::vector<std::string>{"a", "b", "c"};
         },
         Outcome::TranslationFailed,
         {Reading,
          translating("en", "fr"),
          {tr("Traduction ", "Translating with ") + "Mistral en → fr…", 60},
          notPossible}},
        {"rendering fails",
         [](FakeStages& s) { s.renderFails = true; },
         Outcome::RenderFailed,
         {Reading, translating("en", "fr"), {tr("Rendu impossible", "Rendering not possible"), 1.6}}},
        {"a stage throws",
         [](FakeStages& s) { s.throwInRecognition = true; },
         Outcome::StageError,
         {Reading, {tr("Erreur : ", "Error: ") + "recogniser crashed", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stages = std::make_shared<FakeStages>();
        c.setUp(*stages);
        EXPECT_EQ(run(stages), c.outcome);
        EXPECT_EQ(stages->toasts, c.toasts);
        EXPECT_FALSE(stages->shown);
        // The toast that tells of the failure is the last thing the user sees, so it must be left
        // to run its time and not be hidden.
        EXPECT_EQ(stages->hides, 0);
    }
}

TEST(Pipeline, SecondRequestStartsAfterTheFirst)
{
    // Both requests share these stages. The first ends early with NoText, and the second succeeds
    // only if that early end left nothing marked as busy.
    auto stages = std::make_shared<FakeStages>();
    stages->lines.clear();
    EXPECT_EQ(translateArea(stages, {}).get(), Outcome::NoText);
    stages->lines = {line("Again", 10)};
    // One line makes one block, so the engine must now answer with a single entry.
    stages->device = std::vector<std::string>{"Encore"};
    EXPECT_EQ(translateArea(stages, {}).get(), Outcome::Shown);
}

// The program's end waits for a request that still runs, up to a limit; the request lets go of its
// stages (and, through them, of the engines and screens) before it counts as ended.
TEST(Pipeline, TheEndWaitsForARunningRequestThatLetsGoOfItsStages)
{
    // Stops the request inside the recognition stage until the test lets it go on, so that it is
    // surely still running when the first wait is made.
    class HeldStages final : public FakeStages {
    public:
        explicit HeldStages(std::shared_future<void> released) : released_(std::move(released)) {}
        Result<std::vector<TextLine>> recognizeLines(const QImage& picture) override
        {
            released_.wait();
            return FakeStages::recognizeLines(picture);
        }

    private:
        std::shared_future<void> released_;
    };
    std::promise<void> release;
    auto stages = std::make_shared<HeldStages>(release.get_future().share());
    const std::weak_ptr<HeldStages> held = stages;
    // The pointer is moved, which leaves the request as the only owner of the stages. The returned
    // future is dropped at once, and that must not wait for the request, which cannot go on before
    // the promise is set.
    translateArea(std::move(stages), {});
    // The limit runs out while the request is held, and the answer is false; the stages must still
    // be alive then.
    EXPECT_FALSE(waitForBackgroundWork(std::chrono::milliseconds(200)));
    EXPECT_FALSE(held.expired());
    release.set_value();
    // The ten seconds are only an upper bound, as the wait ends as soon as the request does.
    EXPECT_TRUE(waitForBackgroundWork(std::chrono::seconds(10)));
    EXPECT_TRUE(held.expired()) << "nothing of the request is left";
}

}  // namespace
}  // namespace zanfo
