#pragma once
// What a block looks like before it is erased: the colour behind it and of its text, how heavy the
// strokes are, how textured the background is, and the font the text resembles.

#include "core/Records.h"
#include "imaging/Buf.h"
#include "imaging/FontMatch.h"

namespace zanfo {

struct Style {
    RGB bg;             // background around the block
    RGB fg;             // text colour
    double ink = 0;     // mean coverage of the line pixels by text (0 to 1); heavier strokes give more
    double stroke = 0;  // typical width of the text's strokes in pixels; 0 when none was measured
    float spread = 0;   // how far the ring around the block departs from bg; 0 when flat
    FontMatch::Choice font;
};

// Above this spread the background counts as textured when the block is erased.
constexpr float TexturedSpread = 14;

// The line whose text has the most characters (user-perceived); the earliest on a tie. Its text and
// rectangle are what font matching compares.
const TextLine& sampleLine(const TextBlock& block);

// The desktop font's weight is read from the strokes as well: heavy ink makes it bold. Other families
// keep the matched weight.
FontMatch::Choice boldFromInk(FontMatch::Choice font, double ink);

// The matched font with the weight the block's strokes show: boldFromInk, then, when the sample line's
// size can be told, bold only for strokes as wide as a bold face's at that size.
FontMatch::Choice weighFont(FontMatch::Choice matched, const Style& style, const TextBlock& block);

// Everything but the font: background, spread, text colour, ink and stroke width.
Style measureColours(const Buf& buf, const TextBlock& block);

// Reads only the buffer; `block` has at least one line. When `fontMs` is given, the time spent in
// font matching is added to it.
Style measureStyle(const Buf& buf, const TextBlock& block, double* fontMs = nullptr);

}  // namespace zanfo
