#include "imaging/reading/PageContext.h"

#include "core/LanguageDetector.h"
#include "imaging/LineText.h"
#include "imaging/reading/Chooser.h"

#include <algorithm>

namespace zanfo::reading {

// The Dutch model's alphabet holds most accented letters of the seven Latin-script target languages
// (ä ö ü, á é í ó ú, à è ì ò ù, â ê î ô û, ë ï) and loads in a tenth of a second. The Latin script
// model adds ñ ç ã õ ß but takes over a second to load and reads no better; a list of languages reads
// every word once per language; English alone drops the accents. It reads a few lines first, which
// tell the page's language, whose own model then reads the page. Lines it cannot read are tried with
// the Japanese and simplified Chinese models together: Japanese alone misreads simplified characters,
// and Japanese first keeps the kana right.
const char* const LatinModel = "nld";
const char* const CjkModel = "jpn+chi_sim";
// Code and terminal text is read by the English model too.
const char* const CodeModel = "eng";

namespace {

// The page's language is told from its lines with the most pieces of ink, about this many pieces in
// all: enough for the detector, few enough that reading them again costs little.
constexpr int SampleGlyphs = 120;
// Lines with fewer pieces than this are words or labels, too short to tell a language by.
constexpr int MinSampleGlyphs = 6;
// At least two lines even when the first is long; at most eight even when all are short.
constexpr size_t MinSampleLines = 2, MaxSampleLines = 8;
// CJK text on a page is about as high as its other text (this share of the typical line); specks and
// icon pieces are lower, and nothing below MinCjkHeight pixels is read as CJK.
constexpr double CjkHeightShare = 0.7;
constexpr int MinCjkHeight = 8;

}  // namespace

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

LineOrder sampleFirst(const std::vector<InkLine>& lines)
{
    // Lines long enough to tell a language by, longest first (in page order on a tie).
    std::vector<size_t> longest;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].glyphs >= MinSampleGlyphs)
            longest.push_back(i);
    std::stable_sort(longest.begin(), longest.end(),
                     [&](size_t a, size_t b) { return lines[a].glyphs > lines[b].glyphs; });

    LineOrder order;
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

// Readings by the CJK models and unsure ones would only mislead the language detector.
PageKind samplePage(const std::vector<Reading>& readings, const LineOrder& order)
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

std::optional<int> typicalLineHeight(const std::vector<InkLine>& lines)
{
    std::vector<int> heights;
    for (const InkLine& line : lines)
        if (line.glyphs >= MinTypicalLineGlyphs)
            heights.push_back(line.box.h());
    if (heights.empty())
        return std::nullopt;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

double minCjkHeight(const std::vector<InkLine>& lines)
{
    const auto typical = typicalLineHeight(lines);
    return typical ? std::max<double>(MinCjkHeight, CjkHeightShare * *typical) : MinCjkHeight;
}

}  // namespace zanfo::reading
