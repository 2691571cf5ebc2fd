#include "imaging/Recognizer.h"

#include "core/LanguageDetector.h"
#include "imaging/LineFinder.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zanfo {

namespace {

// The Dutch model's alphabet holds most accented letters of the seven Latin-script target
// languages (ä ö ü, á é í ó ú, à è ì ò ù, â ê î ô û, ë ï) and loads in a tenth of a second. The
// Latin script model adds ñ ç ã õ ß but takes over a second to load and reads no better; a list
// of languages reads every word once per language; English alone drops the accents. It reads a
// few lines first, which tell the page's language, whose own model then reads the page. Lines it
// cannot read are tried with the Japanese and simplified Chinese models together: Japanese alone
// misreads simplified characters, and Japanese first keeps the kana right.
constexpr const char* LatinModel = "nld";
constexpr const char* CjkModel = "jpn+chi_sim";
constexpr int CjkBelowConfidence = 75;
constexpr int MinCjkHeight = 8;
constexpr double CjkHeightShare = 0.7;
constexpr int MinLatinCharacters = 4, FairLatinConfidence = 50;
// After this many lines read better as CJK, CJK comes first; a reading this sure stands alone.
constexpr int CjkPageLines = 3;
constexpr int SureCjkConfidence = 80;
// Lines read with less confidence are specks of texture, icons and the like.
constexpr int MinConfidence = 60;
// The CJK models are less sure of what they read right.
constexpr int MinCjkConfidence = 45;
constexpr int MinSingleCharConfidence = 80;
// Each line is scaled so that its ink is about this high: small screen text is enlarged, large
// headings reduced (at most by half).
constexpr double LineInkHeight = 32;
constexpr double MinLineScale = 0.5, MaxLineScale = 4;
// Lines are read by two threads, each with its own engines.
constexpr int Threads = 2;
// The page's language is told from its lines with the most pieces of ink, about this many pieces
// in all: enough for the detector, few enough that reading them again costs little.
constexpr int SampleGlyphs = 120, MinSampleGlyphs = 6;
constexpr size_t MinSampleLines = 2, MaxSampleLines = 8;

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
    bool pageModel = false;  // read by the page language's own model
};

// One Tesseract instance for one language setting. Not thread-safe: each worker owns its own.
class Engine {
public:
    Result<bool> load(const std::string& languages)
    {
        api_ = std::make_unique<tesseract::TessBaseAPI>();
        if (api_->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            api_.reset();
            return Result<bool>::failure("the text recogniser could not load its language data (" + languages + ")");
        }
        api_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        api_->SetVariable("debug_file", "/dev/null");
        return true;
    }

    Reading read(const QImage& line)
    {
        api_->SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
        api_->SetSourceResolution(300);
        Reading r;
        if (api_->Recognize(nullptr) != 0)
            return r;
        std::unique_ptr<char[]> text(api_->GetUTF8Text());
        r.text = text ? text.get() : "";
        while (!r.text.empty() && (r.text.back() == '\n' || r.text.back() == '\r'))
            r.text.pop_back();
        r.confidence = api_->MeanTextConf();
        return r;
    }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

struct Worker {
    Engine latin, cjk;
    bool loaded = false, cjkLoaded = false;
    std::map<std::string, Engine> models;  // the page languages' own models, loaded when first needed
};

// Code points of the scripts written without spaces between words.
bool isCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::u32string decode(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < s.size(); ++k)
            v = (v << 6) | (s[i + k] & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

std::string encode(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int cjkCharacters(const std::string& text)
{
    int n = 0;
    for (char32_t c : decode(text))
        n += isCjk(c) && c >= 0x3040;  // kana and ideographs, not CJK punctuation
    return n;
}

// A fair reading of several Latin letters and digits ("12 feb 2024, 18:20") is no CJK line
// misread; asking the CJK models anyway would cost their loading on a page without CJK.
bool looksLatin(const Reading& r)
{
    int alnum = 0;
    for (char32_t c : decode(r.text))
        alnum += (c < 0x80 && std::isalnum(int(c))) || (c >= 0xC0 && c < 0x250);
    return alnum >= MinLatinCharacters && r.confidence >= FairLatinConfidence;
}

// The CJK models put a space between every two characters; the text has none.
std::string closeCjkSpaces(const std::string& text)
{
    const std::u32string in = decode(text);
    std::u32string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == U' ' && !out.empty() && isCjk(out.back())) {
            size_t j = i;
            while (j < in.size() && in[j] == U' ')
                ++j;
            if (j < in.size() && isCjk(in[j])) {
                i = j - 1;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return encode(out);
}

// `text` with its runs of two or three full stops made ellipses, as many as `dutch` (the same line
// read by the Dutch model) has.
std::string withEllipses(const std::string& text, const std::string& dutch)
{
    const std::string ellipsis = "\u2026";
    size_t wanted = 0;
    for (size_t p = dutch.find(ellipsis); p != std::string::npos; p = dutch.find(ellipsis, p + 1))
        ++wanted;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        while (i + n < text.size() && text[i + n] == '.')
            ++n;
        if (wanted > 0 && (n == 2 || n == 3)) {
            // "nombre …" and "nombre..." are both "nombre…".
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += ellipsis;
            --wanted;
        } else {
            out.append(text, i, std::max<size_t>(n, 1));
        }
        i += std::max<size_t>(n, 1);
    }
    return out;
}

bool isBlank(const std::string& s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

// A lone mark read from a speck of texture or a piece of an icon; a real one-character line (a
// digit, a letter) is read with high confidence.
bool looksLikeNoise(const Reading& r)
{
    int letters = 0;
    for (char32_t c : decode(r.text))
        if ((c < 0x80 && std::isalnum(int(c))) || (c >= 0xC0 && c != 0x2014 && c != 0x2013 && c < 0x3000) ||
            (isCjk(c) && c != 0x3002 && c != 0x300D && c != 0x300C && c != 0x30FC))
            ++letters;
    // The languages' own models read specks of texture as two letters with fair confidence.
    return letters == 0 || ((letters == 1 || (letters == 2 && r.pageModel)) && r.confidence < MinSingleCharConfidence);
}

// Loaded once, on first use, and reused by every later call; one call at a time.
std::mutex recognizerMutex;
std::vector<std::unique_ptr<Worker>> workers;

} // namespace

Result<std::vector<TextLine>> recognizeLines(const QImage& picture)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return Result<std::vector<TextLine>>::failure("the picture is empty or could not be read");

    std::lock_guard lock(recognizerMutex);
    while (workers.size() < Threads)
        workers.push_back(std::make_unique<Worker>());

    // The workers load their engines (on the first call) while the lines are being found.
    std::promise<void> found;
    const std::shared_future<void> linesFound = found.get_future().share();
    std::unique_ptr<LineFinder> finder;
    std::vector<Reading> readings;
    std::vector<std::string> errors(Threads);
    std::atomic<int> cjkLines{0};
    double cjkHeight = MinCjkHeight;

    // Reads line i with `latin` and, when it looks like a CJK line misread, with the CJK models.
    auto readLine = [&](int t, Engine& latin, size_t i) -> bool {
        Worker& w = *workers[t];
        const InkLine& line = finder->lines()[i];
        const double scale = std::clamp(LineInkHeight / line.box.h(), MinLineScale, MaxLineScale);
        const QImage image = finder->lineImage(i, scale);
        // A lone speck is no CJK character: only lines of several pieces, about as wide as
        // high at least, are worth the second reading (and loading its models).
        const bool cjkShaped = line.glyphs >= 2 && line.box.h() >= cjkHeight && line.box.w() * 5 >= line.box.h() * 4;
        auto readCjk = [&]() -> std::optional<Reading> {
            if (!w.cjkLoaded) {
                auto loaded = w.cjk.load(CjkModel);
                if (!loaded) {
                    errors[t] = loaded.error();
                    return std::nullopt;
                }
                w.cjkLoaded = true;
            }
            Reading r = w.cjk.read(image);
            r.text = closeCjkSpaces(r.text);
            r.cjk = true;
            return r;
        };
        // On a page already shown to be CJK, its lines are read with the CJK models first, and
        // the Latin model is asked only when they are unsure.
        if (cjkShaped && cjkLines >= CjkPageLines) {
            const auto cjk = readCjk();
            if (!cjk)
                return false;
            readings[i] = *cjk;
            if (cjk->confidence >= SureCjkConfidence && cjkCharacters(cjk->text) > 0)
                return true;
            const Reading other = latin.read(image);
            if (other.confidence > cjk->confidence)
                readings[i] = other;
            return true;
        }
        readings[i] = latin.read(image);
        readings[i].pageModel = &latin != &w.latin;
        // Only the Dutch model tells an ellipsis from three full stops.
        if (&latin != &w.latin && readings[i].text.find("..") != std::string::npos)
            readings[i].text = withEllipses(readings[i].text, w.latin.read(image).text);
        if (readings[i].confidence >= CjkBelowConfidence || !cjkShaped || looksLatin(readings[i]))
            return true;
        const auto cjk = readCjk();
        if (!cjk)
            return false;
        if (cjk->confidence > readings[i].confidence) {
            readings[i] = *cjk;
            if (cjkCharacters(cjk->text) >= 2)
                ++cjkLines;
        }
        return true;
    };

    // The page's longest lines (the sample) are read first, with the Dutch model, and tell its
    // language. Until then a worker with no sample line left reads on with the Dutch model: those
    // readings stand when the language has no model of its own, else they are read again with it.
    std::vector<size_t> order;  // the sample, then the other lines
    size_t sampleSize = 0;
    std::mutex queueMutex;
    std::condition_variable changed;
    size_t pos = 0, sampleLeft = 0;
    bool decided = false, failed = false;
    const char* model = nullptr;
    std::vector<char> readByDutch;
    std::vector<size_t> redo;
    auto fail = [&](int t, const std::string& error) {
        std::lock_guard guard(queueMutex);
        if (!error.empty())
            errors[t] = error;
        failed = true;
        changed.notify_all();
    };
    auto work = [&](int t) {
        Worker& w = *workers[t];
        if (!w.loaded) {
            auto loaded = w.latin.load(LatinModel);
            if (!loaded) {
                // The others would wait for this worker's sample lines.
                fail(t, loaded.error());
                return;
            }
            w.loaded = true;
        }
        linesFound.wait();
        Engine* own = nullptr;  // the page language's model, once known and loaded
        std::unique_lock guard(queueMutex);
        for (;;) {
            if (failed)
                return;
            if (decided && model && !own) {
                guard.unlock();
                auto [it, added] = w.models.try_emplace(model);
                // Without the language's data (not installed) the Dutch model reads on.
                own = &it->second;
                if (added && !it->second.load(model)) {
                    w.models.erase(it);
                    own = &w.latin;
                }
                guard.lock();
                continue;
            }
            size_t i;
            if (own && own != &w.latin && !redo.empty()) {
                i = redo.back();
                redo.pop_back();
            } else if (pos < order.size()) {
                i = order[pos++];
            } else if (!decided) {
                changed.wait(guard);
                continue;
            } else {
                return;
            }
            Engine& engine = own ? *own : w.latin;
            const bool speculative = !decided;
            const bool inSample = !decided && std::find(order.begin(), order.begin() + sampleSize, i) != order.begin() + sampleSize;
            guard.unlock();
            if (!readLine(t, engine, i)) {
                fail(t, "");
                return;
            }
            guard.lock();
            // All of them, also those the CJK models read: what stands does not depend on timing.
            if (speculative) {
                if (decided && model)
                    redo.push_back(i);
                else
                    readByDutch[i] = 1;
            }
            if (inSample && --sampleLeft == 0) {
                std::string text;
                for (size_t k = 0; k < sampleSize; ++k) {
                    const Reading& r = readings[order[k]];
                    if (!r.cjk && r.confidence >= MinConfidence)
                        text += r.text + "\n";
                }
                model = modelFor(detectLanguage(text));
                decided = true;
                if (model)
                    for (size_t j = 0; j < readByDutch.size(); ++j)
                        if (readByDutch[j])
                            redo.push_back(j);
                changed.notify_all();
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t)
        pool.emplace_back(work, t);
    finder = std::make_unique<LineFinder>(picture);
    const auto& lines = finder->lines();
    readings.resize(lines.size());
    readByDutch.resize(lines.size());
    // CJK text on a page is about as high as its other text; specks and icon pieces are lower.
    std::vector<int> heights;
    for (const InkLine& line : lines)
        if (line.glyphs >= 3)
            heights.push_back(line.box.h());
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        cjkHeight = std::max<double>(MinCjkHeight, CjkHeightShare * heights[heights.size() / 2]);
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].glyphs >= MinSampleGlyphs)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lines[a].glyphs > lines[b].glyphs; });
    for (int glyphs = 0; sampleSize < order.size() && sampleSize < MaxSampleLines &&
                         (glyphs < SampleGlyphs || sampleSize < MinSampleLines);
         ++sampleSize)
        glyphs += lines[order[sampleSize]].glyphs;
    order.resize(sampleSize);
    std::vector<char> inOrder(lines.size(), 0);
    for (size_t i : order)
        inOrder[i] = 1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!inOrder[i])
            order.push_back(i);
    sampleLeft = sampleSize;
    decided = sampleSize == 0;
    found.set_value();
    for (auto& th : pool)
        th.join();
    for (const auto& e : errors)
        if (!e.empty())
            return Result<std::vector<TextLine>>::failure(e);

    std::vector<TextLine> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Reading& r = readings[i];
        if (isBlank(r.text) || (r.confidence < (r.cjk ? MinCjkConfidence : MinConfidence) && !looksLatin(r)) || looksLikeNoise(r))
            continue;
        const Box& b = lines[i].box;
        out.push_back({r.text, Rect{double(b.x0), double(b.y0), double(b.w()), double(b.h())}});
    }
    return out;
}

}  // namespace zanfo
