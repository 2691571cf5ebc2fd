#pragma once
// The render stage of a request: measure every block's style on the capture as taken, erase every
// block in order, lay every translation out in its block and the free background around it
// (Layout.h), and return a result picture that draws the erased capture and the translations.

#include "core/Records.h"
#include "imaging/Layout.h"
#include "imaging/ResultPicture.h"
#include "imaging/Style.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace zanfo {

struct RenderTimings {
    double measureMs = 0;
    double fontMs = 0;  // the font-matching share of measureMs
    double eraseMs = 0;
    double layoutMs = 0;
};

struct Rendered {
    std::shared_ptr<const ResultPicture> picture;  // W/s by H/s points; toImage(s) gives W × H pixels
    std::vector<Style> styles;                     // one per block, in block order
    std::vector<BlockLayout> layouts;              // one per block; an empty box where nothing is drawn
    RenderTimings timings;
};

// Starts loading what rendering needs (the font faces used for matching) in the background and
// returns at once. Optional: call it once the GUI application exists, ideally before recognition,
// so that the first render does not pay for loading fonts.
void prepareRendering();

// Renders a page of interface text drawn here, start to end, and forgets it: the first request's
// render then finds the matching workers' faces, glyphs, scratch bitmaps and heaps ready, which makes
// it about as fast as the ones after it. Takes a few tenths of a second; for a background thread once
// the GUI application exists.
void rehearseRendering();
// That page's picture: a settings window's text, of the usual sizes and weights, on a light ground.
QImage rehearsalPicture();

// None when the picture cannot be read into a buffer or the erased buffer cannot be turned back into
// a picture (null or empty picture, scale not above 0). Blocks partly or wholly outside the picture
// are measured through the clamping reads and erased only where they meet it.
std::optional<Rendered> renderTranslation(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                          const std::vector<std::string>& translations);

// Rendering in two steps, so that what needs only the capture runs while the engine translates:
// prepareRender measures every block's style and erases the blocks; finishRender lays the translations
// out on the erased capture. Each gives none where renderTranslation would; renderTranslation is the
// two in a row.
struct PreparedRender {
    Buf erased;
    std::vector<TextBlock> blocks;
    std::vector<Style> styles;  // one per block, in block order
    RenderTimings timings;
    double scale = 1;
};
std::optional<PreparedRender> prepareRender(const QImage& picture, double scale, const std::vector<TextBlock>& blocks);
std::optional<Rendered> finishRender(PreparedRender prepared, const std::vector<std::string>& translations);

// Measures every block; font matching runs on all cores. The buffer is only read.
std::vector<Style> measureStyles(const Buf& buf, const std::vector<TextBlock>& blocks, double* fontMs = nullptr);

// The result picture's drawing: the erased capture into dest, then every laid-out translation.
// Returns false when the painter is not active.
bool composeResult(QPainter& painter, const QImage& erased, const std::vector<BlockLayout>& layouts,
                   const std::vector<Style>& styles, const QRectF& dest, double scale);

}  // namespace zanfo
