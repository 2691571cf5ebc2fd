#include "imaging/Grouping.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace zanfo {

namespace {

// Bounds of "L continues the block whose last line is P", all strict, in units of the taller line.
constexpr double MaxGap = 0.75;     // L starts less than this far below P's bottom
constexpr double MaxOverlap = 0.5;  // and overlaps P by less than this
constexpr double MinRatio = 0.75;   // height(L) / height(P) strictly inside (MinRatio, MaxRatio)
constexpr double MaxRatio = 1.33;
constexpr double EdgeTolerance = 1.2;  // left edges, centres or right edges closer than this

// With the lines' looks, the unit is the larger font size, which unlike an ink-tight height does not
// depend on the letters ("once" stands half as high as "Hg"). Lines of one paragraph stand at most
// 0.78 of their size apart; rows of one block differ in size by at most 15 %, and in colour by less
// than grey text differs from dark text.
constexpr double MaxGapInSizes = 0.78;
constexpr double MaxSizeDifference = 0.15;
constexpr float MaxColourDifference = 100;  // summed over the channels
// Where both baselines are known, they stand at most this many sizes apart: a paragraph's lines 1.2
// to 1.7, the entries of a list up to 1.8. An entry of a menu, padded for the pointer, stands further
// from the next. The ink gap alone cannot tell: a line without descenders ends higher than one with.
// Lines that far apart join on one ground only: a highlighted entry of a sidebar (a few dozen levels
// off the sidebar's grey) stays apart from the next.
constexpr double MaxPitchInSizes = 1.8;
constexpr float MaxGroundDifferenceAtPitch = 30;
// A line with other text beside it on its row, nearer than this many sizes, is an entry of a menu (its
// shortcut) or a row of a table (its next cell): it joins only as close as a paragraph's lines stand.
constexpr double RowMateReach = 15;
// Flat backgrounds this far apart (summed over the channels) are different boxes: a coloured header
// cell and white ones are several hundred apart. A table's striped rows (white and light grey, about
// a hundred apart) and a page beside a faintly tinted panel (a few dozen) are not told apart this
// way: where the ring around a line touches the next row, its background reads as mixed.
constexpr float MinGroundDifference = 150;
// Bold stems are about half again as wide as regular ones, but measured on one line the widths of one
// paragraph's lines scatter by a third: weights differ only when one line is bold, the other not, and
// their strokes are this much apart.
constexpr double ClearlyBolder = 1.3;

bool aligned(const Rect& p, const Rect& l, double m)
{
    const double t = EdgeTolerance * m;
    return std::abs(l.minX() - p.minX()) < t || std::abs(l.midX() - p.midX()) < t || std::abs(l.maxX() - p.maxX()) < t;
}

bool alignedUnder(const Rect& p, const Rect& l, double m, double maxGap)
{
    const double gap = l.minY() - p.maxY();
    return gap < maxGap * m && gap > -MaxOverlap * m && aligned(p, l, m);
}

// L's baseline at most MaxPitchInSizes below P's, and L not over P.
bool alignedAtPitchUnder(const Rect& p, double pBaseline, const Rect& l, double lBaseline, double m)
{
    const double pitch = lBaseline - pBaseline;
    return pitch <= MaxPitchInSizes * m && l.minY() - p.maxY() > -MaxOverlap * m && aligned(p, l, m);
}

// The rectangles alone.
bool continuesByShape(const Rect& p, const Rect& l)
{
    // A zero-height P gives an infinite or undefined ratio, which fails the test.
    const double ratio = l.h / p.h;
    return ratio > MinRatio && ratio < MaxRatio && alignedUnder(p, l, std::max(p.h, l.h), MaxGap);
}

bool alike(const LineLook& a, const LineLook& b)
{
    float colour = 0;
    for (size_t c = 0; c < 3; ++c)
        colour += std::abs(a.colour[c] - b.colour[c]);
    const double m = std::max(a.size, b.size);
    const bool clearlyBolder = a.bold != b.bold && a.weight > 0 && b.weight > 0 &&
                               std::max(a.weight, b.weight) >= ClearlyBolder * std::min(a.weight, b.weight);
    return std::abs(a.size - b.size) <= MaxSizeDifference * m && !clearlyBolder && colour < MaxColourDifference;
}

// How far apart two flat grounds are, summed over the channels.
float groundsApart(const LineLook& a, const LineLook& b)
{
    float apart = 0;
    for (size_t c = 0; c < 3; ++c)
        apart += std::abs((*a.flatGround)[c] - (*b.flatGround)[c]);
    return apart;
}

// Lines on flat backgrounds of clearly different colours stand in different boxes: a table's header
// cell and the cells under it, a highlighted row and the next. On a photo or a texture the colour
// around each line tells nothing.
bool onDifferentGrounds(const LineLook& a, const LineLook& b)
{
    return a.flatGround && b.flatGround && groundsApart(a, b) >= MinGroundDifference;
}

// Both grounds flat and all but equal, or neither flat (a photo, a texture).
bool onOneGround(const LineLook& a, const LineLook& b)
{
    if (a.flatGround && b.flatGround)
        return groundsApart(a, b) <= MaxGroundDifferenceAtPitch;
    return !a.flatGround && !b.flatGround;
}

bool continues(const TextLine& p, const TextLine& l, const LineLook* pLook, const LineLook* lLook, bool besideOthers)
{
    if (pLook && lLook && onDifferentGrounds(*pLook, *lLook))
        return false;
    if (!pLook || !lLook || !(pLook->size > 0) || !(lLook->size > 0))
        return continuesByShape(p.rect, l.rect);
    if (!alike(*pLook, *lLook))
        return false;
    const double m = std::max(pLook->size, lLook->size);
    if (pLook->baseline && lLook->baseline && !besideOthers && onOneGround(*pLook, *lLook))
        return alignedAtPitchUnder(p.rect, *pLook->baseline, l.rect, *lLook->baseline, m);
    return alignedUnder(p.rect, l.rect, m, MaxGapInSizes);
}

// Whether other text stands beside the line on its row, within RowMateReach of its size (its height
// when the size is unknown).
std::vector<bool> besideOthers(const std::vector<TextLine>& lines, const std::vector<LineLook>& looks)
{
    std::vector<bool> beside(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Rect& a = lines[i].rect;
        const double size = looks.size() == lines.size() && looks[i].size > 0 ? looks[i].size : a.h;
        for (size_t j = 0; j < lines.size() && !beside[i]; ++j) {
            const Rect& b = lines[j].rect;
            const double overlap = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
            const double gap = std::max(b.minX() - a.maxX(), a.minX() - b.maxX());
            beside[i] = j != i && overlap >= 0.5 * std::min(a.h, b.h) && gap >= 0 && gap <= RowMateReach * size;
        }
    }
    return beside;
}

// Text wraps where the next word no longer fits: each line of a wrapped paragraph but its last reaches
// so near the paragraph's width that the next line's first word would not have fitted after it. The
// items of a list, the entries of a table of contents and rows of check boxes stop short of it.
constexpr double FullShare = 0.95;
constexpr double SamePitchShare = 0.03;

size_t codePoints(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The width the first word of `line` takes after a line it continues: its characters and a space,
// each as wide as the line's average character; one character for a text written without spaces.
double firstWordWidth(const TextLine& line)
{
    const std::string_view text = line.text;
    const size_t all = codePoints(text);
    if (all == 0)
        return 0;
    const size_t space = text.find(' ');
    const size_t word = space == std::string_view::npos ? 1 : codePoints(text.substr(0, space)) + 1;
    return line.rect.w * static_cast<double>(word) / static_cast<double>(all);
}

double characterPitch(const TextLine& line)
{
    const size_t all = codePoints(line.text);
    return all ? line.rect.w / static_cast<double>(all) : 0;
}

// Lines whose characters are equally wide on average, as those of a fixed-pitch face are: code and
// terminal output, whose lines end where their author ended them.
bool samePitch(const TextLine& a, const TextLine& b)
{
    const double pa = characterPitch(a), pb = characterPitch(b);
    return pa > 0 && pb > 0 && std::abs(pa - pb) < SamePitchShare * std::max(pa, pb);
}

// Whether every line of `block` but its last, followed by `next`, is full at the width the block takes
// with `next` in it. Lines without text, and lines of one pitch, tell nothing.
bool wrapsLikeAParagraph(const std::vector<TextLine>& lines, const std::vector<size_t>& block, size_t next)
{
    double width = lines[next].rect.w;
    for (const size_t i : block)
        width = std::max(width, lines[i].rect.w);
    for (size_t k = 0; k < block.size(); ++k) {
        const TextLine& line = lines[block[k]];
        const TextLine& following = lines[k + 1 < block.size() ? block[k + 1] : next];
        if (!line.text.empty() && !following.text.empty() && !samePitch(line, following) &&
            line.rect.w + firstWordWidth(following) < FullShare * width)
            return false;
    }
    return true;
}

// A line with a mark before it starts an item of its own when the block's first line had one too: the
// next check box of a list, the next bullet.
bool startsAnotherItem(const LineLook* first, const LineLook* line)
{
    return first && line && first->marked && line->marked;
}

// An entry of a list holds at most MostEntryWords words, and one at least, before the last, is narrower
// than EntryShortShare of the widest (readsAsList).
constexpr double EntryShortShare = 0.9;
constexpr size_t MostEntryWords = 8;

// Lines standing further apart than their letters are high: entries of a list, set apart, where the
// lines of a paragraph or a wrapped title stand about half as far.
bool spacedAsEntries(const TextBlock& block)
{
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const Rect &above = block.lines[i - 1].rect, &below = block.lines[i].rect;
        if (below.minY() - above.maxY() < std::max(above.h, below.h))
            return false;
    }
    return true;
}

}  // namespace

bool readsAsList(const TextBlock& block)
{
    if (block.lines.size() < 2)
        return false;
    const double width = blockBounds(block).w;
    const bool oneShort = std::any_of(block.lines.begin(), block.lines.end() - 1,
                                      [&](const TextLine& line) { return line.rect.w < EntryShortShare * width; });
    if (!oneShort && !spacedAsEntries(block))
        return false;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const QString text = QString::fromStdString(block.lines[i].text).trimmed();
        const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (first == text.end() || !(first->isUpper() || first->isDigit()))
            return false;
        if (size_t(text.simplified().count(u' ')) + 1 > MostEntryWords)
            return false;
        const bool last = i + 1 == block.lines.size();
        if (!last && (text.endsWith(u'-') || text.endsWith(u',') || text.endsWith(QChar(0x00AD))))
            return false;
    }
    return true;
}

bool setInFixedPitch(const TextBlock& block)
{
    return block.lines.size() > 1 &&
           std::all_of(block.lines.begin(), block.lines.end(), [](const TextLine& line) { return line.fixedPitch; });
}

std::vector<std::vector<size_t>> groupLineIndices(const std::vector<TextLine>& lines,
                                                  const std::vector<LineLook>& looks)
{
    auto look = [&](size_t i) { return looks.size() == lines.size() ? &looks[i] : nullptr; };
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lines[a].rect.minY() < lines[b].rect.minY(); });

    const std::vector<bool> beside = besideOthers(lines, looks);
    std::vector<std::vector<size_t>> blocks;
    for (const size_t index : order) {
        // The newest block is tried first, so a line that could continue two blocks joins the later.
        auto block = std::find_if(blocks.rbegin(), blocks.rend(), [&](const std::vector<size_t>& b) {
            return continues(lines[b.back()], lines[index], look(b.back()), look(index),
                             beside[b.back()] || beside[index]) &&
                   wrapsLikeAParagraph(lines, b, index) && !startsAnotherItem(look(b.front()), look(index));
        });
        if (block != blocks.rend())
            block->push_back(index);
        else
            blocks.push_back({index});
    }
    return blocks;
}

std::vector<TextBlock> groupLines(const std::vector<TextLine>& lines, const std::vector<LineLook>& looks)
{
    std::vector<TextBlock> blocks;
    for (const auto& indices : groupLineIndices(lines, looks)) {
        TextBlock block;
        block.lines.reserve(indices.size());
        for (const size_t i : indices)
            block.lines.push_back(lines[i]);
        block.lineByLine = readsAsList(block) || setInFixedPitch(block);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

double meanLineHeight(const TextBlock& block)
{
    if (block.lines.empty())
        return 0;
    double sum = 0;
    for (const auto& line : block.lines)
        sum += line.rect.h;
    return sum / static_cast<double>(block.lines.size());
}

Rect blockBounds(const TextBlock& block)
{
    if (block.lines.empty())
        return {};
    Rect bounds = block.lines.front().rect;
    for (size_t i = 1; i < block.lines.size(); ++i)
        bounds = bounds.united(block.lines[i].rect);
    return bounds;
}

}  // namespace zanfo
