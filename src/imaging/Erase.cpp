#include "imaging/Erase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zanfo {

namespace {

constexpr double MarginShare = 0.14;
constexpr double MinMargin = 2;
// Profiles average a 3 × 3 patch this deep outside the area.
constexpr int64_t ProfileDepth = 3;
// A rule along a side: a row (or column) where this share of the pixels steps away from the row
// before it by more than RuleStep (summed over the channels).
constexpr double RuleShare = 0.6;
constexpr float RuleStep = 24;
// Textured backgrounds: a cell is text when it differs from the fill by more than this many times
// the typical difference, and at least by MinTextDifference.
constexpr float DifferenceFactor = 3;
constexpr float MinTextDifference = 55;
// Text cells are grown by one cell: enough to take in the anti-aliased rim that the threshold
// misses. A second cell takes in nothing but background on real pages (marble at 1× and 2×: no
// letter pixel is left out after one pass, and the second pass doubles the masked background),
// and every background cell taken in loses its texture to the smooth diffusion.
constexpr int MaskGrowth = 1;
constexpr int DiffusionSweeps = 80;
// The diffusion sweeps over-relax: each masked cell moves this far past the mean of its neighbours.
// Plain averaging needs thousands of sweeps to carry the boundary into the middle of a bold line at
// 2× (about 20 cells across); over-relaxed, 80 sweeps reach the same settled fill. Between 1 and 2.
constexpr float Relaxation = 1.8f;

RGB add(RGB a, const RGB& b)
{
    a.r += b.r;
    a.g += b.g;
    a.b += b.b;
    return a;
}

RGB scale(RGB a, float f)
{
    a.r *= f;
    a.g *= f;
    a.b *= f;
    return a;
}

// Where a side's colours are read: rows (or columns) `first` … `first + count − 1` beyond the area's
// edge; 0 is the area's own edge.
struct Depths {
    int64_t first = 1, count = ProfileDepth;
    bool ruled = false;  // a rule runs along this side
    int64_t deepest() const { return first + count - 1; }
};
// Left, top, right, bottom.
using SideDepths = std::array<Depths, 4>;

// Along a side, a profile averages its neighbours e = −1 … 1; at an end of the side where a rule runs
// across, only e = 0 and the neighbour inside.
struct Across {
    int64_t from = -1, to = 1;
};

// Mean of the reads at (x + dx·d + ex·e, y + dy·d + ey·e) for e in `across` and d in `depths`.
RGB patchMean(const Buf& buf, int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t ex, int64_t ey,
              const Depths& depths, Across across = {})
{
    RGB sum;
    for (int64_t e = across.from; e <= across.to; ++e)
        for (int64_t d = depths.first; d < depths.first + depths.count; ++d)
            sum = add(sum, buf.pixel(x + dx * d + ex * e, y + dy * d + ey * e));
    return scale(sum, 1.0f / static_cast<float>((across.to - across.from + 1) * depths.count));
}

// One pass of "masked if any of the up to 8 neighbours was masked": a 3 × 3 dilation, done as a
// row pass then a column pass (the square neighbourhood separates).
void growMask(std::vector<uint8_t>& mask, std::vector<uint8_t>& scratch, int64_t cols, int64_t rows)
{
    for (int64_t j = 0; j < rows; ++j) {
        const uint8_t* in = &mask[static_cast<size_t>(j * cols)];
        uint8_t* out = &scratch[static_cast<size_t>(j * cols)];
        for (int64_t i = 0; i < cols; ++i)
            out[i] = in[i] | (i > 0 ? in[i - 1] : 0) | (i + 1 < cols ? in[i + 1] : 0);
    }
    for (int64_t j = 0; j < rows; ++j) {
        const uint8_t* up = j > 0 ? &scratch[static_cast<size_t>((j - 1) * cols)] : nullptr;
        const uint8_t* mid = &scratch[static_cast<size_t>(j * cols)];
        const uint8_t* down = j + 1 < rows ? &scratch[static_cast<size_t>((j + 1) * cols)] : nullptr;
        uint8_t* out = &mask[static_cast<size_t>(j * cols)];
        for (int64_t i = 0; i < cols; ++i)
            out[i] = mid[i] | (up ? up[i] : 0) | (down ? down[i] : 0);
    }
}

}  // namespace

double eraseMargin(double meanLineHeight)
{
    return std::max(MarginShare * meanLineHeight, MinMargin);
}

namespace {

// The pixels an erase repaints: columns x0 … x1 and rows y0 … y1, edges included.
struct Area {
    int64_t x0, y0, x1, y1;
    int64_t cols() const { return x1 - x0 + 1; }
    int64_t rows() const { return y1 - y0 + 1; }
};

// How far the area reaches beyond the text on each side, in pixels.
struct Reach {
    double left, top, right, bottom;
};

// The block's rectangle grown by the reach, in whole pixels, inside the picture; none when too little
// of it is left.
std::optional<Area> eraseArea(const Buf& buf, const Rect& rect, const Reach& reach)
{
    if (buf.w <= 0 || buf.h <= 0)
        return std::nullopt;
    const double left = std::floor(rect.minX() - reach.left), top = std::floor(rect.minY() - reach.top);
    const double right = std::ceil(rect.maxX() + reach.right), bottom = std::ceil(rect.maxY() + reach.bottom);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return std::nullopt;
    // Clamped as doubles first, so a block far outside the picture cannot overflow the integers.
    const Area a{static_cast<int64_t>(std::clamp(left, 0.0, static_cast<double>(buf.w))),
                 static_cast<int64_t>(std::clamp(top, 0.0, static_cast<double>(buf.h))),
                 static_cast<int64_t>(std::clamp(right, -1.0, static_cast<double>(buf.w - 1))),
                 static_cast<int64_t>(std::clamp(bottom, -1.0, static_cast<double>(buf.h - 1)))};
    if (a.x0 + 1 >= a.x1 || a.y0 + 1 >= a.y1)
        return std::nullopt;
    return a;
}

// One side of the text: the direction away from it, and where its rows (or columns) start.
struct Side {
    int64_t dx, dy;    // outward
    int64_t edge;      // the text's last row (or column) on this side
    int64_t from, to;  // the span along the side, inclusive
};

// The four sides of `rect` in whole pixels: left, top, right, bottom.
std::array<Side, 4> sidesOf(const Rect& rect)
{
    const int64_t x0 = pixelFloor(rect.minX()), x1 = pixelCeil(rect.maxX()) - 1;
    const int64_t y0 = pixelFloor(rect.minY()), y1 = pixelCeil(rect.maxY()) - 1;
    return {Side{-1, 0, x0, y0, y1}, Side{0, -1, y0, x0, x1}, Side{1, 0, x1, y0, y1}, Side{0, 1, y1, x0, x1}};
}

// A line of another shade along one side of the text (the separator under a list row, a table's
// border, a focus ring): the first row (or column) k = 2 … `reach` beyond the text where most pixels
// step away from row k − 1. 0 when there is none. A gradient changes too slowly to step.
int64_t ruleDistance(const Buf& buf, const Side& side, int64_t reach)
{
    // Only the part of the side inside the picture, and only rows inside it.
    const int64_t along = side.dx != 0 ? buf.h : buf.w, across = side.dx != 0 ? buf.w : buf.h;
    const int64_t from = std::max<int64_t>(side.from, 0), to = std::min<int64_t>(side.to, along - 1);
    const int64_t span = to - from + 1;
    if (span <= 0 || side.edge < 0 || side.edge >= across)
        return 0;
    reach = std::min(reach, side.dx + side.dy > 0 ? across - 1 - side.edge : side.edge);
    auto at = [&](int64_t k, int64_t t) {
        return side.dx != 0 ? buf.pixel(side.edge + side.dx * k, t) : buf.pixel(t, side.edge + side.dy * k);
    };
    for (int64_t k = 2; k <= reach; ++k) {
        int64_t steps = 0;
        for (int64_t t = from; t <= to; ++t)
            steps += colourDistance(at(k, t), at(k - 1, t)) > RuleStep;
        if (static_cast<double>(steps) >= RuleShare * static_cast<double>(span))
            return k;
    }
    return 0;
}

// Where a rule runs along a side within the area's reach or its profile's depth, the area stops short
// of it, and the side's colours are read from the background between the area and the rule, or from
// the area's own edge when the rule lies right beyond it.
void keepOffRules(const Buf& buf, const Rect& rect, Reach& reach, SideDepths& depths)
{
    const std::array<Side, 4> sides = sidesOf(rect);
    double* reaches[4] = {&reach.left, &reach.top, &reach.right, &reach.bottom};
    const double bounds[4] = {rect.minX(), rect.minY(), rect.maxX(), rect.maxY()};
    for (size_t i = 0; i < 4; ++i) {
        const Side& side = sides[i];
        const int64_t dir = side.dx + side.dy;  // +1 rightwards or downwards, −1 the other way
        const int64_t k = ruleDistance(buf, side, pixelCeil(*reaches[i]) + ProfileDepth + 1);
        if (k == 0)
            continue;
        const int64_t rule = side.edge + dir * k;
        const double b = bounds[i];
        int64_t outer = dir > 0 ? pixelCeil(b + *reaches[i]) : pixelFloor(b - *reaches[i]);
        if ((rule - outer) * dir <= 0) {
            *reaches[i] = dir > 0 ? static_cast<double>(rule - 1) - b : b - static_cast<double>(rule + 1);
            outer = rule - dir;
        }
        const int64_t between = (rule - outer) * dir - 1;
        depths[i] = between >= 1 ? Depths{1, std::min(between, ProfileDepth), true} : Depths{0, 1, true};
    }
}

// The colours just outside the area's four sides, `fallback` where the picture ends, blended over
// the area by a Coons patch: the two linear blends of opposite sides minus the bilinear blend of the
// corners. Row-major, cols × rows.
std::vector<RGB> coonsPatch(const Buf& buf, const Area& a, const SideDepths& depths, const RGB& fallback)
{
    const int64_t cols = a.cols(), rows = a.rows(), Wg = cols - 1, Hg = rows - 1;
    std::vector<RGB> L(static_cast<size_t>(rows), fallback), R(static_cast<size_t>(rows), fallback);
    std::vector<RGB> T(static_cast<size_t>(cols), fallback), B(static_cast<size_t>(cols), fallback);
    const auto& [left, top, right, bottom] = depths;
    // At the ends of a side, a profile does not average across a rule on the side it meets.
    auto across = [](int64_t k, int64_t last, const Depths& before, const Depths& after) {
        return Across{k == 0 && before.ruled ? 0 : -1, k == last && after.ruled ? 0 : 1};
    };
    for (int64_t j = 0; j < rows; ++j) {
        const int64_t y = a.y0 + j;
        const Across along = across(j, Hg, top, bottom);
        if (a.x0 >= left.deepest())
            L[static_cast<size_t>(j)] = patchMean(buf, a.x0, y, -1, 0, 0, 1, left, along);
        if (a.x1 + right.deepest() < buf.w)
            R[static_cast<size_t>(j)] = patchMean(buf, a.x1, y, 1, 0, 0, 1, right, along);
    }
    for (int64_t i = 0; i < cols; ++i) {
        const int64_t x = a.x0 + i;
        const Across along = across(i, Wg, left, right);
        if (a.y0 >= top.deepest())
            T[static_cast<size_t>(i)] = patchMean(buf, x, a.y0, 0, -1, 1, 0, top, along);
        if (a.y1 + bottom.deepest() < buf.h)
            B[static_cast<size_t>(i)] = patchMean(buf, x, a.y1, 0, 1, 1, 0, bottom, along);
    }
    const RGB c00 = scale(add(L.front(), T.front()), 0.5f);
    const RGB c10 = scale(add(R.front(), T.back()), 0.5f);
    const RGB c01 = scale(add(L.back(), B.front()), 0.5f);
    const RGB c11 = scale(add(R.back(), B.back()), 0.5f);

    std::vector<RGB> fill(static_cast<size_t>(cols * rows));
    for (int64_t j = 0; j < rows; ++j) {
        const float v = static_cast<float>(j) / static_cast<float>(Hg);
        const RGB& l = L[static_cast<size_t>(j)];
        const RGB& r = R[static_cast<size_t>(j)];
        RGB* out = &fill[static_cast<size_t>(j * cols)];
        for (int64_t i = 0; i < cols; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(Wg);
            const RGB& t = T[static_cast<size_t>(i)];
            const RGB& b = B[static_cast<size_t>(i)];
            const float w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w01 = (1 - u) * v, w11 = u * v;
            out[i].r = (1 - u) * l.r + u * r.r + (1 - v) * t.r + v * b.r -
                       (w00 * c00.r + w10 * c10.r + w01 * c01.r + w11 * c11.r);
            out[i].g = (1 - u) * l.g + u * r.g + (1 - v) * t.g + v * b.g -
                       (w00 * c00.g + w10 * c10.g + w01 * c01.g + w11 * c11.g);
            out[i].b = (1 - u) * l.b + u * r.b + (1 - v) * t.b + v * b.b -
                       (w00 * c00.b + w10 * c10.b + w01 * c01.b + w11 * c11.b);
        }
    }
    return fill;
}

// The text on a textured background: the cells that differ clearly from the fill, grown a little.
// `picture` gets the area's pixels as they are.
std::vector<uint8_t> textMask(const Buf& buf, const Area& a, const std::vector<RGB>& fill, std::vector<RGB>& picture)
{
    const int64_t cols = a.cols(), rows = a.rows();
    picture.resize(fill.size());
    std::vector<float> differences(fill.size());
    for (int64_t j = 0; j < rows; ++j) {
        const uint8_t* p = &buf.d[static_cast<size_t>(((a.y0 + j) * buf.w + a.x0) * 4)];
        for (int64_t i = 0; i < cols; ++i, p += 4) {
            const size_t k = static_cast<size_t>(j * cols + i);
            picture[k] = {float(p[0]), float(p[1]), float(p[2])};
            differences[k] = colourDistance(picture[k], fill[k]);
        }
    }
    const float threshold = std::max(DifferenceFactor * median(differences), MinTextDifference);
    std::vector<uint8_t> mask(fill.size()), scratch(fill.size());
    for (size_t k = 0; k < fill.size(); ++k)
        mask[k] = differences[k] > threshold;
    for (int pass = 0; pass < MaskGrowth; ++pass)
        growMask(mask, scratch, cols, rows);
    return mask;
}

// The masked cells of `out` start from the fill and are diffused in from the unmasked texture around
// them, the fixed boundary.
void diffuseInto(std::vector<RGB>& out, const std::vector<uint8_t>& mask, const std::vector<RGB>& fill, int64_t cols,
                 int64_t rows)
{
    // The masked cells in sweep order (row-major) with their four neighbours, an off-grid neighbour
    // being the nearest cell inside the grid: worked out once, not in each of the 80 sweeps.
    struct Cell {
        uint32_t k, left, right, up, down;
    };
    std::vector<Cell> masked;
    for (int64_t j = 0; j < rows; ++j) {
        for (int64_t i = 0; i < cols; ++i) {
            const auto k = static_cast<uint32_t>(j * cols + i);
            if (!mask[k])
                continue;
            out[k] = fill[k];
            masked.push_back({k, i > 0 ? k - 1 : k, i + 1 < cols ? k + 1 : k,
                              j > 0 ? k - static_cast<uint32_t>(cols) : k,
                              j + 1 < rows ? k + static_cast<uint32_t>(cols) : k});
        }
    }
    for (int sweep = 0; sweep < DiffusionSweeps; ++sweep) {
        for (const Cell& m : masked) {
            const RGB& l = out[m.left];
            const RGB& r = out[m.right];
            const RGB& u = out[m.up];
            const RGB& d = out[m.down];
            // In place: cells later in the sweep already see this one's new value.
            RGB& c = out[m.k];
            c.r += Relaxation * ((l.r + r.r + u.r + d.r) * 0.25f - c.r);
            c.g += Relaxation * ((l.g + r.g + u.g + d.g) * 0.25f - c.g);
            c.b += Relaxation * ((l.b + r.b + u.b + d.b) * 0.25f - c.b);
        }
    }
}

void writeArea(Buf& buf, const Area& a, const std::vector<RGB>& colours)
{
    const int64_t cols = a.cols();
    for (int64_t j = 0; j < a.rows(); ++j)
        for (int64_t i = 0; i < cols; ++i) {
            const RGB& c = colours[static_cast<size_t>(j * cols + i)];
            buf.setPixelRounded(a.x0 + i, a.y0 + j, c.r, c.g, c.b);
        }
}

}  // namespace

void eraseBlock(Buf& buf, bool textured, const Rect& rect, double margin, const RGB& fallback)
{
    if (!std::isfinite(margin) || buf.w <= 0 || buf.h <= 0)
        return;
    Reach reach{margin, margin, margin, margin};
    SideDepths depths{};
    keepOffRules(buf, rect, reach, depths);
    const auto area = eraseArea(buf, rect, reach);
    if (!area)
        return;
    const std::vector<RGB> fill = coonsPatch(buf, *area, depths, fallback);
    if (!textured) {
        writeArea(buf, *area, fill);
        return;
    }
    // Textured: only what looks like text is repainted, the texture around it kept.
    std::vector<RGB> out;
    const std::vector<uint8_t> mask = textMask(buf, *area, fill, out);
    diffuseInto(out, mask, fill, area->cols(), area->rows());
    writeArea(buf, *area, out);
}

}  // namespace zanfo
