#pragma once
// Removing a block's text before its translation is drawn: the area is repainted with a Coons patch
// that blends the colours found just outside its four sides. On a flat background the patch replaces
// the whole area; on a textured one only the pixels that look like text (grown by one) are replaced,
// diffused in from their surroundings, so the texture around the letters survives.

#include "core/Records.h"
#include "imaging/Buf.h"

namespace zanfo {

// Grows `rect` by `margin` pixels, clamps it to the picture and repaints it in place. `fallback`
// stands in for a side that has no picture beyond it. Written values are rounded to the nearest
// byte, so a uniform background or a linear gradient comes back exactly.
void eraseBlock(Buf& buf, bool textured, const Rect& rect, double margin, const RGB& fallback);

// The margin the renderer passes: a share of the line height, at least 2 pixels.
double eraseMargin(double meanLineHeight);

}  // namespace zanfo
