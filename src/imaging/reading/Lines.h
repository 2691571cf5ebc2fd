#pragma once
// The text lines of a picture, from its glyphs: joined by the line graph, fixed-pitch runs joined
// across their wide gaps, check boxes taken out, tall lines cut into rows, faint ends dropped, and
// the lines that are no text (a plate's rim, a piece of another line, a speck) left out. Each line
// can then be handed to the recogniser alone.

#include "imaging/reading/Box.h"
#include "imaging/reading/Components.h"
#include "imaging/reading/Params.h"

#include <vector>

namespace zanfo::reading {

struct InkLine {
    Box box;                  // ink-tight, in picture pixels
    bool light = false;       // light text on a darker background
    int glyphs = 0;           // connected pieces of ink
    bool fixedPitch = false;  // glyphs on one grid of cells: code or terminal text
};

// A line of glyphs that is no text line, and why.
struct DroppedLine {
    Box box;
    const char* reason = "";
};

struct FoundLines {
    std::vector<InkLine> lines;             // top to bottom, left to right within a row
    std::vector<std::vector<int>> members;  // each line's glyphs
    std::vector<DroppedLine> dropped;
};

FoundLines findLines(const Glyphs& glyphs, const LineFinderParams& params = {});

}  // namespace zanfo::reading
