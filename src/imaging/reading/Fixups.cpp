/*
 * Corrects recognised text in two ways: lists of text-only rules run in order over a string, and a
 * pass that looks at the ink of doubtful words in the line image. That pass takes a token for a
 * middle dot only when both its characters and its ink agree, and it relies on the text's tokens
 * matching the reading's words one to one. Edge trimming stands apart and looks at the string
 * alone.
 */
#include "imaging/reading/Fixups.h"

#include "imaging/LineText.h"

#include <algorithm>
#include <cctype>

namespace zanfo::reading {

namespace {

// A middle dot's ink is one round blob (no more than DotRoundness times as wide as high or as high as
// wide), lower than DotOfLine of the line's words. Ink is darker than InkLevel.
constexpr double DotRoundness = 2;
constexpr double DotOfLine = 0.3;
constexpr int InkLevel = 160;

bool isMiddleDot(const QImage& line, const Box& box, int lineHeight)
{
    // Starts inside out, so a box without ink ends with no positive width and is refused below.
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

std::vector<std::string> splitAtSpaces(const std::string& text)
{
    std::vector<std::string> tokens;
    for (size_t start = 0;;) {
        const size_t end = text.find(' ', start);
        // After the last space the length is huge and substr stops at the end of the text; two
        // spaces in a row give an empty token.
        tokens.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return tokens;
}

}  // namespace

const std::vector<Fixup>& cjkReadingFixups()
{
    static const std::vector<Fixup> fixups = {
        {"full-width punctuation after CJK characters", withFullWidthPunctuation},
        {"no spaces between CJK characters", closeCjkSpaces},
        {"no space after a hyphen in a Latin word", closeHyphenSpaces},
    };
    return fixups;
}

const std::vector<Fixup>& latinLineFixups()
{
    static const std::vector<Fixup> fixups = {
        {"the Control key of a shortcut", withShortcutKeys},
        {"the ellipsis ending a label", withLabelEllipsis},
    };
    return fixups;
}

std::string applyFixups(std::string text, const std::vector<Fixup>& fixups)
{
    for (const Fixup& fixup : fixups)
        text = fixup.apply(text);
    return text;
}

void placeMiddleDots(Reading& reading, const QImage& line)
{
    int lineHeight = 0;
    for (const Box& b : reading.words)
        lineHeight = std::max(lineHeight, b.h());
    std::vector<std::string> tokens = splitAtSpaces(reading.text);
    // Without one token per word, tokens[k] and words[k] could be different words, so the text is
    // left as read.
    if (tokens.size() != reading.wordTexts.size())
        return;
    bool changed = false;
    for (size_t k = 0; k < tokens.size(); ++k)
        if (mayBeMiddleDot(tokens[k]) && isMiddleDot(line, reading.words[k], lineHeight)) {
            tokens[k] = "\u00b7";
            changed = true;
        }
    if (!changed)
        return;
    std::string out = tokens.front();
    for (size_t k = 1; k < tokens.size(); ++k)
        out += " " + tokens[k];
    reading.text = out;
}

std::string withoutEdgePunctuation(std::string text, bool front, bool back)
{
    // The cast keeps bytes of multi-byte UTF-8 characters from reaching ispunct as negative
    // values, for which its behaviour is undefined.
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

}  // namespace zanfo::reading
