#pragma once
// What a piece of ink is, from its features: a glyph (or part of one), a faint edge, clutter (a rule,
// a frame, a tangle of texture, something too tall for text), a filled icon, the page seen through a
// gap between plates, or a check box.

#include "imaging/reading/Components.h"
#include "imaging/reading/Params.h"

namespace zanfo::reading {

enum class Kind { Glyph, Faint, Clutter, Icon, Gap };

// The kind a piece's shape and strength tell; a gap needs the pixels around it (isGapBetweenPlates).
Kind kindOf(const Component& c, const ComponentParams& params = {});

// Whether a kept piece is weak ink: no pixel of it stands far from the background (see
// ComponentParams::weakLevels).
bool isWeak(const Component& c, const ComponentParams& params = {});

// Whether piece k is no ink but the page seen through a narrow gap between two plates (the white
// between two coloured buttons side by side): its grey goes on past two opposite ends of it, as
// background, where a glyph's ends meet a background of another grey.
bool isGapBetweenPlates(const InkMap& ink, const std::vector<int32_t>& label, size_t k, const Component& c,
                        const ComponentParams& params = {});

// Why a piece is of its kind, in a few words, for the reading's trace.
const char* kindName(Kind kind);

// Whether glyph `c` is a square frame or a filled square: a check box, when it stands apart from
// the text beside it.
bool isSquareFrame(const Glyphs& glyphs, int c, const ComponentParams& params = {});

}  // namespace zanfo::reading
