#pragma once
// How heavy a block's text is, told from its strokes: a bold face's stems are about half again as wide
// as the regular face's at the same size, whatever the family, the script, the colours or the scale.

#include "core/Records.h"

#include <QFont>

#include <optional>
#include <string>
#include <vector>

namespace zanfo {

// The typical width of a block's strokes, in pixels: the median ink of the runs where a row of pixels
// crosses a stroke, each pixel counted for the share of it the text covers. `coverage` holds the
// lines' pixels in scan order, `rows` each row's length in it, in order; 0 when there is no stroke.
double strokeWidth(const std::vector<float>& coverage, const std::vector<size_t>& rows);

// A line of text whose ink is `inkHeight` pixels high, as `face` draws it: at `size` pixels, with its
// ink reaching `depth` pixels below the baseline (descenders: "Support" about a fifth of the size,
// "Zwei" nothing).
struct SizedInk {
    double size = 0, depth = 0;
};
std::optional<SizedInk> sizeInk(const std::string& text, const QFont& face, double inkHeight);

// The font size, in pixels, at which `face` (whatever its own size) draws `text` with ink `inkHeight`
// pixels high; none for a text without ink.
std::optional<double> sizeForInkHeight(const std::string& text, const QFont& face, double inkHeight);

// Whether strokes `width` pixels wide are bold for text of `size` pixels.
bool boldStrokes(double width, double size);

}  // namespace zanfo
