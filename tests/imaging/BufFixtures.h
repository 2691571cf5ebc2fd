#pragma once
// Small hand-made buffers, blocks and styles for the repainting tests.

#include "core/Records.h"
#include "imaging/Style.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <vector>

namespace zanfo::test {

inline Buf filledBuf(int64_t w, int64_t h, RGB c)
{
    Buf buf;
    buf.w = w;
    buf.h = h;
    buf.d.assign(static_cast<size_t>(w * h * 4), 255);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            buf.setPixel(x, y, c.r, c.g, c.b);
    return buf;
}

inline void fillRect(Buf& buf, int64_t x0, int64_t y0, int64_t w, int64_t h, RGB c)
{
    for (int64_t y = y0; y < y0 + h; ++y)
        for (int64_t x = x0; x < x0 + w; ++x)
            buf.setPixel(x, y, c.r, c.g, c.b);
}

inline uint8_t alphaAt(const Buf& buf, int64_t x, int64_t y)
{
    return buf.d[static_cast<size_t>((y * buf.w + x) * 4 + 3)];
}

// Draws `text` in the painter's pen at the baseline's left end and returns it as the reader would: its
// ink-tight rectangle.
inline TextLine drawTextLine(QPainter& painter, const QFont& font, QPoint baseline, const char* text)
{
    painter.setFont(font);
    painter.drawText(baseline, QString::fromUtf8(text));
    const QRect ink = QFontMetrics(font).tightBoundingRect(QString::fromUtf8(text)).translated(baseline);
    return {text, {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())}};
}

// Lines without text: nothing tells the size the source was drawn at, so it follows from the line
// height alone (height ÷ 1.17), which makes the box arithmetic of layout tests exact.
inline TextBlock blockOf(std::vector<Rect> rects)
{
    TextBlock b;
    for (const Rect& r : rects)
        b.lines.push_back({"", r});
    return b;
}

// Black text in a regular sans face on white.
inline Style plainStyle()
{
    Style s;
    s.bg = {255, 255, 255};
    s.fg = {0, 0, 0};
    s.font = {"Arial", false, false};
    return s;
}

}  // namespace zanfo::test
