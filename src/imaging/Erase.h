#pragma once
// Removing a block's text before its translation is drawn: the area is repainted with a Coons patch
// that blends the colours found just outside its four sides. On a flat background the patch replaces
// the whole area; on a textured one only the text's own pixels (those lying toward its colour, with
// their anti-aliased rim) are replaced, diffused in from their surroundings, so the texture between
// and around the letters survives.

#include "core/Records.h"
#include "imaging/Buf.h"

#include <vector>

namespace zanfo {

// One block's text as the erase sees it.
struct TextToErase {
    std::vector<Rect> lines;  // the lines' rectangles, tight on the ink
    double margin = 0;        // how far the area reaches beyond their union
    RGB bg;                   // the background measured around the block; stands in beyond the picture
    RGB fg;                   // the text colour, which the textured erase looks for
    bool textured = false;
};

// Grows the union of the lines by the margin, clamps it to the picture and repaints it in place.
// Written values are rounded to the nearest byte, so a uniform background or a linear gradient comes
// back exactly.
void eraseBlock(Buf& buf, const TextToErase& text);

// The margin the renderer passes: a share of the line height, at least 2 pixels.
double eraseMargin(double meanLineHeight);

}  // namespace zanfo
