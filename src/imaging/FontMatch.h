#pragma once
// Picks the font a translation is drawn in: the candidate family, weight and slant whose rendering of
// the sample line has the ink distribution closest to the captured line's. Both are reduced to a
// 16 × 96 grid of ink coverage inside their ink box and compared by correlation.

#include "core/Records.h"
#include "imaging/Buf.h"

#include <QFont>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QPaintDevice;

namespace zanfo {

namespace FontMatch {

struct Choice {
    std::string family = "System"; // a name of candidateFamilies(); "System" is the desktop's font
    bool bold = false;
    bool italic = false;
    bool operator==(const Choice&) const = default;
};

// The twelve names, in the order they are tried.
const std::vector<std::string>& candidateFamilies();

// Ink coverage, 0 to 1 per cell, row after row from the top.
struct InkMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

constexpr int SignatureRows = 16;
constexpr int SignatureColumns = 96;
using Signature = std::array<float, SignatureRows * SignatureColumns>;

// The captured line as ink: each pixel's distance from bg over the text's contrast (distance of fg
// from bg, at least 1), capped at 1. Columns x0 … x1 − 1 and rows y0 … y1 − 1, inside the picture.
InkMap inkMap(const Buf& buf, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const RGB& bg, const RGB& fg);

// The ink distribution inside the box of the inked cells (value > 0.3), stretched to the grid; none
// when the box is 3 cells or less in either direction.
std::optional<Signature> shapeSignature(const InkMap& map);

// The shear (−0.10 … 0.45 in steps of 0.05) that makes the column histogram of the inked cells most
// peaked: how much the text leans to the right.
float slant(const InkMap& map);

// Pearson correlation, finite for flat signatures.
float correlation(const Signature& a, const Signature& b);

// The sample text drawn white on black at the font's size with an 8-pixel margin; none when the
// text measures too small or too wide (6000 pixels or more).
std::optional<InkMap> renderSample(const std::string& text, const QFont& font);

// User-perceived characters (grapheme clusters), not bytes or code units.
size_t characterCount(const std::string& text);

// Statistics of the last matchFont calls' work, for the benchmark.
struct Counters {
    long renderings = 0; // samples actually drawn
    long reused = 0;     // candidates answered from the cache or skipped as duplicates
};
Counters counters();

} // namespace FontMatch

// The platform font for a candidate: "System" is the desktop's general font; other names go through
// fontconfig and Zanfo's substitution table. `size` is in points of a 72-dpi surface (one point per
// unscaled pixel); use fontForDevice before drawing on a real device.
QFont candidateFont(const std::string& family, bool bold, bool italic, double size);

// The same font sized for a paint device whose logical resolution is not 72 dpi, so that a size of
// N points still spans N device-independent pixels.
QFont fontForDevice(const QFont& font, const QPaintDevice& device);

// Never fails: every dead end returns the default choice. With VUM_DEBUG in the environment, writes
// one line to standard output.
FontMatch::Choice matchFont(const Buf& buf, const std::string& text, const Rect& rect, const RGB& bg, const RGB& fg);

namespace FontMatch {

// One block's sample line and colours, as matchFont takes them.
struct Request {
    std::string text;
    Rect rect;
    RGB bg;
    RGB fg;
};

// matchFont for many blocks at once, with the same choices. With `parallel`, the candidates are
// shared out between worker threads that each draw theirs for every block: each face is loaded
// and its glyphs rasterised on one thread only. The debug lines come in request order.
std::vector<Choice> matchFonts(const Buf& buf, const std::vector<Request>& requests, bool parallel);

// Loads the candidate faces and rasterises their common glyphs on the matching workers, in the
// background; returns at once. Matching waits for it when it comes first. Called early (while the
// text is being read), it takes the first match's font loading off the critical path.
void prepareFonts();

} // namespace FontMatch

} // namespace zanfo
