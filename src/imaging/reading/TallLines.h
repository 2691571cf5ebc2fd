#pragma once
// Lines taller than text: pieces of texture, two close lines of CJK text or the accents of a line
// set close under another can tie rows together; such a line is cut into the bands its glyphs cover.

#include "imaging/reading/LineGraph.h"
#include "imaging/reading/Params.h"

#include <vector>

namespace zanfo::reading {

// Cuts each line taller than a few glyphs into its bands. The first band keeps the line's place;
// the others are added at the end, and looked at in turn; a band that kept no glyph is no line.
// `boxes` are the glyphs' boxes.
// Marks go over their letters by the graph's stacking settings.
void splitTallLines(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const LineParams& params = {},
                    const GraphParams& graph = {});

}  // namespace zanfo::reading
