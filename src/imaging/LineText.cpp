/*
 * Inspects and tidies single lines of recognised text. Functions that judge characters by script
 * decode the UTF-8 with toCodePoints, work on whole code points against the ranges of isCjk, and
 * encode the result again with toUtf8. Those looking just for ASCII marks, such as
 * closeHyphenSpaces and withEllipses, walk the bytes directly, since no byte of a multi-byte UTF-8
 * sequence equals an ASCII character. Each function takes its text by const reference and returns
 * a new value, so no call depends on an earlier one.
 */
#include "imaging/LineText.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cctype>
#include <regex>
#include <vector>

namespace zanfo {

namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr char32_t FirstKana = 0x3040;  // below it, in the CJK ranges: CJK punctuation
constexpr char32_t EnDash = 0x2013, EmDash = 0x2014;
// CJK marks a speck, a rule or a frame edge is read as: 。 」 「 ー.
constexpr char32_t IdeographicFullStop = 0x3002, RightCornerBracket = 0x300D, LeftCornerBracket = 0x300C,
                   ProlongedSoundMark = 0x30FC;

bool isAsciiLetterOrDigit(char32_t c)
{
    // The range test must come first: std::isalnum is undefined for values that fit neither
    // unsigned char nor EOF.
    return c < 0x80 && std::isalnum(int(c));
}

bool isCharacter(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

std::u32string toCodePoints(const std::string& utf8)
{
    const QList<uint> ucs4 = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string toUtf8(const std::u32string& codePoints)
{
    // Works on a copy and replaces one for one, so the number of code points stays the same.
    std::u32string valid = codePoints;
    std::replace_if(
        valid.begin(), valid.end(), [](char32_t c) { return !isCharacter(c); }, Replacement);
    return QString::fromUcs4(valid.data(), qsizetype(valid.size())).toStdString();
}

bool isCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

int cjkCharacters(const std::string& text)
{
    int n = 0;
    for (char32_t c : toCodePoints(text))
        n += isCjk(c) && c >= FirstKana;
    return n;
}

int latinCharacters(const std::string& text)
{
    int n = 0;
    for (char32_t c : toCodePoints(text))
        n += isAsciiLetterOrDigit(c) || (c >= 0xC0 && c < 0x250);
    return n;
}

int letterLikeCharacters(const std::string& text)
{
    int n = 0;
    for (char32_t c : toCodePoints(text))
        if (isAsciiLetterOrDigit(c) || (c >= 0xC0 && c != EmDash && c != EnDash && c < 0x3000) ||
            (isCjk(c) && c != IdeographicFullStop && c != RightCornerBracket && c != LeftCornerBracket &&
             c != ProlongedSoundMark))
            ++n;
    return n;
}

std::string closeCjkSpaces(const std::string& text)
{
    const std::u32string in = toCodePoints(text);
    std::u32string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // Looks at the last character kept, not the last one read. Once one space of a run has
        // been kept, the others follow it unexamined.
        if (in[i] == U' ' && !out.empty() && isCjk(out.back())) {
            size_t j = i;
            while (j < in.size() && in[j] == U' ')
                ++j;
            // A run of spaces at the end of the text has no right-hand neighbour and stays.
            if (j < in.size() && isCjk(in[j])) {
                // The loop's own increment then lands on j, the CJK character after the run.
                i = j - 1;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return toUtf8(out);
}

std::string closeHyphenSpaces(const std::string& text)
{
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    // In "Pre- Depends" the space is at i = 4, between "e-" and "D", and goes. With two spaces
    // after the hyphen both stay, as neither has the hyphen on its left and a letter on its right.
    for (size_t i = 0; i < text.size(); ++i) {
        // "x- y": the space after a hyphen between two letters or digits. One before a hyphen stays: "ls -l".
        if (text[i] == ' ' && i > 1 && i + 1 < text.size() && text[i - 1] == '-' && alnum(text[i - 2]) &&
            alnum(text[i + 1]))
            continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string withFullWidthPunctuation(const std::string& text)
{
    // The full-width forms are the ASCII ones moved to the Halfwidth and Fullwidth Forms block.
    constexpr char32_t FullWidthOffset = 0xFEE0;
    const auto punctuation = [](char32_t c) { return c == U',' || c == U':' || c == U';' || c == U'!' || c == U'?'; };
    const std::u32string in = toCodePoints(text);
    std::u32string out;
    for (char32_t c : in) {
        // Looks back past the spaces already written, and drops them only if the mark is
        // converted. ":" (0x3A) becomes 0xFF1A, which itself passes the CJK test, so in "好?!" both
        // marks are widened.
        size_t before = out.size();
        while (before > 0 && out[before - 1] == U' ')
            --before;
        if (punctuation(c) && before > 0 && isCjk(out[before - 1]) && out[before - 1] >= FirstKana) {
            out.resize(before);
            out.push_back(c + FullWidthOffset);
            continue;
        }
        out.push_back(c);
    }
    return toUtf8(out);
}

std::string withEllipses(const std::string& text, const std::string& reference)
{
    const std::string ellipsis = "\u2026";
    size_t wanted = 0;
    for (size_t p = reference.find(ellipsis); p != std::string::npos; p = reference.find(ellipsis, p + 1))
        ++wanted;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 0;
        while (i + n < text.size() && text[i + n] == '.')
            ++n;
        // Runs are replaced from the left until the reference's count is used up: with one
        // ellipsis there, "a ... b .." gives "a… b ..". A single stop or a run of four or more is
        // copied whole.
        if (wanted > 0 && (n == 2 || n == 3)) {
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += ellipsis;
            --wanted;
        } else {
            out.append(text, i, std::max<size_t>(n, 1));
        }
        // n is 0 on a byte that is no full stop, so at least one byte is always consumed.
        i += std::max<size_t>(n, 1);
    }
    return out;
}

std::string withLabelEllipsis(const std::string& text)
{
    // At most this many words: a label, a menu item, a button.
    constexpr size_t MaxLabelWords = 5;
    const std::string dots = "...", ellipsis = "\u2026";
    std::string body;
    if (text.ends_with(dots))
        body = text.substr(0, text.size() - dots.size());
    else if (text.ends_with(ellipsis))
        body = text.substr(0, text.size() - ellipsis.size());
    else
        return text;
    // Takes one stray stop, so "Save as.…" and "Open...." end as "Save as…" and "Open…".
    if (body.ends_with('.'))
        body.pop_back();
    const std::u32string letters = toCodePoints(body);
    if (letters.empty())
        return text;
    const char32_t last = letters.back();
    // A space, digit or punctuation mark before the dots leaves the text as it was: "etc. ..." has
    // a space there.
    const bool afterLetter = last >= 0x80 ? !isCjk(last) : std::isalpha(int(last)) != 0;
    const auto words = size_t(std::count(letters.begin(), letters.end(), U' ')) + 1;
    if (!afterLetter || words > MaxLabelWords)
        return text;
    return body + ellipsis;
}

std::string withShortcutKeys(const std::string& text)
{
    // "Ctr" and at most one letter or digit like a small l, then "+", starting a word.
    static const std::regex misread(R"(\bCtr[il1I|]?\+)");
    return std::regex_replace(text, misread, "Ctrl+");
}

CjkEnds splitCjkEnds(const std::string& word)
{
    const std::u32string cps = toCodePoints(word);
    size_t first = 0, last = cps.size();
    while (first < last && isCjk(cps[first]))
        ++first;
    // Stops at first, so a word wholly of CJK characters goes into `before`, with the core and
    // `after` empty.
    while (last > first && isCjk(cps[last - 1]))
        --last;
    return {toUtf8(cps.substr(0, first)), toUtf8(cps.substr(first, last - first)), toUtf8(cps.substr(last))};
}

size_t editDistance(const std::string& a, const std::string& b)
{
    const std::u32string x = toCodePoints(a), y = toCodePoints(b);
    // One row of the table at a time: row[j] is the distance between the first i of x and the first j of y.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        // Keeps the previous row's value at j - 1, which row[j - 1] no longer holds once
        // overwritten. It prices a match or replacement: "Ctri" to "Ctrl" costs 1.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

bool isBlankText(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace zanfo
