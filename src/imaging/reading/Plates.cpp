#include "imaging/reading/Plates.h"

#include "imaging/reading/Classify.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace zanfo::reading {

namespace {

// The ink map and its pieces while plates are taken apart.
struct Work {
    InkMap ink;
    ComponentMap map;
    const ComponentParams& p;
    std::vector<int> stack;

    size_t index(int x, int y) const { return size_t(y) * ink.width + x; }
    // An unlabelled pixel told to be of polarity `light`.
    bool unlabelled(size_t i, bool light) const { return map.label[i] < 0 && (ink.light[i] != 0) == light; }
};

// The ink of the other polarity within a plate's edge pixels that no piece holds yet (or only
// `retaken`, a dropped rim), as new pieces (not glyphs); returns the index of the first. `light` is
// the text's polarity.
size_t floodHoles(Work& work, const Box& plate, bool light, int32_t retaken)
{
    InkMap& ink = work.ink;
    ComponentMap& map = work.map;
    const size_t before = map.found.size();
    const bool plateLight = !light;
    // Faint pixels told to be of the text's polarity (the middle of a plate is nearer the page than
    // the plate in a large square) are turned to the plate's, their two strengths swapped.
    for (int y = plate.y0 + 1; y < plate.y1 - 1; ++y)
        for (int x = plate.x0 + 1; x < plate.x1 - 1; ++x) {
            const size_t i = work.index(x, y);
            if (!work.unlabelled(i, light))
                continue;
            std::swap(ink.strength[i], ink.other[i]);
            ink.light[i] = plateLight ? 1 : 0;
        }
    // Pixels told to be of the plate's polarity, whose strength in the text's is then `other`.
    auto hole = [&](size_t j) {
        const int x = int(j % ink.width), y = int(j / ink.width);
        return (work.unlabelled(j, plateLight) || map.label[j] == retaken) && ink.other[j] >= work.p.minInkLevels &&
               x > plate.x0 && y > plate.y0 && x < plate.x1 - 1 && y < plate.y1 - 1;
    };
    for (int y = plate.y0 + 1; y < plate.y1 - 1; ++y)
        for (int x = plate.x0 + 1; x < plate.x1 - 1; ++x) {
            // Each piece starts from a pixel of the plate's polarity or a strong one: faint retaken
            // pixels alone are the plate's own edge.
            const size_t i0 = work.index(x, y);
            if (!hole(i0) || (!work.unlabelled(i0, plateLight) && ink.other[i0] < work.p.minPeakLevels))
                continue;
            const int id = int(map.found.size());
            map.found.push_back(flood(map.label, ink.width, ink.height, i0, id, light, hole, ink.other, work.stack));
            map.glyph.push_back(false);
        }
    return before;
}

// The glyphs among the pieces from `first` on.
void classifyFrom(Work& work, size_t first)
{
    for (size_t n = first; n < work.map.found.size(); ++n)
        work.map.glyph[n] = kindOf(work.map.found[n], work.p) == Kind::Glyph;
}

// The glyphs inside a rim, of the other polarity and clear of its edge.
std::vector<int> glyphsInside(const Work& work, size_t k)
{
    const Component& rim = work.map.found[k];
    const Box& b = rim.box;
    std::vector<int> inner;
    for (int y = b.y0 + 1; y < b.y1 - 1; ++y)
        for (int x = b.x0 + 1; x < b.x1 - 1; ++x) {
            const int32_t l = work.map.label[work.index(x, y)];
            if (l < 0 || size_t(l) == k || !work.map.glyph[size_t(l)] || work.map.found[size_t(l)].light == rim.light)
                continue;
            const Box& g = work.map.found[size_t(l)].box;
            if (g.x0 > b.x0 && g.y0 > b.y0 && g.x1 < b.x1 && g.y1 < b.y1 &&
                std::find(inner.begin(), inner.end(), l) == inner.end())
                inner.push_back(l);
        }
    return inner;
}

// A button taller than the background window is ink only along its rim: inside, the plate itself is
// the background its text is told from. The rim then makes one piece around the text, shaped like a
// wide glyph; it is the plate, not text, when it surrounds glyphs of the other polarity.
void dropPlateRims(Work& work)
{
    const size_t firstPass = work.map.found.size();
    for (size_t k = 0; k < firstPass; ++k) {
        const Component rim = work.map.found[k];
        const Box& b = rim.box;
        if (!work.map.glyph[k] || b.h() < work.p.minPlateHeightPx || b.w() < work.p.minPlateAspect * b.h())
            continue;
        if (int(glyphsInside(work, k).size()) < work.p.minPlateGlyphs)
            continue;
        work.map.glyph[k] = false;
        // Near the rim the surroundings are mostly the page, which turns the polarity of the text's
        // outer glyphs and joins their anti-aliased edges to the rim: against the plate, they are ink
        // of the other polarity.
        const size_t before = floodHoles(work, b, !rim.light, int32_t(k));
        classifyFrom(work, before);
        // Within the plate the text's polarity holds, also for the plate's own pixels around it.
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) {
                const size_t i = work.index(x, y);
                if (work.unlabelled(i, rim.light) || work.map.label[i] == int32_t(k) ||
                    work.map.label[i] >= int32_t(before))
                    work.ink.strength[i] = work.ink.other[i];
            }
    }
}

// A box's labels, strengths and polarities, to put back when a plate's holes turn out not to be text.
struct PixelsSaved {
    std::vector<int32_t> label;
    std::vector<uint8_t> strength, other, light;
};

PixelsSaved savePixels(const Work& work, const Box& box)
{
    PixelsSaved saved;
    auto keep = [&](auto& to, const auto& from, size_t row) {
        to.insert(to.end(), from.begin() + row + box.x0, from.begin() + row + box.x1);
    };
    for (int y = box.y0; y < box.y1; ++y) {
        const size_t row = size_t(y) * work.ink.width;
        keep(saved.label, work.map.label, row);
        keep(saved.strength, work.ink.strength, row);
        keep(saved.other, work.ink.other, row);
        keep(saved.light, work.ink.light, row);
    }
    return saved;
}

void restorePixels(Work& work, const Box& box, const PixelsSaved& saved)
{
    size_t k = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++k) {
            const size_t i = work.index(x, y);
            work.map.label[i] = saved.label[k];
            work.ink.strength[i] = saved.strength[k];
            work.ink.other[i] = saved.other[k];
            work.ink.light[i] = saved.light[k];
        }
}

// Whether the holes found from `before` on are a plate's text: they hold glyphs and none touches the
// pixels next to the edge. A wide plate (a menu's highlighted row) is ink only beside its text, where
// the text makes it narrower than the background window: a solid piece of it can end where the text
// begins.
bool holesAreText(const Work& work, const Component& plate, size_t before)
{
    int glyphs = 0;
    bool clear = true, clearLeft = true, clearRight = true;
    for (size_t n = before; n < work.map.found.size(); ++n) {
        const Box& b = work.map.found[n].box;
        if (kindOf(work.map.found[n], work.p) != Kind::Glyph)
            continue;
        ++glyphs;
        clear = clear && b.y0 > plate.box.y0 + 1 && b.y1 < plate.box.y1 - 1;
        clearLeft = clearLeft && b.x0 > plate.box.x0 + 1;
        clearRight = clearRight && b.x1 < plate.box.x1 - 1;
    }
    const bool solid = kindOf(plate, work.p) == Kind::Icon;
    const bool sidesClear = (clearLeft && clearRight) || (solid && (clearLeft || clearRight));
    return glyphs >= work.p.minPlateGlyphs && clear && sidesClear;
}

// Whether piece k's holes within `box` are text, and if so lifts them off: the piece is then the
// plate, and within `box` the text's own polarity holds, also for the edges of its glyphs. If not,
// the pixels stay as they were.
bool liftHoles(Work& work, size_t k, const Box& box)
{
    Component plate = work.map.found[k];
    const PixelsSaved saved = savePixels(work, box);
    const size_t before = floodHoles(work, box, !plate.light, int32_t(k));
    plate.box = box;
    if (!holesAreText(work, plate, before)) {
        restorePixels(work, box, saved);
        work.map.found.resize(before);
        work.map.glyph.resize(before);
        return false;
    }
    work.map.glyph[k] = false;
    classifyFrom(work, before);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            work.ink.strength[work.index(x, y)] = work.ink.other[work.index(x, y)];
    return true;
}

// The mean grey of piece k's own pixels, and the share of them within ButtonGreyLevels of it: a
// plate is flat, a blot of text strokes is not.
struct PieceGrey {
    int mean = 0;
    double flatShare = 0;
};

constexpr int ButtonGreyLevels = 16;

PieceGrey greyOf(const Work& work, size_t k)
{
    const Box& b = work.map.found[k].box;
    auto each = [&](auto f) {
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                if (const size_t i = work.index(x, y); work.map.label[i] == int32_t(k))
                    f(int(work.ink.grey[i]));
    };
    int64_t sum = 0, count = 0, flat = 0;
    each([&](int v) { sum += v, ++count; });
    if (count == 0)
        return {};
    const int mean = int(sum / count);
    each([&](int v) { flat += std::abs(v - mean) <= ButtonGreyLevels ? 1 : 0; });
    return {mean, double(flat) / double(count)};
}

// A button a little taller than the background window, with light text: around the text the
// plate reads as dark ink as wide as the text, whose letters then touch the piece's edges. The
// button is the piece grown, side by side, while the row or column beyond holds the piece's grey
// (within ButtonGreyLevels, over ButtonSideShare of it), at most ButtonGrowthHeights of the piece's
// height each way. Only a flat piece (FlatPlateShare of its pixels at its grey) is a plate, and only a
// button wider than the piece by ButtonMarginHeights of its height on each side is one: text, whose
// strokes a plate is cut out of, stops there.
constexpr double ButtonSideShare = 0.5;
constexpr int ButtonGrowthHeights = 4;
constexpr double FlatPlateShare = 0.8;
constexpr double ButtonMarginHeights = 0.5;
// The row or column just outside a button holds its grey over at most this share.
constexpr double ButtonRingShare = 0.3;

std::optional<Box> buttonAround(const Work& work, size_t k)
{
    const Box piece = work.map.found[k].box;
    const PieceGrey plate = greyOf(work, k);
    if (plate.flatShare < FlatPlateShare)
        return std::nullopt;
    const int grey = plate.mean, reach = ButtonGrowthHeights * piece.h();
    auto plateShare = [&](int x0, int y0, int x1, int y1) {
        int on = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                on += std::abs(int(work.ink.grey[work.index(x, y)]) - grey) <= ButtonGreyLevels ? 1 : 0;
        return double(on) / std::max(1, (x1 - x0) * (y1 - y0));
    };
    Box b = piece;
    for (bool grown = true; grown;) {
        grown = false;
        if (b.x0 > 0 && piece.x0 - b.x0 < reach && plateShare(b.x0 - 1, b.y0, b.x0, b.y1) >= ButtonSideShare)
            grown = true, --b.x0;
        if (b.x1 < work.ink.width && b.x1 - piece.x1 < reach &&
            plateShare(b.x1, b.y0, b.x1 + 1, b.y1) >= ButtonSideShare)
            grown = true, ++b.x1;
        if (b.y0 > 0 && piece.y0 - b.y0 < reach && plateShare(b.x0, b.y0 - 1, b.x1, b.y0) >= ButtonSideShare)
            grown = true, --b.y0;
        if (b.y1 < work.ink.height && b.y1 - piece.y1 < reach &&
            plateShare(b.x0, b.y1, b.x1, b.y1 + 1) >= ButtonSideShare)
            grown = true, ++b.y1;
    }
    // A button ends within reach on every side, and the page around it is of another grey: the gap
    // between two lines of text ends where letters begin, with the page between them.
    const bool bounded =
        piece.x0 - b.x0 < reach && b.x1 - piece.x1 < reach && piece.y0 - b.y0 < reach && b.y1 - piece.y1 < reach;
    const bool inside = b.x0 > 0 && b.y0 > 0 && b.x1 < work.ink.width && b.y1 < work.ink.height;
    const bool standsOut = inside && plateShare(b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y0) <= ButtonRingShare &&
                           plateShare(b.x0 - 1, b.y1, b.x1 + 1, b.y1 + 1) <= ButtonRingShare &&
                           plateShare(b.x0 - 1, b.y0, b.x0, b.y1) <= ButtonRingShare &&
                           plateShare(b.x1, b.y0, b.x1 + 1, b.y1) <= ButtonRingShare;
    const double margin = ButtonMarginHeights * piece.h();
    if (!bounded || !standsOut || piece.x0 - b.x0 < margin || b.x1 - piece.x1 < margin)
        return std::nullopt;
    return b;
}

// Light text on a small button or pill: the gaps between its letters are narrower than the
// background window, so the button around the text reads as one dark plate. The text is then the
// plate's holes, in the other polarity, and it stands clear of the plate's edges, or of the edges of
// the button the plate lies on.
void liftTextOffSmallPlates(Work& work)
{
    const size_t secondPass = work.map.found.size();
    for (size_t k = 0; k < secondPass; ++k) {
        const Component plate = work.map.found[k];
        const int w = plate.box.w(), h = plate.box.h();
        // A plate solid enough to pass for an icon is a plate all the same when text stands in it.
        const bool candidate = work.map.glyph[k] || kindOf(plate, work.p) == Kind::Icon;
        if (!candidate || h < work.p.minPlateHeightPx || w < work.p.minPlateAspect * h ||
            plate.area < work.p.minPlateFill * w * h || liftHoles(work, k, plate.box))
            continue;
        if (const auto button = buttonAround(work, k))
            liftHoles(work, k, *button);
    }
}

// The glyphs become the pieces, numbered anew; every other pixel is background.
Glyphs keepGlyphs(Work& work)
{
    Glyphs out;
    out.width = work.ink.width;
    out.height = work.ink.height;
    std::vector<int> renumber(work.map.found.size(), -1);
    for (size_t k = 0; k < work.map.found.size(); ++k) {
        if (!work.map.glyph[k])
            continue;
        renumber[k] = int(out.glyphs.size());
        out.glyphs.push_back(work.map.found[k]);
    }
    for (int32_t& l : work.map.label)
        l = l >= 0 ? renumber[l] : -1;
    out.label = std::move(work.map.label);
    out.grey = std::move(work.ink.grey);
    out.strength = std::move(work.ink.strength);
    return out;
}

}  // namespace

Glyphs liftTextOffPlates(InkMap ink, ComponentMap pieces, const ComponentParams& params)
{
    Work work{std::move(ink), std::move(pieces), params, {}};
    dropPlateRims(work);
    liftTextOffSmallPlates(work);
    return keepGlyphs(work);
}

}  // namespace zanfo::reading
