#pragma once
// The shape of a line of text as font matching compares it: its ink reduced to a 16 × 96 grid of
// coverage inside the ink box, its lean, and the correlation of two such grids. Plain numbers only:
// the captured line and the drawn samples are both handed in as buffers.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zanfo::FontMatch {

// Ink coverage, 0 to 1 per cell, row after row from the top.
struct InkMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

constexpr int SignatureRows = 16;
constexpr int SignatureColumns = 96;
using Signature = std::array<float, SignatureRows * SignatureColumns>;

// The ink distribution inside the box of the inked cells (value > 0.3), stretched to the grid; none
// when the box is 3 cells or less in either direction.
std::optional<Signature> shapeSignature(const InkMap& map);

// The same reduction for text drawn white on black into 32-bit pixels (`width` × `height`, rows
// packed), whose green byte is the grey level: a byte is inked from 77 up (77 / 255 > 0.3) and
// counts as byte / 255, with the bytes of a cell summed as integers.
std::optional<Signature> greySignature(const uint32_t* pixels, int width, int height);

// Those pixels as a map: byte / 255 for each green byte.
InkMap greyInkMap(const uint32_t* pixels, int width, int height);

// The shear (−0.10 … 0.45 in steps of 0.05) that makes the column histogram of the inked cells most
// peaked: how much the text leans to the right.
float slant(const InkMap& map);

// Pearson correlation, finite for flat signatures.
float correlation(const Signature& a, const Signature& b);

}  // namespace zanfo::FontMatch
