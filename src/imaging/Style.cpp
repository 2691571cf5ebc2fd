#include "imaging/Style.h"

#include "imaging/FontFamilies.h"
#include "imaging/Grouping.h"
#include "imaging/StrokeWeight.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zanfo {

namespace {

// Ring and grid thinning: a side of the ring takes at most about 60 or 30 samples, the fallback
// grid about 40 × 20, whatever the block's size.
constexpr int64_t RingDistance = 3;
constexpr int64_t RingColumns = 60;
constexpr int64_t RingRows = 30;
constexpr int64_t GridColumns = 40;
constexpr int64_t GridRows = 20;
// fg falls back to a neutral grey when the text barely differs from the background.
constexpr float FaintText = 60;
constexpr float FaintContrast = 80;
// The ink of a block with no line pixel to measure (or only lines too low to hold letters): light
// enough never to make its text bold.
constexpr double NoScanInk = 0.15;
// Above this mean coverage the desktop face's strokes are bold: its regular lines measure about 0.20
// to 0.30 (short lines without descenders and dense Chinese or Japanese characters the most), bold
// ones from 0.33 up.
constexpr double HeavySystemInk = 0.32;

PixelBox widen(const Rect& r)
{
    return {pixelFloor(r.minX()), pixelFloor(r.minY()), pixelCeil(r.maxX()), pixelCeil(r.maxY())};
}

void measureBackground(const Buf& buf, const PixelBox& b, Style& style)
{
    const int64_t D = b.x1 - b.x0;
    std::vector<RGB> ring;
    if (b.x0 < b.x1) {
        const int64_t sx = std::max<int64_t>(1, D / RingColumns);
        for (int64_t x = b.x0; x < b.x1; x += sx) {
            if (b.y0 - RingDistance >= 0)
                ring.push_back(buf.pixel(x, b.y0 - RingDistance));
            if (b.y1 + RingDistance < buf.h)
                ring.push_back(buf.pixel(x, b.y1 + RingDistance));
        }
    }
    if (b.y0 < b.y1) {
        const int64_t sy = std::max<int64_t>(1, (b.y1 - b.y0) / RingRows);
        for (int64_t y = b.y0; y < b.y1; y += sy) {
            if (b.x0 - RingDistance >= 0)
                ring.push_back(buf.pixel(b.x0 - RingDistance, y));
            if (b.x1 + RingDistance < buf.w)
                ring.push_back(buf.pixel(b.x1 + RingDistance, y));
        }
    }

    if (!ring.empty()) {
        style.bg = medianRGB(ring);
        std::vector<float> distances(ring.size());
        std::transform(ring.begin(), ring.end(), distances.begin(),
                       [&](const RGB& c) { return colourDistance(c, style.bg); });
        style.spread = median(std::move(distances));
        return;
    }
    // No ring (the block fills the picture): the median of a grid inside the block.
    style.spread = 0;
    style.bg = {};
    if (b.y0 < b.y1) {
        std::vector<RGB> grid;
        const int64_t ry = std::max<int64_t>(1, (b.y1 - b.y0) / GridRows);
        const int64_t rx = std::max<int64_t>(1, D / GridColumns);
        for (int64_t y = b.y0; y < b.y1; y += ry)
            for (int64_t x = b.x0; x < b.x1; x += rx)
                grid.push_back(buf.pixel(x, y));
        style.bg = medianRGB(grid);
    }
}

// Calls fn(pixel bytes) for every pixel of every line inside the picture, line by line, row by row,
// left to right: the scan order that breaks ties between equally distant pixels.
template <class Fn> void forEachLinePixel(const Buf& buf, const TextBlock& block, Fn fn)
{
    for (const TextLine& line : block.lines) {
        const PixelBox l = widen(line.rect);
        const int64_t yEnd = std::min(buf.h, l.y1), xEnd = std::min(buf.w, l.x1);
        const int64_t xStart = std::max<int64_t>(l.x0, 0);
        for (int64_t y = std::max<int64_t>(l.y0, 0); y < yEnd; ++y) {
            const uint8_t* p = &buf.d[static_cast<size_t>((y * buf.w + xStart) * 4)];
            for (int64_t x = xStart; x < xEnd; ++x, p += 4)
                fn(p);
        }
    }
}

// Where each line's pixels sit in the scan, and whether the line is high enough to hold letters.
struct LineSpan {
    size_t first = 0, count = 0;
    size_t rowLength = 0;
    bool holdsLetters = false;
};

// A line rectangle lower than this many pixels holds no letters (a dash, a rule): its share of ink
// tells nothing of the font's weight.
constexpr int64_t MinLetterHeight = 7;

// The coverage of the pixels of the lines that hold letters, row by row: a pixel's distance from bg
// over the text's, at most 1. Anti-aliased edges count for the share of the pixel they cover, whatever
// the contrast, so grey or light-on-dark text measures like black on white; `distances` is in scan
// order.
struct LetterCoverage {
    std::vector<float> coverage;
    std::vector<size_t> rows;  // each row's length in `coverage`, in order
};

LetterCoverage letterCoverage(const std::vector<float>& distances, const std::vector<LineSpan>& spans, float contrast)
{
    const float scale = 1.0f / std::max(contrast, 1.0f);
    LetterCoverage out;
    for (const LineSpan& span : spans) {
        if (!span.holdsLetters || span.rowLength == 0)
            continue;
        for (size_t i = span.first; i < span.first + span.count; ++i)
            out.coverage.push_back(std::min(distances[i] * scale, 1.0f));
        out.rows.insert(out.rows.end(), span.count / span.rowLength, span.rowLength);
    }
    return out;
}

// The mean coverage: the share of the letters' lines that their ink covers.
double inkCoverage(const std::vector<float>& coverage)
{
    double covered = 0;
    for (const float c : coverage)
        covered += c;
    return coverage.empty() ? NoScanInk : covered / static_cast<double>(coverage.size());
}

// The text colour (fg) and the share of ink, against the background already in `style`.
void measureInkAndTextColour(const Buf& buf, const TextBlock& block, Style& style)
{
    const RGB bg = style.bg;
    auto distance = [&bg](const uint8_t* p) {
        return std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b);
    };

    std::vector<LineSpan> spans;
    spans.reserve(block.lines.size());
    size_t area = 0;
    for (const TextLine& line : block.lines) {
        const PixelBox l = widen(line.rect);
        const int64_t cols = std::min(buf.w, l.x1) - std::max<int64_t>(l.x0, 0);
        const int64_t rows = std::min(buf.h, l.y1) - std::max<int64_t>(l.y0, 0);
        const size_t count = cols > 0 && rows > 0 ? static_cast<size_t>(cols * rows) : 0;
        spans.push_back({area, count, count > 0 ? static_cast<size_t>(cols) : 0, l.y1 - l.y0 >= MinLetterHeight});
        area += count;
    }
    std::vector<float> distances;
    distances.reserve(area);
    forEachLinePixel(buf, block, [&](const uint8_t* p) { distances.push_back(distance(p)); });
    const size_t total = distances.size();

    // fg is the mean of the k most distant pixels, ties kept in scan order (a stable sort by
    // decreasing distance). Found without sorting: the k-th largest distance splits the pixels into
    // those certainly taken and those taken in scan order while places remain.
    bool useGrey = total == 0;
    if (!useGrey) {
        const size_t k = total >= 12 ? total / 12 : 1;
        std::vector<float> order = distances;
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k - 1), order.end(),
                         std::greater<float>());
        const float kth = order[k - 1];
        const float largest = *std::max_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k));
        size_t above = 0;
        for (const float d : distances)
            above += d > kth;
        size_t equalPlaces = k - above;
        double sum[3] = {0, 0, 0};
        size_t i = 0;
        forEachLinePixel(buf, block, [&](const uint8_t* p) {
            const float d = distances[i++];
            if (d > kth || (d == kth && equalPlaces > 0)) {
                if (!(d > kth))
                    --equalPlaces;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            }
        });
        const float n = static_cast<float>(k);
        style.fg = {static_cast<float>(sum[0]) / n, static_cast<float>(sum[1]) / n, static_cast<float>(sum[2]) / n};
        useGrey = largest < FaintText || colourDistance(style.fg, bg) < FaintContrast;
    }
    if (useGrey) {
        const float luminance = 0.299f * bg.r + 0.587f * bg.g + 0.114f * bg.b;
        style.fg = luminance > 128 ? RGB{20, 20, 20} : RGB{240, 240, 240};
    }
    const LetterCoverage letters = letterCoverage(distances, spans, colourDistance(style.fg, bg));
    style.ink = inkCoverage(letters.coverage);
    style.stroke = strokeWidth(letters.coverage, letters.rows);
}

}  // namespace

const TextLine& sampleLine(const TextBlock& block)
{
    const TextLine* best = &block.lines.front();
    size_t bestCount = FontMatch::characterCount(best->text);
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const size_t count = FontMatch::characterCount(block.lines[i].text);
        if (count > bestCount) {
            bestCount = count;
            best = &block.lines[i];
        }
    }
    return *best;
}

FontMatch::Choice boldFromInk(FontMatch::Choice font, double ink)
{
    if (font.family == "System")
        font.bold = font.bold || ink > HeavySystemInk;
    return font;
}

FontMatch::Choice weighFont(FontMatch::Choice matched, const Style& style, const TextBlock& block)
{
    FontMatch::Choice font = boldFromInk(std::move(matched), style.ink);
    if (block.lines.empty() || !(style.stroke > 0))
        return font;
    // The size is told by the regular face: bold letters stand no higher.
    const TextLine& sample = sampleLine(block);
    constexpr double AnySize = 12;
    const QFont regular = candidateFont(font.family, false, font.italic, AnySize);
    if (const auto size = sizeForInkHeight(sample.text, regular, sample.rect.h))
        font.bold = font.bold && boldStrokes(style.stroke, *size);
    return font;
}

Style measureColours(const Buf& buf, const TextBlock& block)
{
    Style style;
    if (block.lines.empty()) {
        measureBackground(buf, {0, 0, 0, 0}, style);
        style.fg = {20, 20, 20};
        style.ink = NoScanInk;
        return style;
    }
    measureBackground(buf, widen(blockBounds(block)), style);
    measureInkAndTextColour(buf, block, style);
    return style;
}

Style measureStyle(const Buf& buf, const TextBlock& block, double* fontMs)
{
    Style style = measureColours(buf, block);
    if (block.lines.empty())
        return style;
    const TextLine& sample = sampleLine(block);
    const auto start = std::chrono::steady_clock::now();
    const FontMatch::Choice font = matchFont(buf, sample.text, sample.rect, style.bg, style.fg);
    if (fontMs)
        *fontMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    style.font = weighFont(font, style, block);
    return style;
}

}  // namespace zanfo
