/*
 * Joins recognised pieces: two rectangles into the smallest one around both, and a block's lines
 * into one text.
 */
#include "core/Records.h"

#include <algorithm>

namespace zanfo {

Rect Rect::united(const Rect& o) const
{
    const double left = std::min(minX(), o.minX());
    const double top = std::min(minY(), o.minY());
    const double right = std::max(maxX(), o.maxX());
    const double bottom = std::max(maxY(), o.maxY());
    // The size comes from the outer edges: x 0, w 10 united with x 5, w 20 spans 0 to 25, so w is
    // 25.
    return {left, top, right - left, bottom - top};
}

std::string blockText(const TextBlock& block)
{
    std::string text;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        if (i > 0)
            text += block.lineByLine ? '\n' : ' ';
        text += block.lines[i].text;
    }
    return text;
}

}  // namespace zanfo
