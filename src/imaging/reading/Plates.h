#pragma once
// Text on plates: buttons, pills and highlighted rows, whose text is told from the plate rather
// than from the page around it. The one stage that edits pixels: it takes the ink map and the pieces
// found in it, reads each plate's text in the plate's terms, and gives the glyphs.

#include "imaging/reading/Components.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/Params.h"

namespace zanfo::reading {

Glyphs liftTextOffPlates(InkMap ink, ComponentMap pieces, const ComponentParams& params = {});

}  // namespace zanfo::reading
