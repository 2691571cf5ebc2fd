#include "imaging/reading/InkMap.h"

#include <algorithm>
#include <cstdlib>

namespace zanfo::reading {

namespace {

// Square minimum or maximum filter of side 2r+1 (van Herk / Gil-Werman: three operations a pixel
// whatever the side), edges padded with `pad`, along each row.
template <class Op>
std::vector<uint8_t> filterRows(const std::vector<uint8_t>& in, int w, int h, int r, uint8_t pad, Op op)
{
    const int k = 2 * r + 1;
    std::vector<uint8_t> across(in.size());
    const int m = ((w + 2 * r + k - 1) / k) * k;
    std::vector<uint8_t> line(m, pad), g(m), hh(m);
    for (int y = 0; y < h; ++y) {
        std::copy_n(&in[size_t(y) * w], w, &line[r]);
        for (int b = 0; b < m; b += k) {
            g[b] = line[b];
            for (int i = b + 1; i < b + k; ++i)
                g[i] = op(g[i - 1], line[i]);
            hh[b + k - 1] = line[b + k - 1];
            for (int i = b + k - 2; i >= b; --i)
                hh[i] = op(hh[i + 1], line[i]);
        }
        uint8_t* out = &across[size_t(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = op(hh[x], g[x + k - 1]);
    }
    return across;
}

// The same filter down the columns, a strip of them at a time: the two running arrays then stay
// small and in cache, and whole rows are combined at once.
template <class Op>
std::vector<uint8_t> filterColumns(const std::vector<uint8_t>& across, int w, int h, int r, uint8_t pad, Op op)
{
    const int k = 2 * r + 1;
    constexpr int Strip = 256;
    const int m = ((h + 2 * r + k - 1) / k) * k;
    const std::vector<uint8_t> padRow(w, pad);
    std::vector<uint8_t> g(size_t(m) * Strip), hh(size_t(m) * Strip), out(across.size());
    for (int x0 = 0; x0 < w; x0 += Strip) {
        const int sw = std::min(Strip, w - x0);
        auto row = [&](int i) { return (i >= r && i < h + r ? &across[size_t(i - r) * w] : padRow.data()) + x0; };
        for (int b = 0; b < m; b += k) {
            std::copy_n(row(b), sw, &g[size_t(b) * Strip]);
            for (int i = b + 1; i < b + k; ++i) {
                const uint8_t *prev = &g[size_t(i - 1) * Strip], *cur = row(i);
                uint8_t* dst = &g[size_t(i) * Strip];
                for (int x = 0; x < sw; ++x)
                    dst[x] = op(prev[x], cur[x]);
            }
            std::copy_n(row(b + k - 1), sw, &hh[size_t(b + k - 1) * Strip]);
            for (int i = b + k - 2; i >= b; --i) {
                const uint8_t *next = &hh[size_t(i + 1) * Strip], *cur = row(i);
                uint8_t* dst = &hh[size_t(i) * Strip];
                for (int x = 0; x < sw; ++x)
                    dst[x] = op(next[x], cur[x]);
            }
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t *a = &hh[size_t(y) * Strip], *b = &g[size_t(y + k - 1) * Strip];
            uint8_t* dst = &out[size_t(y) * w + x0];
            for (int x = 0; x < sw; ++x)
                dst[x] = op(a[x], b[x]);
        }
    }
    return out;
}

template <class Op>
std::vector<uint8_t> filter2d(const std::vector<uint8_t>& in, int w, int h, int r, uint8_t pad, Op op)
{
    return filterColumns(filterRows(in, w, h, r, pad, op), w, h, r, pad, op);
}

const auto Max = [](uint8_t a, uint8_t b) { return std::max(a, b); };
const auto Min = [](uint8_t a, uint8_t b) { return std::min(a, b); };

// Rec. 601 luma, rounded: the grey level ink is told from its background in.
uint8_t luma(QRgb c)
{
    return uint8_t((qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000);
}

void measureGrey(const QImage& picture, InkMap& ink)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    ink.width = rgb.width();
    ink.height = rgb.height();
    ink.grey.resize(size_t(ink.width) * ink.height);
    for (int y = 0; y < ink.height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < ink.width; ++x)
            ink.grey[size_t(y) * ink.width + x] = luma(row[x]);
    }
}

// Each pixel's polarity, and its strengths in its own and the other polarity, written over
// `ink.strength` (the closing, the background behind dark ink) and `ink.other` (the opening, behind
// light ink): a full-screen picture needs no further arrays of its size. Which of the two is the
// background: the one nearer the mean of the surroundings, since background covers more of any
// neighbourhood than ink does. Between dark glyphs the opening is dark too, and that light gap must
// not count as light ink.
void tellPolarity(InkMap& ink, int radius)
{
    const int w = ink.width, h = ink.height, R = radius;
    const std::vector<uint8_t>& grey = ink.grey;
    ink.light.assign(grey.size(), 0);
    // The sums over each pixel's square: the columns' sums over the square's rows, kept as the square
    // moves down, then a running sum along the row.
    std::vector<uint32_t> columns(size_t(w), 0);
    std::vector<uint64_t> across(size_t(w) + 1, 0);
    int top = 0, bottom = 0;  // rows [top, bottom) are in `columns`
    for (int y = 0; y < h; ++y) {
        const int ya = std::max(0, y - R), yb = std::min(h, y + R + 1);
        for (; bottom < yb; ++bottom)
            for (int x = 0; x < w; ++x)
                columns[x] += grey[size_t(bottom) * w + x];
        for (; top < ya; ++top)
            for (int x = 0; x < w; ++x)
                columns[x] -= grey[size_t(top) * w + x];
        for (int x = 0; x < w; ++x)
            across[x + 1] = across[x] + columns[x];
        for (int x = 0; x < w; ++x) {
            const int xa = std::max(0, x - R), xb = std::min(w, x + R + 1);
            const int64_t total = int64_t(across[xb] - across[xa]);
            // Compared as sums over the square, which spares a division a pixel.
            const int64_t area = int64_t(yb - ya) * (xb - xa);
            const size_t i = size_t(y) * w + x;
            const uint8_t v = grey[i], open = ink.other[i], close = ink.strength[i];
            const bool light = std::abs(total - open * area) < std::abs(total - close * area);
            ink.strength[i] = uint8_t(light ? v - open : close - v);
            ink.other[i] = uint8_t(light ? close - v : v - open);
            ink.light[i] = light ? 1 : 0;
        }
    }
}

}  // namespace

InkMap measureInk(const QImage& picture, const InkParams& params)
{
    InkMap ink;
    measureGrey(picture, ink);
    const int r = params.backgroundWindowPx / 2, w = ink.width, h = ink.height;
    // Closing gives the background behind dark ink, opening the background behind light ink.
    ink.strength = filter2d(filter2d(ink.grey, w, h, r, 0, Max), w, h, r, 255, Min);
    ink.other = filter2d(filter2d(ink.grey, w, h, r, 255, Min), w, h, r, 0, Max);
    tellPolarity(ink, params.polarityRadiusPx);
    return ink;
}

}  // namespace zanfo::reading
