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
