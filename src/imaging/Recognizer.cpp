#include "imaging/Recognizer.h"

#include "imaging/LineFinder.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <cctype>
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
// of languages reads every word once per language; English alone drops the accents. Lines it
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

struct Reading {
    std::string text;
    int confidence = -1;
    bool cjk = false;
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
    return letters == 0 || (letters == 1 && r.confidence < MinSingleCharConfidence);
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
    std::atomic<size_t> next{0};
    std::atomic<int> cjkLines{0};
    double cjkHeight = MinCjkHeight;
    auto work = [&](int t) {
        Worker& w = *workers[t];
        if (!w.loaded) {
            auto loaded = w.latin.load(LatinModel);
            if (!loaded) {
                errors[t] = loaded.error();
                return;
            }
            w.loaded = true;
        }
        linesFound.wait();
        const auto& lines = finder->lines();
        for (size_t i = next++; i < lines.size(); i = next++) {
            const InkLine& line = lines[i];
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
                    return;
                readings[i] = *cjk;
                if (cjk->confidence >= SureCjkConfidence && cjkCharacters(cjk->text) > 0)
                    continue;
                const Reading latin = w.latin.read(image);
                if (latin.confidence > cjk->confidence)
                    readings[i] = latin;
                continue;
            }
            readings[i] = w.latin.read(image);
            if (readings[i].confidence >= CjkBelowConfidence || !cjkShaped || looksLatin(readings[i]))
                continue;
            const auto cjk = readCjk();
            if (!cjk)
                return;
            if (cjk->confidence > readings[i].confidence) {
                readings[i] = *cjk;
                if (cjkCharacters(cjk->text) >= 2)
                    ++cjkLines;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t)
        pool.emplace_back(work, t);
    finder = std::make_unique<LineFinder>(picture);
    readings.resize(finder->lines().size());
    // CJK text on a page is about as high as its other text; specks and icon pieces are lower.
    std::vector<int> heights;
    for (const InkLine& line : finder->lines())
        if (line.glyphs >= 3)
            heights.push_back(line.box.h());
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        cjkHeight = std::max<double>(MinCjkHeight, CjkHeightShare * heights[heights.size() / 2]);
    }
    found.set_value();
    for (auto& th : pool)
        th.join();
    for (const auto& e : errors)
        if (!e.empty())
            return Result<std::vector<TextLine>>::failure(e);

    std::vector<TextLine> out;
    const auto& lines = finder->lines();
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
