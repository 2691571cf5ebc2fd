#pragma once
// How a block's lines are aligned, which is how its translation grows: left-aligned text to the
// right, right-aligned text to the left, centred text on both sides alike.

#include "core/Records.h"
#include "imaging/FreeSpace.h"

#include <vector>

namespace zanfo {

enum class Alignment { Left, Centre, Right };

// From the block's own lines: those sharing left edges are left-aligned, else sharing centres
// centred, else right-aligned. A single line is centred when it sits in the middle of the capture,
// away from its left edge; otherwise left-aligned.
Alignment blockAlignment(const TextBlock& block, double scale, double widthPts);

// A block as it stands on its page. A single line takes its alignment from its surroundings where
// they tell it: centred between the near edges of its room (a button's plate), or aligned like its
// neighbours of the same size when it shares their left edge, else their right edge (a column of
// form labels), else their centre; otherwise as blockAlignment. `room` is the block's room in
// picture pixels.
Alignment alignmentOnPage(size_t index, const std::vector<TextBlock>& blocks, const Room& room, double scale,
                          double widthPts);

}  // namespace zanfo
