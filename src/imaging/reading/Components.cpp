#include "imaging/reading/Components.h"

#include "imaging/reading/Classify.h"

namespace zanfo::reading {

namespace {

// Every run of connected ink in one polarity, as a piece.
void labelInk(const InkMap& ink, const ComponentParams& p, ComponentMap& map, std::vector<int>& stack)
{
    for (size_t i0 = 0; i0 < ink.strength.size(); ++i0) {
        if (ink.strength[i0] < p.minInkLevels || map.label[i0] >= 0)
            continue;
        const bool light = ink.light[i0] != 0;
        const int id = int(map.found.size());
        map.found.push_back(flood(
            map.label, ink.width, ink.height, i0, id, light,
            [&](size_t j) {
                return map.label[j] < 0 && ink.strength[j] >= p.minInkLevels && (ink.light[j] != 0) == light;
            },
            ink.strength, stack));
    }
}

// Glyphs on a veined or speckled texture touch its strokes and make one tangle with them; the glyphs
// are usually the darker part, so a tangle is taken apart at a higher threshold once.
void splitTangles(const InkMap& ink, const ComponentParams& p, ComponentMap& map, std::vector<int>& stack)
{
    const size_t firstPass = map.found.size();
    map.glyph.assign(firstPass, false);
    for (size_t k = 0; k < firstPass; ++k) {
        const Kind first = kindOf(map.found[k], p);
        map.glyph[k] = first == Kind::Glyph && !isGapBetweenPlates(ink, map.label, k, map.found[k], p);
        if (first != Kind::Clutter)
            continue;
        const Component tangle = map.found[k];
        const int strong = std::max<int>(p.minInkLevels, p.tangleCut * tangle.contrast);
        for (int y = tangle.box.y0; y < tangle.box.y1; ++y)
            for (int x = tangle.box.x0; x < tangle.box.x1; ++x) {
                const size_t i0 = size_t(y) * ink.width + x;
                if (map.label[i0] != int(k) || ink.strength[i0] < strong)
                    continue;
                const int id = int(map.found.size());
                map.found.push_back(flood(
                    map.label, ink.width, ink.height, i0, id, tangle.light,
                    [&](size_t j) { return map.label[j] == int(k) && ink.strength[j] >= strong; }, ink.strength,
                    stack));
                map.glyph.push_back(kindOf(map.found.back(), p) == Kind::Glyph);
            }
    }
}

}  // namespace

ComponentMap findComponents(const InkMap& ink, const ComponentParams& params)
{
    ComponentMap map;
    map.label.assign(ink.strength.size(), -1);
    std::vector<int> stack;
    labelInk(ink, params, map, stack);
    splitTangles(ink, params, map, stack);
    return map;
}

}  // namespace zanfo::reading
