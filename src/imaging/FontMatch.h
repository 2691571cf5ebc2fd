#pragma once
// Picks the font a translation is drawn in: the candidate family, weight and slant whose rendering of
// the sample line has the ink distribution closest to the captured line's. Both are reduced to a
// 16 × 96 grid of ink coverage inside their ink box and compared by correlation. The candidates'
// fonts (FontFamilies.h), the grid (InkSignature.h) and the samples (SampleDrawing.h) come with it.

#include "core/Records.h"
#include "imaging/Buf.h"
#include "imaging/FontFamilies.h"
#include "imaging/InkSignature.h"
#include "imaging/SampleDrawing.h"

#include <string>
#include <vector>

namespace zanfo {

namespace FontMatch {

struct Choice {
    std::string family = "System";  // a name of candidateFamilies(); "System" is the desktop's font
    bool bold = false;
    bool italic = false;
    bool operator==(const Choice&) const = default;
};

// The captured line as ink: each pixel's distance from bg over the text's contrast (distance of fg
// from bg, at least 1), capped at 1. Columns x0 … x1 − 1 and rows y0 … y1 − 1, inside the picture.
InkMap inkMap(const Buf& buf, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const RGB& bg, const RGB& fg);

// User-perceived characters (grapheme clusters), not bytes or code units.
size_t characterCount(const std::string& text);

// Statistics of the last matchFont calls' work, for the benchmark.
struct Counters {
    long renderings = 0;  // samples actually drawn
    long reused = 0;      // candidates answered from the cache or skipped as duplicates
};
Counters counters();

}  // namespace FontMatch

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

}  // namespace FontMatch

}  // namespace zanfo
