#include "imaging/reading/Classify.h"

#include <algorithm>
#include <cstdlib>

namespace zanfo::reading {

Kind kindOf(const Component& c, const ComponentParams& p)
{
    const int w = c.box.w(), h = c.box.h(), big = std::max(w, h), small = std::min(w, h);
    const double fill = double(c.area) / (double(w) * h);
    if (c.contrast < p.minPeakLevels)
        return Kind::Faint;
    const bool rule = big > p.ruleLengthPx && small * p.ruleAspect < big;
    const bool outline = fill < p.outlineFill && big > p.outlineSizePx;
    if (rule || outline || h > p.maxGlyphHeightPx)
        return Kind::Clutter;
    if (fill > p.iconFill && small >= p.minIconSidePx && small * p.maxIconAspect > big)
        return Kind::Icon;
    return Kind::Glyph;
}

bool isWeak(const Component& c, const ComponentParams& p)
{
    return c.contrast <= p.weakLevels;
}

namespace {

// The mean grey of a piece's core: its pixels at least half as strong as its strongest.
int coreGrey(const InkMap& ink, const std::vector<int32_t>& label, size_t k, const Component& c)
{
    long sum = 0, count = 0;
    for (int y = c.box.y0; y < c.box.y1; ++y)
        for (int x = c.box.x0; x < c.box.x1; ++x) {
            const size_t i = size_t(y) * ink.width + x;
            if (label[i] == int(k) && 2 * ink.strength[i] >= c.contrast) {
                sum += ink.grey[i];
                ++count;
            }
        }
    return count > 0 ? int(sum / count) : -1;
}

// The pixels of `box` that are not of piece k but lie between pixels of it both along their row and
// along their column: the holes of the piece.
int holes(int width, const std::vector<int32_t>& label, size_t k, const Box& box)
{
    const int w = box.w(), h = box.h();
    auto ours = [&](int x, int y) { return label[size_t(box.y0 + y) * width + box.x0 + x] == int(k); };
    std::vector<int> rowFirst(size_t(h), w), rowLast(size_t(h), -1), columnFirst(size_t(w), h),
        columnLast(size_t(w), -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ours(x, y)) {
                rowFirst[y] = std::min(rowFirst[y], x);
                rowLast[y] = x;
                columnFirst[x] = std::min(columnFirst[x], y);
                columnLast[x] = y;
            }
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            count +=
                !ours(x, y) && x > rowFirst[y] && x < rowLast[y] && y > columnFirst[x] && y < columnLast[x] ? 1 : 0;
    return count;
}

}  // namespace

bool isGapBetweenPlates(const InkMap& ink, const std::vector<int32_t>& label, size_t k, const Component& c,
                        const ComponentParams& p)
{
    const Box& b = c.box;
    if (std::max(b.w(), b.h()) < p.minGapLengthPx)
        return false;
    const int grey = coreGrey(ink, label, k, c);
    if (grey < 0)
        return false;
    const int tolerance = std::max(p.gapGreyLevels, c.contrast / 4);
    auto background = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= ink.width || y >= ink.height)
            return false;
        const size_t i = size_t(y) * ink.width + x;
        return ink.strength[i] < p.minInkLevels && std::abs(ink.grey[i] - grey) <= tolerance;
    };
    // Whether background of the piece's grey goes on past one end, at the first pixel past it
    // (`first`) and `reach` pixels on (by `step`), along gapSideShare of that end at least. A
    // plate's rim can be of its own grey, too faint to be ink, for a few pixels: the page seen through
    // a gap goes on further.
    const int reach = std::clamp(std::min(b.w(), b.h()), 2, p.gapReachPx);
    auto goesOn = [&](int from, int to, bool rows, int first, int step) {
        const int last = first + step * (reach - 1);
        int same = 0;
        for (int t = from; t < to; ++t)
            same += (rows ? background(t, first) && background(t, last) : background(first, t) && background(last, t))
                        ? 1
                        : 0;
        return same >= p.gapSideShare * (to - from);
    };
    // The page goes on past both ends of a gap: above and below the white between two buttons side
    // by side, left and right of a sliver of white between two rows. Few glyphs pass this, so the
    // holes are counted last.
    const bool pageAround = (goesOn(b.x0, b.x1, true, b.y0 - 1, -1) && goesOn(b.x0, b.x1, true, b.y1, 1)) ||
                            (goesOn(b.y0, b.y1, false, b.x0 - 1, -1) && goesOn(b.y0, b.y1, false, b.x1, 1));
    // A gap has no holes; a plate holding text has (its text).
    return pageAround && holes(ink.width, label, k, b) <= p.gapHoleShare * c.area;
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Glyph:
        return "glyph";
    case Kind::Faint:
        return "faint: no pixel stands out enough";
    case Kind::Clutter:
        return "clutter: a rule, a frame, a tangle or too tall";
    case Kind::Icon:
        return "icon: a solid square shape";
    case Kind::Gap:
        return "gap: the page between two plates, going on past its ends";
    }
    return "";
}

bool isSquareFrame(const Glyphs& glyphs, int c, const ComponentParams& p)
{
    const Box& b = glyphs.glyphs[size_t(c)].box;
    const int side = std::max(b.w(), b.h());
    if (std::min(b.w(), b.h()) < p.minCheckBoxSidePx || std::abs(b.w() - b.h()) > p.checkBoxSquareness * side)
        return false;
    auto ours = [&](int x, int y) { return glyphs.label[size_t(y) * glyphs.width + x] == c; };
    // Inked on the edge row or column or the next one, along all but the corners.
    auto sideInked = [&](int from, int to, auto inkedAt) {
        int hits = 0;
        for (int t = from; t < to; ++t)
            hits += inkedAt(t) ? 1 : 0;
        return to > from && hits >= p.checkBoxSideInked * (to - from);
    };
    const int cx = b.w() / p.checkBoxCornerFraction, cy = b.h() / p.checkBoxCornerFraction;
    return sideInked(b.x0 + cx, b.x1 - cx, [&](int x) { return ours(x, b.y0) || ours(x, b.y0 + 1); }) &&
           sideInked(b.x0 + cx, b.x1 - cx, [&](int x) { return ours(x, b.y1 - 1) || ours(x, b.y1 - 2); }) &&
           sideInked(b.y0 + cy, b.y1 - cy, [&](int y) { return ours(b.x0, y) || ours(b.x0 + 1, y); }) &&
           sideInked(b.y0 + cy, b.y1 - cy, [&](int y) { return ours(b.x1 - 1, y) || ours(b.x1 - 2, y); });
}

}  // namespace zanfo::reading
