#pragma once
// Pieces of connected ink. The ink map is labelled in each polarity, and a tangle of glyphs and
// texture strokes is cut again at a higher threshold; the plates stage then lifts text off buttons
// and gives the glyphs that lines are built from.

#include "imaging/reading/Box.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/Params.h"

#include <cstdint>
#include <vector>

namespace zanfo::reading {

struct Component {
    Box box;
    int area = 0;
    uint8_t contrast = 0;  // strongest difference from the background
    bool light = false;
};

// Every piece found, and whether each is a glyph (classified when found).
struct ComponentMap {
    std::vector<int32_t> label;  // piece of each pixel, -1 for none
    std::vector<Component> found;
    std::vector<bool> glyph;
};

ComponentMap findComponents(const InkMap& ink, const ComponentParams& params = {});

// The glyphs lines are built from, numbered anew, with the pixels reading needs from here on.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;      // the picture's grey levels
    std::vector<uint8_t> strength;  // each pixel's ink strength in its glyph's polarity
    std::vector<int32_t> label;     // glyph of each pixel, -1 for background
    std::vector<Component> glyphs;
};

// Labels the pixels connected to i0 (8-neighbours) that `accept` takes, as piece `id`, with the
// strongest of their `strength`. `stack` is working space, reused from one call to the next.
template <class Accept>
Component flood(std::vector<int32_t>& label, int width, int height, size_t i0, int id, bool light, Accept accept,
                const std::vector<uint8_t>& strength, std::vector<int>& stack)
{
    Component c;
    c.light = light;
    c.box = {int(i0 % width), int(i0 / width), int(i0 % width) + 1, int(i0 / width) + 1};
    label[i0] = id;
    stack.assign(1, int(i0));
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % width, y = i / width;
        ++c.area;
        c.contrast = std::max(c.contrast, strength[i]);
        c.box = unite(c.box, {x, y, x + 1, y + 1});
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const size_t j = size_t(ny) * width + nx;
                if (!accept(j))
                    continue;
                label[j] = id;
                stack.push_back(int(j));
            }
    }
    return c;
}

}  // namespace zanfo::reading
