#pragma once
// Laying a translation out where its source was: at the source's size, face, alignment and line
// pitch, first baseline on the source's first. A longer text takes the free background beside and
// below the block before it is made smaller, never below 0.8 of the source's size (0.7 for text
// above 16 points); what still does not fit ends in "…" at a word's end.

#include "core/Records.h"
#include "imaging/Alignment.h"
#include "imaging/FreeSpace.h"
#include "imaging/Style.h"

#include <QColor>
#include <QFont>
#include <QRectF>

#include <optional>
#include <string>

class QPainter;
class QPaintDevice;

namespace zanfo {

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

// The smallest share of the source's size a translation is drawn at.
double smallestFactor(double baseSize);

// Where and how one block's translation is drawn, in the result picture's points.
struct BlockLayout {
    QRectF box;
    double factor = 1;  // drawn size ÷ source size
    double needed = 0;  // the wrapped text's height at that factor
    Alignment alignment = Alignment::Left;
    double baseSize = 0;          // the source's size in points, before the factor
    std::optional<double> pitch;  // the source's line pitch in points, when it has several lines
    std::string text;             // what is drawn: the translation, or its start and "…"
    bool elided = false;
};

// Where a block stands on its page: how its lines are aligned, and the free background around it in
// picture pixels (none: the block's own box).
struct Placement {
    Alignment alignment = Alignment::Left;
    Room room;
};

// `device` supplies the resolution text is measured at.
BlockLayout layoutBlock(const TextBlock& block, const std::string& text, const Style& style, double scale,
                        const Placement& placement, const QPaintDevice& device);

// Draws a laid-out block into the painter, whose coordinates are the result picture's points.
void drawLayout(QPainter& painter, const BlockLayout& layout, const Style& style);

}  // namespace zanfo
