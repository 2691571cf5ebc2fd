#pragma once
// The links between glyphs that make words and lines: a gap narrow enough for a word or a line, a
// stack (the strokes of a CJK character, an accent over its letter), a rule between two table cells
// that forbids a link, and the grid of cells fixed-pitch text stands on.

#include "imaging/reading/Box.h"
#include "imaging/reading/Components.h"
#include "imaging/reading/Params.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zanfo::reading {

// Glyphs joined into one line, or a line in the making.
struct Cluster {
    Box box;
    bool light = false;
    std::vector<int> members;  // the glyphs, as indices into the boxes it was built from
};

// Whether two boxes of one row stand in two cells.
using Apart = std::function<bool(const Box&, const Box&)>;

// Glyphs into words (and the parts of one CJK character), then words into lines: a wider gap than a
// stretched word space ends the line. The lines come in the order of their first glyph.
std::vector<Cluster> joinIntoLines(const std::vector<Box>& boxes, const std::vector<bool>& light, const Apart& apart,
                                   const GraphParams& params = {});

// Whether a thin rule of another shade runs between two boxes of one row, across their height.
bool ruleBetween(const Glyphs& glyphs, const Box& a, const Box& b, const GraphParams& params = {});

// The spans of `boxes` taken by `members`, in order of their centres.
std::vector<std::pair<int, int>> spansOf(const std::vector<int>& members, const std::vector<Box>& boxes);

// The cell of the grid glyphs spanning `spans` (in order of their centres) stand on, if they stand on
// one.
std::optional<double> gridPitch(const std::vector<std::pair<int, int>>& spans, const GraphParams& params = {});

// Whether glyphs spanning `spans` (in order of their centres) stand on one grid of cells.
bool standOnOnePitch(const std::vector<std::pair<int, int>>& spans, const GraphParams& params = {});

}  // namespace zanfo::reading
