#include "imaging/reading/Chooser.h"

#include "imaging/LineText.h"
#include "imaging/reading/PageContext.h"

#include <algorithm>
#include <cctype>

namespace zanfo::reading {

namespace {

// The CJK models are less sure of what they read right.
constexpr int MinCjkConfidence = 45;
// A real one-character line (a digit, a letter) is read with at least this confidence.
constexpr int MinSingleCharConfidence = 80;
// A fair reading of this many Latin letters and digits is no CJK line misread.
constexpr int MinLatinCharacters = 4, FairLatinConfidence = 50;
// A Latin rereading of a word differs from the CJK models' in at most 1/LatinWordDifference of its
// characters: the same word, a few letters told better (a word box that took in its neighbours
// reads longer).
constexpr int LatinWordDifference = 3;
// Latin words without descenders ("baz", "libfoo") stand lower than the CJK characters beside them:
// a line lower than this share of the page's typical line, which a Latin model reads surely
// (SureLatinConfidence) as this many Latin letters and digits at least, is Latin even on a CJK page.
constexpr double LowLineShare = 0.85;
constexpr int SureLatinConfidence = 85;
constexpr int MinLowLatinCharacters = 2;
// The English model's reading of code stands when this much surer.
constexpr int SurerCode = 10;
// Code read with underscores differs from the reading with spaces in at most one character in
// UnderscoreReadingDifference.
constexpr size_t UnderscoreReadingDifference = 10;
// Between two lines of text, the descenders of one and the accents of the next can make a line of
// their own, read as "T", "1" or "l". A reading of one or two characters wedged between two lines
// of text (of a few pieces each, reaching over it and at most WedgedWithin of the page's typical line
// height away, above and below) is such a leftover; a label that short stands apart.
constexpr int MostLeftoverCharacters = 2;
constexpr double WedgedWithin = 0.5;
// On a page of Latin text, the gaps between letters and pieces of rules read in the other polarity
// are often read as a CJK character or two ("エー", "『生1 ."): a reading with CJK characters stands
// there only when sure, and of this many at least, not counting the long vowel mark.
constexpr int MinCjkOnLatinPage = 2;

// A lone mark read from a speck of texture or a piece of an icon.
bool looksLikeNoise(const Reading& r)
{
    const int letters = letterLikeCharacters(r.text);
    // The languages' own models read specks of texture as two letters with fair confidence.
    return letters == 0 || ((letters == 1 || (letters == 2 && r.pageModel)) && r.confidence < MinSingleCharConfidence);
}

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
        if (j == i || lines[j].glyphs < MinTypicalLineGlyphs || o.x0 > b.x0 || o.x1 < b.x1)
            continue;
        above = above || (o.y1 <= b.y0 + b.h() / 2 && b.y0 - o.y1 < near);
        below = below || (o.y0 >= b.y1 - b.h() / 2 && o.y0 - b.y1 < near);
    }
    return above && below;
}

bool standsOnLatinPage(const Reading& r)
{
    const std::string mark = "ー";
    int characters = cjkCharacters(r.text);
    for (size_t at = r.text.find(mark); at != std::string::npos; at = r.text.find(mark, at + mark.size()))
        --characters;
    return cjkCharacters(r.text) == 0 || (r.confidence >= SureCjkConfidence && characters >= MinCjkOnLatinPage);
}

// Whether `line`, read so by a Latin model, is a Latin word lower than the page's CJK text.
bool isLowLatinLine(const LineFacts& facts, const Reading& latin)
{
    return facts.typicalHeight && facts.line.box.h() < LowLineShare * *facts.typicalHeight &&
           latin.confidence >= SureLatinConfidence && latinCharacters(latin.text) >= MinLowLatinCharacters;
}

}  // namespace

bool looksLatin(const Reading& r)
{
    return latinCharacters(r.text) >= MinLatinCharacters && r.confidence >= FairLatinConfidence;
}

bool isLatinRereading(const Reading& latin, const std::string& token)
{
    const size_t length = toCodePoints(token).size();
    return latin.confidence >= MinConfidence && latin.text.find(' ') == std::string::npos &&
           toCodePoints(latin.text).size() == length &&
           editDistance(latin.text, token) * LatinWordDifference <= std::max<size_t>(length, LatinWordDifference);
}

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

bool holdsUnderscoresOf(const std::string& code, const std::string& text)
{
    if (std::count(code.begin(), code.end(), '_') <= std::count(text.begin(), text.end(), '_'))
        return false;
    std::string spaced = code;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return editDistance(spaced, text) * UnderscoreReadingDifference <= toCodePoints(text).size();
}

bool codeReadingStands(const Reading& code, const Reading& reading)
{
    return code.confidence >= reading.confidence + SurerCode || holdsUnderscoresOf(code.text, reading.text);
}

bool codeStands(const LineFacts&, const Reading& reading, const Reading& kept)
{
    return codeReadingStands(reading, kept);
}

bool cjkStandsOverLatin(const LineFacts& facts, const Reading& reading, const Reading& kept)
{
    const int bar = facts.line.glyphs < MinCjkGlyphs ? SureCjkConfidence : 0;
    return reading.confidence > kept.confidence && reading.confidence >= bar;
}

bool surer(const LineFacts&, const Reading& reading, const Reading& kept)
{
    return reading.confidence > kept.confidence;
}

bool latinStandsOverCjk(const LineFacts& facts, const Reading& reading, const Reading& kept)
{
    if (isLowLatinLine(facts, reading))
        return true;
    // A short Latin reading of CJK characters is often the surer one ("AF" for 入手): it does not
    // stand where the CJK models found CJK characters and it reads as no Latin words. A CJK reading
    // without CJK characters ("tibfoo · dev") is a Latin line misread.
    const bool cjkText = cjkCharacters(kept.text) > 0 && !looksLatin(reading);
    const bool latinLine = cjkCharacters(kept.text) == 0 && looksLatin(reading);
    return latinLine || (!cjkText && reading.confidence > kept.confidence);
}

std::optional<std::string> whyDropped(const Reading& r, size_t i, const std::vector<InkLine>& lines,
                                      std::optional<int> typicalHeight, bool latinPage)
{
    if (isBlankText(r.text))
        return "nothing read";
    if (r.confidence < (r.cjk ? MinCjkConfidence : MinConfidence) && !looksLatin(r))
        return "unsure";
    if (looksLikeNoise(r))
        return "a lone mark: a speck or a piece of an icon";
    if (latinPage && !standsOnLatinPage(r))
        return "unsure CJK on a Latin page";
    if (isLeftoverBetweenLines(r, i, lines, typicalHeight))
        return "a leftover between two lines";
    return std::nullopt;
}

}  // namespace zanfo::reading
