#pragma once
// Small hand-made buffers for the repainting tests.

#include "imaging/Buf.h"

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

}  // namespace zanfo::test
