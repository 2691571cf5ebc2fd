#include "imaging/Recognizer.h"

#include "core/LanguageDetector.h"
#include "core/UiText.h"
#include "imaging/LineFinder.h"
#include "imaging/LineText.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zanfo {

namespace {

// ---- Models ----

// The Dutch model's alphabet holds most accented letters of the seven Latin-script target
// languages (ä ö ü, á é í ó ú, à è ì ò ù, â ê î ô û, ë ï) and loads in a tenth of a second. The
// Latin script model adds ñ ç ã õ ß but takes over a second to load and reads no better; a list
// of languages reads every word once per language; English alone drops the accents. It reads a
// few lines first, which tell the page's language, whose own model then reads the page. Lines it
// cannot read are tried with the Japanese and simplified Chinese models together: Japanese alone
// misreads simplified characters, and Japanese first keeps the kana right.
constexpr const char* LatinModel = "nld";
constexpr const char* CjkModel = "jpn+chi_sim";
// Code and terminal text is read by the English model too, whose reading stands when this much surer.
constexpr const char* CodeModel = "eng";
constexpr int SurerCode = 10;

// The model of a page's language: its own alphabet (ñ ç ã õ ß œ …) and words. None keeps the Dutch
// model: Dutch, unknown and CJK pages, and English, which needs no accents and which the English
// model reads worse (it takes a dropdown's arrow for a letter).
const char* modelFor(const std::optional<std::string>& language)
{
    if (!language)
        return nullptr;
    static const std::pair<const char*, const char*> models[] = {
        {"fr", "fra"}, {"es", "spa"}, {"de", "deu"}, {"it", "ita"}, {"pt", "por"}};
    for (const auto& [code, model] : models)
        if (*language == code)
            return model;
    return nullptr;
}

struct Reading {
    std::string text;
    int confidence = -1;
    bool cjk = false;
    bool pageModel = false;              // read by the page language's own model
    std::vector<Box> words;              // where the words were found, in the line image read
    std::vector<std::string> wordTexts;  // and what they read
    double scale = 1;                    // that image's scale
    std::optional<Box> box;              // the ink of those words in the picture, once the line is read
};

// A middle dot between words ("128 Fotos · 3 Alben"), which the models read as a hyphen or a colon:
// its ink is one round blob (no more than DotRoundness times as wide as high or as high as wide), lower
// than DotOfLine of the line's words. Ink is darker than InkLevel.
constexpr double DotRoundness = 2;
constexpr double DotOfLine = 0.3;
constexpr int InkLevel = 160;

bool isMiddleDot(const QImage& line, const Box& box, int lineHeight)
{
    int x0 = box.x1, y0 = box.y1, x1 = box.x0, y1 = box.y0;
    for (int y = std::max(0, box.y0); y < std::min(line.height(), box.y1); ++y) {
        const uchar* row = line.constScanLine(y);
        for (int x = std::max(0, box.x0); x < std::min(line.width(), box.x1); ++x)
            if (row[x] < InkLevel) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y + 1);
            }
    }
    const int w = x1 - x0, h = y1 - y0;
    return w > 0 && h > 0 && h * DotRoundness >= w && w * DotRoundness >= h && h < DotOfLine * lineHeight;
}

// What the models read a middle dot as: a hyphen or a colon, alone or with a full stop or each other.
bool mayBeMiddleDot(const std::string& token)
{
    return !token.empty() && token.size() <= 2 && token.find_first_not_of("-:.") == std::string::npos &&
           token.find_first_of("-:") != std::string::npos;
}

// `text` (the words `texts`, each in `boxes` of the grey `line` image, joined by spaces) with the
// words that may be middle dots and are made so.
std::string withMiddleDots(const std::string& text, const std::vector<std::string>& texts,
                           const std::vector<Box>& boxes, const QImage& line)
{
    int lineHeight = 0;
    for (const Box& b : boxes)
        lineHeight = std::max(lineHeight, b.h());
    std::vector<std::string> tokens;
    for (size_t start = 0;;) {
        const size_t end = text.find(' ', start);
        tokens.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (tokens.size() != texts.size())
        return text;
    bool changed = false;
    for (size_t k = 0; k < tokens.size(); ++k)
        if (mayBeMiddleDot(tokens[k]) && isMiddleDot(line, boxes[k], lineHeight)) {
            tokens[k] = "\u00b7";
            changed = true;
        }
    if (!changed)
        return text;
    std::string out = tokens.front();
    for (size_t k = 1; k < tokens.size(); ++k)
        out += " " + tokens[k];
    return out;
}

// Lines read with less confidence are specks of texture, icons and the like.
constexpr int MinConfidence = 60;

// The Dutch model's reading of a word the CJK models read as `token` stands when it is sure, one word
// as long as `token`, and differs from it in at most a third of its characters: the same word, a few
// letters told better (a word box that took in its neighbours reads longer).
constexpr int LatinWordDifference = 3;  // 1/n

bool isLatinRereading(const Reading& latin, const std::string& token)
{
    const size_t length = toCodePoints(token).size();
    return latin.confidence >= MinConfidence && latin.text.find(' ') == std::string::npos &&
           toCodePoints(latin.text).size() == length &&
           editDistance(latin.text, token) * LatinWordDifference <= std::max<size_t>(length, LatinWordDifference);
}

// Whether a word the CJK models read is a Latin word with one of its letters misread as a CJK
// character: just one, between two Latin letters or digits ("tibげoo").
bool holdsStrayCjk(const std::string& word)
{
    const auto latin = [](char32_t c) { return c < 0x80 && std::isalnum(int(c)) != 0; };
    const std::u32string cps = toCodePoints(word);
    size_t strays = 0;
    for (size_t k = 0; k < cps.size(); ++k)
        if (isCjk(cps[k])) {
            if (k == 0 || k + 1 == cps.size() || !latin(cps[k - 1]) || !latin(cps[k + 1]))
                return false;
            ++strays;
        }
    return strays == 1;
}

// `text` without the punctuation and spaces at its start (`front`) and end (`back`): what the Dutch
// model reads of the CJK punctuation beside a Latin word.
std::string withoutEdgePunctuation(std::string text, bool front, bool back)
{
    const auto edge = [](char c) { return c == ' ' || std::ispunct(static_cast<unsigned char>(c)) != 0; };
    if (back)
        while (!text.empty() && edge(text.back()))
            text.pop_back();
    size_t start = 0;
    if (front)
        while (start < text.size() && edge(text[start]))
            ++start;
    return text.substr(start);
}

// Whether `code` is `text` with underscores where `text` has spaces, and little else told apart: at
// most one character in UnderscoreReadingDifference.
constexpr size_t UnderscoreReadingDifference = 10;  // 1/n

bool holdsUnderscoresOf(const std::string& code, const std::string& text)
{
    if (std::count(code.begin(), code.end(), '_') <= std::count(text.begin(), text.end(), '_'))
        return false;
    std::string spaced = code;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return editDistance(spaced, text) * UnderscoreReadingDifference <= toCodePoints(text).size();
}

// Columns [x0, x1) of a grey line image, with `side` pixels of white left and right of them and
// `above` pixels of white above and below.
QImage withWhiteMargin(const QImage& line, int x0, int x1, int side, int above)
{
    x0 = std::clamp(x0, 0, line.width());
    x1 = std::clamp(x1, x0, line.width());
    QImage out(x1 - x0 + 2 * side, line.height() + 2 * above, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < line.height(); ++y)
        std::copy_n(line.constScanLine(y) + x0, x1 - x0, out.scanLine(y + above) + side);
    return out;
}

// A word of a line image alone: the columns of its box, with a margin of white on either side.
QImage wordAlone(const QImage& line, const Box& box)
{
    return withWhiteMargin(line, box.x0, box.x1, std::max(2, line.height() / 4), 0);
}

// The Latin models read a line of a few words on a CJK page ("libfoo-dev" in a table cell) far more
// surely with a wider white margin than a line image has: WiderMargin more pixels on each side, a
// quarter of the height lines are scaled to.
constexpr int WiderMargin = 8;

QImage withWiderMargin(const QImage& line)
{
    return withWhiteMargin(line, 0, line.width(), WiderMargin, WiderMargin);
}

// One Tesseract instance for one language setting. Not thread-safe: each worker owns its own.
class Engine {
public:
    Result<bool> load(const std::string& languages)
    {
        api_ = std::make_unique<tesseract::TessBaseAPI>();
        if (api_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            api_.reset();
            return Result<bool>::failure(
                std::string(uiText("la reconnaissance du texte n’a pas pu charger ses données de langue (",
                                   "the text recogniser could not load its language data (")) +
                languages + ")");
        }
        api_->SetVariable("debug_file", "/dev/null");
        return true;
    }

    // The line read as one line of text. Its layout analysis sometimes finds no line at all in a
    // plain, legible word (bold, at some sizes); when `words` tells that the image holds words, it is
    // then read as a raw line, as it is (specks and icons read so give a character or two of noise).
    Reading read(const QImage& line, bool words = false)
    {
        Reading r = readAs(line, tesseract::PSM_SINGLE_LINE);
        if (words && isBlankText(r.text))
            r = readAs(line, tesseract::PSM_RAW_LINE);
        return r;
    }

private:
    Reading readAs(const QImage& line, tesseract::PageSegMode mode)
    {
        // The usual resolution of scanned print, told so that Tesseract does not estimate one from
        // each small line image.
        constexpr int Dpi = 300;
        api_->SetPageSegMode(mode);
        api_->SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
        api_->SetSourceResolution(Dpi);
        Reading r;
        if (api_->Recognize(nullptr) != 0)
            return r;
        std::unique_ptr<char[]> text(api_->GetUTF8Text());
        r.text = text ? text.get() : "";
        while (!r.text.empty() && (r.text.back() == '\n' || r.text.back() == '\r'))
            r.text.pop_back();
        r.confidence = api_->MeanTextConf();
        std::vector<std::string>& texts = r.wordTexts;
        const std::unique_ptr<tesseract::ResultIterator> word(api_->GetIterator());
        if (word && !word->Empty(tesseract::RIL_WORD)) {
            do {
                Box b;
                if (!word->BoundingBox(tesseract::RIL_WORD, &b.x0, &b.y0, &b.x1, &b.y1))
                    continue;
                r.words.push_back(b);
                const std::unique_ptr<char[]> t(word->GetUTF8Text(tesseract::RIL_WORD));
                texts.push_back(t ? t.get() : "");
            } while (word->Next(tesseract::RIL_WORD));
        }
        r.text = withMiddleDots(r.text, texts, r.words, line);
        return r;
    }

    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// ---- Workers ----

// Lines are read by one worker per core, each with its own engines, and by at most this many: every
// worker loads its own models (about 20 MB for the Dutch one and, when a page needs them, 80 MB for
// the CJK pair and 10 MB for the page language's), while a screenful of a few dozen lines, each read
// in a few tens of milliseconds, leaves little for more workers to share.
constexpr unsigned MaxWorkers = 4;
// When the core count is unknown: two, which even small machines have.
constexpr unsigned UnknownCoresWorkers = 2;

size_t workerCount(unsigned asked)
{
    if (asked > 0)
        return std::min(asked, MaxWorkers);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? UnknownCoresWorkers : std::min(cores, MaxWorkers);
}

struct Worker {
    Engine latin, cjk;
    bool loaded = false, cjkLoaded = false;
    std::mutex cjkMutex;                   // the first worker lends its CJK models to the others
    std::map<std::string, Engine> models;  // the page languages' own models, loaded when first needed

    Result<bool> loadLatin()
    {
        if (!loaded) {
            auto result = latin.load(LatinModel);
            if (!result)
                return result;
            loaded = true;
        }
        return true;
    }

    Result<bool> loadCjk()
    {
        if (!cjkLoaded) {
            auto result = cjk.load(CjkModel);
            if (!result)
                return result;
            cjkLoaded = true;
        }
        return true;
    }

    // The engine for `model`, loaded on first use; the Dutch one when the language's data is not
    // installed, which then reads on.
    Engine& pageEngine(const std::string& model)
    {
        auto [it, added] = models.try_emplace(model);
        if (added && !it->second.load(model)) {
            models.erase(it);
            return latin;
        }
        return it->second;
    }
};

// Loaded once, on first use, and reused by every later call; one call at a time.
std::mutex recognizerMutex;
std::vector<std::unique_ptr<Worker>> workers;

// ---- The language sample ----

// The page's language is told from its lines with the most pieces of ink, about this many pieces
// in all: enough for the detector, few enough that reading them again costs little.
constexpr int SampleGlyphs = 120;
// Lines with fewer pieces than this are words or labels, too short to tell a language by.
constexpr int MinSampleGlyphs = 6;
// At least two lines even when the first is long; at most eight even when all are short.
constexpr size_t MinSampleLines = 2, MaxSampleLines = 8;

// The order the lines are read in: the language sample first, longest line first, then the other
// lines in page order.
struct ReadingOrder {
    std::vector<size_t> lines;
    size_t sampleSize = 0;  // the first sampleSize of `lines`
};

ReadingOrder readingOrder(const std::vector<InkLine>& lines)
{
    // Lines long enough to tell a language by, longest first (in page order on a tie).
    std::vector<size_t> longest;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].glyphs >= MinSampleGlyphs)
            longest.push_back(i);
    std::stable_sort(longest.begin(), longest.end(),
                     [&](size_t a, size_t b) { return lines[a].glyphs > lines[b].glyphs; });

    ReadingOrder order;
    std::vector<char> inSample(lines.size(), 0);
    for (int glyphs = 0; order.sampleSize < longest.size() && order.sampleSize < MaxSampleLines &&
                         (glyphs < SampleGlyphs || order.sampleSize < MinSampleLines);
         ++order.sampleSize) {
        const size_t line = longest[order.sampleSize];
        glyphs += lines[line].glyphs;
        order.lines.push_back(line);
        inSample[line] = 1;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (!inSample[i])
            order.lines.push_back(i);
    return order;
}

// A line read better as CJK shows the page to be CJK when it has this many CJK characters at least.
constexpr int MinCjkLineCharacters = 2;

// What the sample tells of the page: the model of its language (none for the Dutch model), and
// whether it is a CJK page (half of its lines at least read better as CJK).
struct PageKind {
    const char* model = nullptr;
    bool cjk = false;
};

// Readings by the CJK models and unsure ones would only mislead the language detector.
PageKind samplePage(const std::vector<Reading>& readings, const ReadingOrder& order)
{
    std::string text;
    size_t cjkLines = 0;
    for (size_t k = 0; k < order.sampleSize; ++k) {
        const Reading& r = readings[order.lines[k]];
        if (!r.cjk && r.confidence >= MinConfidence)
            text += r.text + "\n";
        if (r.cjk && cjkCharacters(r.text) >= MinCjkLineCharacters)
            ++cjkLines;
    }
    return {modelFor(detectLanguage(text)), order.sampleSize > 0 && 2 * cjkLines >= order.sampleSize};
}

// ---- The work queue ----

// Hands the page's lines out to the workers in reading order. The sample lines come first, read with
// the Dutch model, and no other line is handed out until the last of them is read and has told the
// page's language: what every line is read with is then known before it is read, whatever the
// workers' timing, so the same picture always gives the same text. When the language has a model of
// its own, the sample lines are handed out again, to workers that have that model, and on a CJK page
// to any worker.
class LineQueue {
public:
    struct Job {
        enum Kind { Read, LoadModel, Stop } kind = Stop;
        size_t line = 0;
        const char* model = nullptr;  // LoadModel: the page's model
        bool inSample = false;        // Read: a sample line, read before the page's language is known
    };

    // Workers wait in next() until this is called, or fail() is.
    void start(ReadingOrder order, std::function<PageKind(const ReadingOrder&)> tellModel)
    {
        std::lock_guard guard(mutex_);
        order_ = std::move(order);
        tellModel_ = std::move(tellModel);
        sampleLeft_ = order_.sampleSize;
        decided_ = order_.sampleSize == 0;
        started_ = true;
        changed_.notify_all();
    }

    // Stops every worker at its next call to next().
    void fail()
    {
        std::lock_guard guard(mutex_);
        failed_ = true;
        changed_.notify_all();
    }

    // What a worker does next. `triedModel`: it has asked for the page's model since it was known;
    // `hasModel`: it has that model (installed), and so can read the lines read before again.
    Job next(bool triedModel, bool hasModel)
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

    // Records that a worker has read the line of `job`. The last sample line read tells the page's
    // model.
    void done(const Job& job)
    {
        std::lock_guard guard(mutex_);
        if (job.inSample && --sampleLeft_ == 0)
            decide(tellModel_(order_));
    }

private:
    void decide(PageKind kind)
    {
        model_ = kind.model;
        readAgain_ = kind.model || kind.cjk;
        decided_ = true;
        if (readAgain_)
            redo_.assign(order_.lines.begin(), order_.lines.begin() + std::ptrdiff_t(order_.sampleSize));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    ReadingOrder order_;
    std::function<PageKind(const ReadingOrder&)> tellModel_;
    size_t pos_ = 0, sampleLeft_ = 0;
    bool started_ = false, decided_ = false, failed_ = false;
    bool readAgain_ = false;  // the sample lines are read again
    const char* model_ = nullptr;
    std::vector<size_t> redo_;
};

// ---- Reading one line ----

// A line the Dutch model reads with less confidence than this may be CJK text it cannot read.
constexpr int CjkBelowConfidence = 75;
// A fair reading of this many Latin letters and digits ("12 feb 2024, 18:20") is no CJK line
// misread; asking the CJK models anyway would cost their loading on a page without CJK.
constexpr int MinLatinCharacters = 4, FairLatinConfidence = 50;
// On a CJK page (told by the sample), CJK comes first; a reading this sure stands alone.
constexpr int SureCjkConfidence = 80;
// After this many lines read better as CJK on a page not told CJK, the CJK models are worth loading
// in every worker.
constexpr int OwnCjkModelsAfter = 3;
// CJK text on a page is about as high as its other text (this share of the median line with this
// many pieces at least); specks and icon pieces are lower, and nothing below 8 pixels is read as CJK.
constexpr double CjkHeightShare = 0.7;
constexpr int MinCjkHeightLineGlyphs = 3;
constexpr int MinCjkHeight = 8;
// A lone speck is no CJK character: only lines of this many pieces at least, and at least four
// fifths as wide as high (one character is about square), are worth the CJK models' reading. Small
// characters side by side often touch: one piece this many times as wide as high is two of them.
constexpr int MinCjkGlyphs = 2;
constexpr int CjkWidthFifths = 4;
constexpr double FusedCjkWidth = 1.5;
// Latin words without descenders ("baz", "libfoo") stand lower than the CJK characters beside them:
// a line lower than this share of the page's typical line, which a Latin model reads surely
// (SureLatinConfidence) as this many Latin letters and digits at least, is Latin even on a CJK page.
constexpr double LowLineShare = 0.85;
constexpr int SureLatinConfidence = 85;
constexpr int MinLowLatinCharacters = 2;
// Each line is scaled so that its ink is about this high: small screen text is enlarged, large
// headings reduced (at most by half).
constexpr double LineInkHeight = 32;
constexpr double MinLineScale = 0.5, MaxLineScale = 4;
// A word of a CJK line with this many Latin letters and digits at least is read again as Latin.
constexpr int MinLatinWordCharacters = 2;
// A line of this many pieces at least, this many times as wide as high, holds a word or more.
constexpr int MinWordGlyphs = 3;
constexpr double WordWidth = 2;
// Small CJK characters are read more or less surely at sizes a little apart: an unsure reading is
// looked at again this much larger.
constexpr double SecondLookScale = 1.25;

// The height of the page's typical line: the median of the lines of a few pieces at least; none
// when there is no such line.
std::optional<int> typicalLineHeight(const std::vector<InkLine>& lines)
{
    std::vector<int> heights;
    for (const InkLine& line : lines)
        if (line.glyphs >= MinCjkHeightLineGlyphs)
            heights.push_back(line.box.h());
    if (heights.empty())
        return std::nullopt;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// The height below which a line of this page is too low to hold CJK characters.
double minCjkHeight(const std::vector<InkLine>& lines)
{
    const auto typical = typicalLineHeight(lines);
    return typical ? std::max<double>(MinCjkHeight, CjkHeightShare * *typical) : MinCjkHeight;
}

bool looksLatin(const Reading& r)
{
    return latinCharacters(r.text) >= MinLatinCharacters && r.confidence >= FairLatinConfidence;
}

// The lines of one page and their readings, shared by the workers; each line is read by one
// worker at a time.
class PageReader {
public:
    // Before the workers are handed any line. `lender` lends its CJK models to the workers that
    // have none until the page shows itself CJK: a few lines of a Latin page that look like CJK
    // misread then cost one loading of those models (about 90 MB), not one for every worker.
    void setLines(const LineFinder& finder, Worker& lender)
    {
        finder_ = &finder;
        lender_ = &lender;
        readings_.resize(finder.lines().size());
        cjkHeight_ = minCjkHeight(finder.lines());
        typicalHeight_ = typicalLineHeight(finder.lines());
    }

    const std::vector<Reading>& readings() const { return readings_; }

    // What the sample told of the page, before the lines read until then are handed out again.
    void setKind(const PageKind& kind)
    {
        cjkPage_ = kind.cjk;
        latinPage_ = kind.model != nullptr && !kind.cjk;
    }
    // Whether the sample showed the page to be Latin text of a known language.
    bool latinPage() const { return latinPage_; }

    // Reads line i with `latin` (the Dutch model or the page language's) and, when it looks like a
    // CJK line misread, with the CJK models; false, with `error`, when those cannot be loaded. The
    // reading's box holds the ink of the words it found.
    bool read(Worker& w, Engine& latin, size_t i, std::string& error)
    {
        // Read again now that the page is known to be CJK: a line read as CJK already, or too small
        // for CJK, would read the same.
        const Reading& before = readings_[i];
        if (before.confidence >= 0 && &latin == &w.latin && (before.cjk || !cjkShaped(finder_->lines()[i])))
            return true;
        const double scale = std::clamp(LineInkHeight / finder_->lines()[i].box.h(), MinLineScale, MaxLineScale);
        if (!readLine(w, latin, i, scale, error))
            return false;
        Reading& r = readings_[i];
        if (r.cjk)
            readLatinWords(w, i, r);
        r.box = finder_->inkWithin(i, r.words, r.scale);
        return true;
    }

private:
    bool readLine(Worker& w, Engine& latin, size_t i, double scale, std::string& error)
    {
        const InkLine& line = finder_->lines()[i];
        const bool shaped = cjkShaped(line);
        const QImage image = finder_->lineImage(i, scale);
        // On a page shown to be CJK, its lines are read with the CJK models first.
        if (shaped && cjkPage_)
            return readCjkFirst(w, latin, i, image, scale, readings_[i], error);
        Reading reading = readLatin(w, latin, image, holdsWords(line));
        if (line.fixedPitch)
            readAsCode(w, latin, image, reading);
        reading.scale = scale;
        if (reading.confidence >= CjkBelowConfidence || !shaped || looksLatin(reading)) {
            readings_[i] = std::move(reading);
            return true;
        }
        // A single piece may be two characters or a blot of texture: only a sure reading makes it CJK.
        const int cjkBar = line.glyphs < MinCjkGlyphs ? SureCjkConfidence : 0;
        return retryAsCjk(w, image, reading, cjkBar, readings_[i], error);
    }

    // Code and terminal text (a line set in a fixed pitch) is written in English words and identifiers,
    // whose underscores only the English model reads well ("system_u:object_r" is "system u:object r"
    // to the French one): its reading stands when clearly surer than `reading`, that of `latin` (by
    // SurerCode), or the same text with underscores where `reading` has spaces.
    static void readAsCode(Worker& w, Engine& latin, const QImage& image, Reading& reading)
    {
        Engine& code = w.pageEngine(CodeModel);
        if (&code == &latin || &code == &w.latin)
            return;
        Reading other = readLatin(w, code, image, true);
        if (other.confidence >= reading.confidence + SurerCode || holdsUnderscoresOf(other.text, reading.text))
            reading = std::move(other);
    }

    // The reading of `latin`, its ellipses told by the Dutch model: only that one tells an ellipsis
    // from three full stops.
    static Reading readLatin(Worker& w, Engine& latin, const QImage& image, bool words)
    {
        Reading r = latin.read(image, words);
        r.pageModel = &latin != &w.latin;
        if (r.pageModel && r.text.find("..") != std::string::npos)
            r.text = withEllipses(r.text, w.latin.read(image).text);
        return r;
    }

    // A line read by `latin` with a wider margin; the word boxes are those in `image`.
    static Reading readWithWiderMargin(Engine& latin, const QImage& image)
    {
        Reading r = latin.read(withWiderMargin(image));
        for (Box& b : r.words)
            b = {b.x0 - WiderMargin, b.y0 - WiderMargin, b.x1 - WiderMargin, b.y1 - WiderMargin};
        return r;
    }

    std::optional<Reading> readCjk(Worker& w, const QImage& image, std::string& error)
    {
        // A borrower's own flag is only ever written by its own thread; the lender's, under its mutex.
        // Once a few lines were read as CJK, each worker loads the CJK models of its own rather than
        // wait for the lender's: which instance reads a line does not change what it reads.
        const bool own = &w != lender_ && (w.cjkLoaded || cjkPage_ || cjkLines_ >= OwnCjkModelsAfter);
        Worker& reader = own ? w : *lender_;
        std::lock_guard guard(reader.cjkMutex);
        if (auto loaded = reader.loadCjk(); !loaded) {
            error = loaded.error();
            return std::nullopt;
        }
        Reading r = reader.cjk.read(image);
        r.text = closeHyphenSpaces(closeCjkSpaces(withFullWidthPunctuation(r.text)));
        r.cjk = true;
        return r;
    }

    // The CJK models read the Latin words of a CJK line poorly (l as t, "libfoo" as "tibfoo"): each
    // word of Latin letters and digits they found is read again alone by the Dutch model, whose
    // reading stands when it is sure and the same word with a few letters told better.
    void readLatinWords(Worker& w, size_t i, Reading& r)
    {
        std::optional<QImage> image;
        size_t from = 0;
        for (size_t k = 0; k < r.wordTexts.size() && k < r.words.size(); ++k) {
            // The CJK punctuation on either side of the word stays as the CJK models read it.
            const CjkEnds word = splitCjkEnds(r.wordTexts[k]);
            if ((cjkCharacters(word.core) > 0 && !holdsStrayCjk(word.core)) ||
                latinCharacters(word.core) < MinLatinWordCharacters)
                continue;
            const size_t at = r.text.find(r.wordTexts[k], from);
            if (at == std::string::npos)
                continue;
            from = at + r.wordTexts[k].size();
            if (!image)
                image = finder_->lineImage(i, r.scale);
            Reading latin = w.latin.read(wordAlone(*image, r.words[k]));
            latin.text = withoutEdgePunctuation(latin.text, !word.before.empty(), !word.after.empty());
            if (!isLatinRereading(latin, word.core))
                continue;
            r.text.replace(at + word.before.size(), word.core.size(), latin.text);
            from += latin.text.size() - word.core.size();
        }
    }

    // The CJK models read line i (`image`, at `scale`); when they are unsure, they look again a little
    // larger, and `latin` is asked: its reading stands when surer, unless the CJK models found CJK
    // characters where it found no more than a few Latin ones.
    bool readCjkFirst(Worker& w, Engine& latin, size_t i, const QImage& image, double scale, Reading& out,
                      std::string& error)
    {
        auto cjk = readCjk(w, image, error);
        if (!cjk)
            return false;
        cjk->scale = scale;
        if (cjk->confidence < SureCjkConfidence) {
            const double larger = scale * SecondLookScale;
            auto second = readCjk(w, finder_->lineImage(i, larger), error);
            if (!second)
                return false;
            second->scale = larger;
            if (second->confidence > cjk->confidence)
                cjk = std::move(second);
        }
        out = *cjk;
        if (cjk->confidence >= SureCjkConfidence && cjkCharacters(cjk->text) > 0)
            return true;
        // On a CJK page a short Latin reading of CJK characters is often the surer one ("AF" for 入手).
        Reading other = readWithWiderMargin(latin, image);
        other.scale = scale;
        if (isLowLatinLine(finder_->lines()[i], other)) {
            out = std::move(other);
            return true;
        }
        // A CJK reading without CJK characters ("tibfoo · dev") is a Latin line misread: it gives way to a
        // fair Latin reading.
        const bool cjkText = cjkCharacters(cjk->text) > 0 && !looksLatin(other);
        const bool latinLine = cjkCharacters(cjk->text) == 0 && looksLatin(other);
        if (latinLine || (!cjkText && other.confidence > cjk->confidence))
            out = std::move(other);
        return true;
    }

    // A line `latin` read unsurely, as it would a CJK line: the CJK models' reading stands when
    // they are surer, and at least `cjkBar` sure.
    bool retryAsCjk(Worker& w, const QImage& image, const Reading& latinReading, int cjkBar, Reading& out,
                    std::string& error)
    {
        out = latinReading;
        const auto cjk = readCjk(w, image, error);
        if (!cjk)
            return false;
        if (cjk->confidence > latinReading.confidence && cjk->confidence >= cjkBar) {
            out = *cjk;
            out.scale = latinReading.scale;
            if (cjkCharacters(cjk->text) >= MinCjkLineCharacters)
                ++cjkLines_;
        }
        return true;
    }

    // Whether `line`, read so by a Latin model, is a Latin word lower than the page's CJK text.
    bool isLowLatinLine(const InkLine& line, const Reading& latin) const
    {
        return typicalHeight_ && line.box.h() < LowLineShare * *typicalHeight_ &&
               latin.confidence >= SureLatinConfidence && latinCharacters(latin.text) >= MinLowLatinCharacters;
    }

    // Whether a line holds a word or more: a few pieces, side by side.
    static bool holdsWords(const InkLine& line)
    {
        return line.glyphs >= MinWordGlyphs && line.box.w() >= WordWidth * line.box.h();
    }

    // Whether a line is shaped like CJK text: a few pieces (or one piece as wide as two characters),
    // as high as the page's other text and about as wide as high at least.
    bool cjkShaped(const InkLine& line) const
    {
        return (line.glyphs >= MinCjkGlyphs || line.box.w() >= FusedCjkWidth * line.box.h()) &&
               line.box.h() >= cjkHeight_ && line.box.w() * 5 >= line.box.h() * CjkWidthFifths;
    }

    const LineFinder* finder_ = nullptr;
    Worker* lender_ = nullptr;
    std::vector<Reading> readings_;
    double cjkHeight_ = MinCjkHeight;
    std::optional<int> typicalHeight_;
    std::atomic<bool> cjkPage_{false};
    // Lines read better as CJK so far, by any worker: it only tells when the workers load the CJK
    // models of their own, never how a line is read.
    std::atomic<int> cjkLines_{0};
    std::atomic<bool> latinPage_{false};
};

// One worker's part: its Dutch engine loaded (while the lines are being found, on the first call),
// then the lines the queue hands it. On failure it stops the queue, with `error` when there is one.
void work(Worker& w, LineQueue& queue, PageReader& page, std::string& error)
{
    if (auto loaded = w.loadLatin(); !loaded) {
        error = loaded.error();
        // The others would wait for this worker's sample lines.
        queue.fail();
        return;
    }
    Engine* own = nullptr;  // the page language's model, once known and loaded (else the Dutch one)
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

// ---- Which readings stand ----

// The CJK models are less sure of what they read right.
constexpr int MinCjkConfidence = 45;
// A real one-character line (a digit, a letter) is read with at least this confidence.
constexpr int MinSingleCharConfidence = 80;

// A lone mark read from a speck of texture or a piece of an icon.
bool looksLikeNoise(const Reading& r)
{
    const int letters = letterLikeCharacters(r.text);
    // The languages' own models read specks of texture as two letters with fair confidence.
    return letters == 0 || ((letters == 1 || (letters == 2 && r.pageModel)) && r.confidence < MinSingleCharConfidence);
}

// Between two lines of text, the descenders of one and the accents of the next can make a line of
// their own, read as "T", "1" or "l". A reading of one or two characters wedged between two lines of
// text (of a few pieces each, reaching over it and at most this share of the page's typical line
// height away, above and below) is such a leftover; a label that short stands apart.
constexpr int MostLeftoverCharacters = 2;
constexpr double WedgedWithin = 0.5;

bool isLeftoverBetweenLines(const Reading& r, size_t i, const std::vector<InkLine>& lines,
                            std::optional<int> typicalHeight)
{
    if (!typicalHeight || letterLikeCharacters(r.text) > MostLeftoverCharacters)
        return false;
    const Box& b = lines[i].box;
    const double near = WedgedWithin * *typicalHeight;
    bool above = false, below = false;
    for (size_t j = 0; j < lines.size() && !(above && below); ++j) {
        const Box& o = lines[j].box;
        if (j == i || lines[j].glyphs < MinCjkHeightLineGlyphs || o.x0 > b.x0 || o.x1 < b.x1)
            continue;
        above = above || (o.y1 <= b.y0 + b.h() / 2 && b.y0 - o.y1 < near);
        below = below || (o.y0 >= b.y1 - b.h() / 2 && o.y0 - b.y1 < near);
    }
    return above && below;
}

// On a page of Latin text, the gaps between letters and pieces of rules read in the other polarity
// are often read as a CJK character or two ("エー", "『生1 ."): a reading with CJK characters stands
// there only when sure, and of this many at least, not counting the long vowel mark.
constexpr int MinCjkOnLatinPage = 2;

bool standsOnLatinPage(const Reading& r)
{
    const std::string mark = "ー";
    int characters = cjkCharacters(r.text);
    for (size_t at = r.text.find(mark); at != std::string::npos; at = r.text.find(mark, at + mark.size()))
        --characters;
    return cjkCharacters(r.text) == 0 || (r.confidence >= SureCjkConfidence && characters >= MinCjkOnLatinPage);
}

bool stands(const Reading& r)
{
    const bool sure = r.confidence >= (r.cjk ? MinCjkConfidence : MinConfidence) || looksLatin(r);
    return !isBlankText(r.text) && sure && !looksLikeNoise(r);
}

}  // namespace

Result<std::vector<TextLine>> recognizeLines(const QImage& picture, unsigned workerLimit)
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
    PageReader page;  // given its lines before the queue starts, which the workers wait for
    std::vector<std::string> errors(count);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < count; ++t)
        pool.emplace_back([&, t] { work(*workers[t], queue, page, errors[t]); });

    const LineFinder finder(picture);
    page.setLines(finder, *workers.front());
    queue.start(readingOrder(finder.lines()), [&](const ReadingOrder& order) {
        const PageKind kind = samplePage(page.readings(), order);
        page.setKind(kind);
        return kind;
    });
    for (auto& th : pool)
        th.join();
    for (const auto& e : errors)
        if (!e.empty())
            return Result<std::vector<TextLine>>::failure(e);

    std::vector<TextLine> out;
    const auto& lines = finder.lines();
    const auto typicalHeight = typicalLineHeight(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Reading& r = page.readings()[i];
        if (!stands(r) || (page.latinPage() && !standsOnLatinPage(r)) ||
            isLeftoverBetweenLines(r, i, lines, typicalHeight))
            continue;
        const Box& b = r.box.value_or(lines[i].box);
        const std::string text = r.cjk ? r.text : withLabelEllipsis(withShortcutKeys(r.text));
        out.push_back({text, Rect{double(b.x0), double(b.y0), double(b.w()), double(b.h())}});
    }
    return out;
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
