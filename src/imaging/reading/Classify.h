#pragma once
// What a piece of ink is, from its features: a glyph (or part of one), a faint edge, clutter (a rule,
// a frame, a tangle of texture, something too tall for text), a filled icon, or a check box.

#include "imaging/reading/Components.h"
#include "imaging/reading/Params.h"

namespace zanfo::reading {

enum class Kind { Glyph, Faint, Clutter, Icon };

Kind kindOf(const Component& c, const ComponentParams& params = {});

// Whether a kept piece is weak ink: no pixel of it stands far from the background (see
// ComponentParams::weakLevels).
bool isWeak(const Component& c, const ComponentParams& params = {});

// Why a piece is of its kind, in a few words, for the reading's trace.
const char* kindName(Kind kind);

// Whether glyph `c` is a square frame or a filled square: a check box, when it stands apart from
// the text beside it.
bool isSquareFrame(const Glyphs& glyphs, int c, const ComponentParams& params = {});

}  // namespace zanfo::reading
