#pragma once
// The render stage of a request: measure every block's style on the capture as taken, erase every
// block in order, and return a result picture that draws the erased capture and each translation
// fitted into its block, in the block's colours, font, alignment and line pitch.

#include "core/Records.h"
#include "imaging/ResultPicture.h"
#include "imaging/Style.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace zanfo {

struct RenderTimings {
    double measureMs = 0;
    double fontMs = 0;  // the font-matching share of measureMs
    double eraseMs = 0;
};

struct Rendered {
    std::shared_ptr<const ResultPicture> picture;  // W/s by H/s points; toImage(s) gives W × H pixels
    std::vector<Style> styles;                     // one per block, in block order
    RenderTimings timings;
};

// Starts loading what rendering needs (the font faces used for matching) in the background and
// returns at once. Optional: call it once the GUI application exists, ideally before recognition,
// so that the first render does not pay for loading fonts.
void prepareRendering();

// None when the picture cannot be read into a buffer or the erased buffer cannot be turned back into
// a picture (null or empty picture, scale not above 0). Blocks partly or wholly outside the picture
// are measured through the clamping reads and erased only where they meet it.
std::optional<Rendered> renderTranslation(const QImage& picture, double scale, const std::vector<TextBlock>& blocks,
                                          const std::vector<std::string>& translations);

// Measures every block; font matching runs on all cores. The buffer is only read.
std::vector<Style> measureStyles(const Buf& buf, const std::vector<TextBlock>& blocks, double* fontMs = nullptr);

enum class Alignment { Left, Centre, Right };

// Lines sharing left edges are left-aligned, else sharing centres centred, else right-aligned; a
// single line is centred only when it sits in the middle of the capture, away from its left edge.
Alignment blockAlignment(const TextBlock& block, double scale, double widthPts);

// What the text is drawn with; `pitch` in points fixes every line's height when the block has one.
struct TextAttributes {
    QFont font;
    QColor colour;
    Qt::Alignment alignment = Qt::AlignLeft;
    std::optional<double> lineHeight;
};
TextAttributes textAttributes(Alignment alignment, std::optional<double> pitch, const Style& style, double factor,
                              double baseSize);

// The height of `text` wrapped at `width` points, measured on `device`.
double textHeight(const std::string& text, const TextAttributes& attrs, double width, const QPaintDevice& device);

// The fitted text box of one block, in points: where drawBlock draws and at what size factor.
struct BlockLayout {
    QRectF box;
    double factor = 1;
    double needed = 0;  // the wrapped text's height at that factor
    Alignment alignment = Alignment::Left;
    double baseSize = 0;          // the source's size in points, before the factor
    std::optional<double> pitch;  // the source's line pitch in points, when it has several lines
};
// `device` supplies the resolution text is measured at (the one drawn on).
BlockLayout layoutBlock(const TextBlock& block, const std::string& text, const Style& style, double scale,
                        double widthPts, const QPaintDevice& device);

// Draws one translation into the painter, whose coordinates are the result picture's points.
void drawBlock(QPainter& painter, const TextBlock& block, const std::string& text, const Style& style, double scale,
               double widthPts);

// The result picture's drawing: the erased capture into dest, then every block that has a
// translation. Returns false when the painter is not active.
bool composeResult(QPainter& painter, const QImage& erased, const std::vector<TextBlock>& blocks,
                   const std::vector<std::string>& translations, const std::vector<Style>& styles, const QRectF& dest,
                   double scale, double widthPts);

}  // namespace zanfo
