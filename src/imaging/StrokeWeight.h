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

// The font size, in pixels, at which `face` (whatever its own size) draws `text` with ink `inkHeight`
// pixels high; none for a text without ink.
std::optional<double> sizeForInkHeight(const std::string& text, const QFont& face, double inkHeight);

// How far `face` draws the ink of `text` below the baseline, per pixel of font size: about 0.2 for a
// text with descenders ("Support"), 0 for one without ("Zwei"). None for a text without ink.
std::optional<double> inkDepthPerSize(const std::string& text, const QFont& face);

// Whether strokes `width` pixels wide are bold for text of `size` pixels.
bool boldStrokes(double width, double size);

}  // namespace zanfo
