#pragma once
// Lines that hold no text of their own: the rim of a plate around text of the other polarity, and a
// piece of a larger line's glyphs (the inside of a bold stroke, a gap read in the other polarity).

#include "imaging/reading/Components.h"
#include "imaging/reading/LineGraph.h"
#include "imaging/reading/Params.h"

#include <vector>

namespace zanfo::reading {

// Which lines are the rims of plates around text of the other polarity.
std::vector<bool> plateRims(const std::vector<Cluster>& lines, const Glyphs& glyphs, const LineParams& params = {});

// Whether line l lies within a larger line that is no rim.
bool isPieceOfAnother(const std::vector<Cluster>& lines, size_t l, const std::vector<bool>& rims,
                      const LineParams& params = {});

}  // namespace zanfo::reading
