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
// The patch misses the background inside the area when more than a quarter of the pixels that are
// not clearly text (lying less than ClearlyText of the way toward its colour) stray from it by more
// than PatchMiss (summed over the channels): a flat background or a gradient stays within 3 almost
// everywhere, a photo's blurred lights stray by 7 to 10, marble by 30 and more; a table's striped
// rows or a frame inside the area stray wherever they stand.
constexpr float ClearlyText = 0.5f;
constexpr float PatchMiss = 6;
constexpr double StrayShare = 0.75;
// Nor does it when over more than InkedShare of the area it lies a quarter of the way from the block's
// background toward the text colour further than the picture does.
constexpr float InkedFill = 0.25f;
constexpr double InkedShare = 0.02;
// Textured backgrounds. The local background is read from cells this share of a line high (at least
// MinCell pixels), and text lies within LineReach pixels of its lines: their rectangles are tight on
// the ink, the anti-aliased rim may reach one pixel beyond.
constexpr double CellShare = 0.5;
constexpr double MinCell = 4;
constexpr int64_t LineReach = 1;
// A cell's background is told by the share of its pixels that lean least toward the text colour:
// letters may cover three quarters of a cell before they take its background's place.
constexpr double LeastLeaningShare = 0.25;
// A seed of text lies SeedAboveBackground further toward the text colour than BackgroundShare of
// the background away from the lines, within MinSeedCoverage … MaxSeedCoverage: thin light text on a
// dark photo reaches little more than a third of the way in its thinnest strokes, marble's veins two
// thirds of the way toward dark text. Without background to compare, DefaultSeedCoverage.
constexpr double BackgroundShare = 0.99;
constexpr float SeedAboveBackground = 0.2f;
constexpr float MinSeedCoverage = 0.3f;
constexpr float MaxSeedCoverage = 0.85f;
constexpr float DefaultSeedCoverage = 0.7f;
// A rim cell next to a seed is text when it lies further from its background toward the text colour
// than GrainFactor times the background's median lean, within MinRimCoverage … MaxRimCoverage (about
// 1 and 5 levels of a dark-on-light contrast). A rim cell left as it is keeps what the text added to
// it; one repainted loses its grain: on marble a lower bar repaints grain that happened to be dark, a
// higher one leaves faint rims around every letter; on a flat background the faintest rim counts.
constexpr float GrainFactor = 2;
constexpr float MinRimCoverage = 0.005f;
constexpr float MaxRimCoverage = 0.03f;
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

// The masked cells of `out` start from `start` and are diffused in from the unmasked texture around
// them, the fixed boundary.
void diffuseInto(std::vector<RGB>& out, const std::vector<uint8_t>& mask, const std::vector<RGB>& start, int64_t cols,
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
            out[k] = start[k];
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

// The area's pixels as they are, row-major, cols × rows.
std::vector<RGB> areaPixels(const Buf& buf, const Area& a)
{
    const int64_t cols = a.cols(), rows = a.rows();
    std::vector<RGB> picture(static_cast<size_t>(cols * rows));
    for (int64_t j = 0; j < rows; ++j) {
        const uint8_t* p = &buf.d[static_cast<size_t>(((a.y0 + j) * buf.w + a.x0) * 4)];
        RGB* out = &picture[static_cast<size_t>(j * cols)];
        for (int64_t i = 0; i < cols; ++i, p += 4)
            out[i] = {float(p[0]), float(p[1]), float(p[2])};
    }
    return picture;
}

// How far `p` lies from `bg` toward `fg`, as a share of the way: 0 on the background, 1 on the text
// colour, the share of the pixel the text covers where its edge blends the two.
float coverage(const RGB& p, const RGB& bg, const RGB& fg)
{
    const float tr = fg.r - bg.r, tg = fg.g - bg.g, tb = fg.b - bg.b;
    const float length2 = std::max(tr * tr + tg * tg + tb * tb, 1.0f);
    return ((p.r - bg.r) * tr + (p.g - bg.g) * tg + (p.b - bg.b) * tb) / length2;
}

// Where each cell of a grid over one axis of the area begins, and for every pixel the two cells whose
// centres it lies between with the weight of the second.
struct CellAxis {
    std::vector<int64_t> starts;  // cells + 1 entries, the last the axis length
    std::vector<uint32_t> lower;  // per pixel
    std::vector<float> weight;    // per pixel, of lower + 1
    size_t cells() const { return starts.size() - 1; }
};

CellAxis cellAxis(int64_t length, double cell)
{
    CellAxis axis;
    const auto cells = static_cast<int64_t>(std::max(1.0, std::round(static_cast<double>(length) / cell)));
    for (int64_t c = 0; c <= cells; ++c)
        axis.starts.push_back(c * length / cells);
    axis.lower.resize(static_cast<size_t>(length));
    axis.weight.resize(static_cast<size_t>(length));
    size_t c = 0;
    for (int64_t i = 0; i < length; ++i) {
        auto centre = [&](size_t k) { return 0.5 * static_cast<double>(axis.starts[k] + axis.starts[k + 1] - 1); };
        while (c + 2 < axis.starts.size() && centre(c + 1) <= static_cast<double>(i))
            ++c;
        const double from = centre(c), to = c + 2 < axis.starts.size() ? centre(c + 1) : from;
        axis.lower[static_cast<size_t>(i)] = static_cast<uint32_t>(c);
        axis.weight[static_cast<size_t>(i)] =
            to > from ? static_cast<float>(std::clamp((static_cast<double>(i) - from) / (to - from), 0.0, 1.0)) : 0.0f;
    }
    return axis;
}

// The upper middle of `values`, reordering them.
float medianInPlace(std::vector<float>& values)
{
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// The pixels of one grid cell, and the scratch lists its background is found with.
struct Cell {
    int64_t x0, x1, y0, y1;  // columns x0 … x1 − 1, rows y0 … y1 − 1
};
struct CellScratch {
    std::vector<std::pair<float, uint32_t>> leaning;
    std::vector<float> channel;
};

// The background of one cell: the per-channel median of the share of its pixels that lean least
// toward the text colour (measured from the block's background), so that letters covering most of
// a cell, as heavy ones do, do not pass for its background.
RGB cellBackground(const std::vector<RGB>& picture, int64_t cols, const Cell& cell, const RGB& bg, const RGB& fg,
                   CellScratch& scratch)
{
    scratch.leaning.clear();
    for (int64_t j = cell.y0; j < cell.y1; ++j)
        for (int64_t i = cell.x0; i < cell.x1; ++i) {
            const auto k = static_cast<uint32_t>(j * cols + i);
            scratch.leaning.emplace_back(coverage(picture[k], bg, fg), k);
        }
    const auto kept =
        std::max<size_t>(1, static_cast<size_t>(LeastLeaningShare * static_cast<double>(scratch.leaning.size())));
    std::nth_element(scratch.leaning.begin(), scratch.leaning.begin() + static_cast<std::ptrdiff_t>(kept - 1),
                     scratch.leaning.end());
    RGB out;
    for (float RGB::*c : {&RGB::r, &RGB::g, &RGB::b}) {
        scratch.channel.clear();
        for (size_t n = 0; n < kept; ++n)
            scratch.channel.push_back(picture[scratch.leaning[n].second].*c);
        out.*c = medianInPlace(scratch.channel);
    }
    return out;
}

// The background behind the text, told from the area itself: each cell of a grid gives its
// background, blended between the cells' centres. Cells of half a line height hold background between
// the strokes, and follow a texture's light and dark patches (the glow behind a caption) that the
// patch from the area's edges knows nothing of.
std::vector<RGB> localBackground(const std::vector<RGB>& picture, int64_t cols, int64_t rows, double size,
                                 const RGB& bg, const RGB& fg)
{
    const CellAxis across = cellAxis(cols, size), down = cellAxis(rows, size);
    std::vector<RGB> cells(across.cells() * down.cells());
    CellScratch scratch;
    for (size_t cy = 0; cy < down.cells(); ++cy)
        for (size_t cx = 0; cx < across.cells(); ++cx)
            cells[cy * across.cells() + cx] = cellBackground(
                picture, cols, {across.starts[cx], across.starts[cx + 1], down.starts[cy], down.starts[cy + 1]}, bg, fg,
                scratch);
    std::vector<RGB> background(picture.size());
    const size_t last = across.cells() - 1, lastRow = down.cells() - 1;
    for (int64_t j = 0; j < rows; ++j) {
        const size_t y0 = down.lower[static_cast<size_t>(j)], y1 = std::min(y0 + 1, lastRow);
        const float v = down.weight[static_cast<size_t>(j)];
        for (int64_t i = 0; i < cols; ++i) {
            const size_t x0 = across.lower[static_cast<size_t>(i)], x1 = std::min(x0 + 1, last);
            const float u = across.weight[static_cast<size_t>(i)];
            const size_t w = across.cells();
            const RGB top = add(scale(cells[y0 * w + x0], 1 - u), scale(cells[y0 * w + x1], u));
            const RGB bottom = add(scale(cells[y1 * w + x0], 1 - u), scale(cells[y1 * w + x1], u));
            background[static_cast<size_t>(j * cols + i)] = add(scale(top, 1 - v), scale(bottom, v));
        }
    }
    return background;
}

// The cells on or next to a line: text lies nowhere else. A vein of marble or the edge of a photo's
// shape that leans toward the text colour away from the lines is never taken for text.
std::vector<uint8_t> nearLines(const Area& a, const std::vector<Rect>& lines)
{
    const int64_t cols = a.cols(), rows = a.rows();
    std::vector<uint8_t> near(static_cast<size_t>(cols * rows), 0);
    for (const Rect& line : lines) {
        const int64_t x0 = std::max<int64_t>(pixelFloor(line.minX()) - LineReach - a.x0, 0);
        const int64_t x1 = std::min<int64_t>(pixelCeil(line.maxX()) + LineReach - a.x0, cols);
        const int64_t y0 = std::max<int64_t>(pixelFloor(line.minY()) - LineReach - a.y0, 0);
        const int64_t y1 = std::min<int64_t>(pixelCeil(line.maxY()) + LineReach - a.y0, rows);
        for (int64_t j = y0; j < y1; ++j)
            std::fill_n(&near[static_cast<size_t>(j * cols + std::min(x0, x1))], std::max<int64_t>(x1 - x0, 0), 1);
    }
    return near;
}

// How far the background away from the lines leans toward the text colour: what a seed of text must
// outdo, and the grain a rim cell's lean must stand out of.
struct Leaning {
    float seed = DefaultSeedCoverage;
    float rim = MaxRimCoverage;
};

// A seed of text lies further toward the text colour than almost all of the background does (the
// darkest veins of marble reach two thirds of the way toward dark text, the glow of a photo hardly any
// of it toward light text); a rim cell leans further than the background's typical grain.
Leaning backgroundLeaning(const std::vector<float>& leaning, const std::vector<uint8_t>& near)
{
    std::vector<float> background;
    for (size_t k = 0; k < leaning.size(); ++k)
        if (!near[k])
            background.push_back(leaning[k]);
    if (background.empty())
        return {};
    const auto at =
        background.begin() + static_cast<std::ptrdiff_t>(BackgroundShare * static_cast<double>(background.size() - 1));
    std::nth_element(background.begin(), at, background.end());
    Leaning out;
    out.seed = std::clamp(*at + SeedAboveBackground, MinSeedCoverage, MaxSeedCoverage);
    for (float& v : background)
        v = std::abs(v);
    out.rim = std::clamp(GrainFactor * median(std::move(background)), MinRimCoverage, MaxRimCoverage);
    return out;
}

// Whether the patch fits the background inside the area. It does not where the pixels that are not
// clearly text stray from it (the ring around a block can look flat while the area inside holds a
// photo's lights or a table's striped rows), nor where it carries the text colour over pixels that
// have none: a side read across the letters of a line that the area overlaps smears them through it.
bool patchFits(const std::vector<RGB>& picture, const std::vector<RGB>& fill, const RGB& bg, const RGB& fg)
{
    std::vector<float> distances;
    distances.reserve(picture.size());
    size_t inked = 0;
    for (size_t k = 0; k < picture.size(); ++k) {
        if (coverage(picture[k], fill[k], fg) < ClearlyText)
            distances.push_back(colourDistance(picture[k], fill[k]));
        inked += coverage(fill[k], bg, fg) - coverage(picture[k], bg, fg) > InkedFill;
    }
    if (static_cast<double>(inked) > InkedShare * static_cast<double>(picture.size()))
        return false;
    if (distances.empty())
        return true;
    const auto at = distances.begin() + static_cast<std::ptrdiff_t>(StrayShare * static_cast<double>(distances.size()));
    std::nth_element(distances.begin(), at, distances.end());
    return *at <= PatchMiss;
}

// Whether a side of the patch stands in for picture that is not there. Where the patch is partly
// guessed, its straying from the area tells of the guess rather than of the background.
bool patchGuessed(const Buf& buf, const Area& a, const SideDepths& depths)
{
    const auto& [left, top, right, bottom] = depths;
    return a.x0 < left.deepest() || a.y0 < top.deepest() || a.x1 + right.deepest() >= buf.w ||
           a.y1 + bottom.deepest() >= buf.h;
}

double cellSize(const std::vector<Rect>& lines)
{
    double sum = 0;
    for (const Rect& line : lines)
        sum += line.h;
    const double mean = lines.empty() ? 0 : sum / static_cast<double>(lines.size());
    return std::max(CellShare * mean, MinCell);
}

// Letters cover well under half of their lines' rectangles (heavy ones at large sizes about a half).
// Seeds over most of them are a box in the text colour that the lines reach into, as a misread line
// across a table's coloured header does: the textured erase would wipe the box.
constexpr double MaxSeedShare = 0.6;
bool plausibleText(const std::vector<uint8_t>& seeds, const std::vector<uint8_t>& near)
{
    size_t seeded = 0, nearby = 0;
    for (size_t k = 0; k < seeds.size(); ++k) {
        seeded += seeds[k] != 0;
        nearby += near[k] != 0;
    }
    return static_cast<double>(seeded) <= MaxSeedShare * static_cast<double>(nearby);
}

// The cells a textured erase repaints (1), those it keeps but draws no fill from (ForeignInk), and the
// background diffused over them and their rim: where the final diffusion starts. None when what looks
// like text cannot be.
constexpr uint8_t ForeignInk = 2;
struct TextMask {
    std::vector<uint8_t> cells;
    std::vector<RGB> background;
};

// The text on a textured background: seeds that lie clearly toward the text colour (or as far from
// the background as the text colour in any direction, for a word in another colour), and around
// them the anti-aliased rim, judged against the background diffused in from beyond the rim. Only
// cells near the lines count.
TextMask textMask(const std::vector<RGB>& picture, const std::vector<RGB>& fill, const Area& a, const TextToErase& text)
{
    const int64_t cols = a.cols(), rows = a.rows();
    const std::vector<uint8_t> near = nearLines(a, text.lines);
    const std::vector<RGB> background = localBackground(picture, cols, rows, cellSize(text.lines), text.bg, text.fg);
    std::vector<float> leaning(picture.size());
    for (size_t k = 0; k < picture.size(); ++k)
        leaning[k] = coverage(picture[k], background[k], text.fg);
    const Leaning bar = backgroundLeaning(leaning, near);

    std::vector<uint8_t> mask(picture.size()), scratch(picture.size());
    for (size_t k = 0; k < picture.size(); ++k)
        mask[k] = near[k] && (leaning[k] > bar.seed ||
                              colourDistance(picture[k], background[k]) > colourDistance(text.fg, background[k]));
    if (!plausibleText(mask, near))
        return {};
    std::vector<uint8_t> rim = mask;
    growMask(rim, scratch, cols, rows);
    for (size_t k = 0; k < rim.size(); ++k)
        rim[k] = rim[k] && near[k] && !mask[k];

    // Ink away from the lines (the top of the next line's letters within the margin) is kept, but the
    // fill is not drawn toward it: it is background to no one.
    for (size_t k = 0; k < picture.size(); ++k)
        if (!near[k] && leaning[k] > bar.seed)
            mask[k] = ForeignInk;

    // The rim's background: diffused over seeds and rim from the cells beyond.
    std::vector<uint8_t> seedsAndRim(mask);
    for (size_t k = 0; k < rim.size(); ++k)
        seedsAndRim[k] |= rim[k];
    std::vector<RGB> beyond = picture;
    diffuseInto(beyond, seedsAndRim, fill, cols, rows);
    for (size_t k = 0; k < rim.size(); ++k)
        if (rim[k] && coverage(picture[k], beyond[k], text.fg) > bar.rim)
            mask[k] = 1;
    return {std::move(mask), std::move(beyond)};
}

// The textured erase: the text's cells diffused in from the background around them, every other cell
// as it was.
void repaintText(std::vector<RGB>& out, const TextMask& mask, int64_t cols, int64_t rows)
{
    const std::vector<RGB> picture = out;
    diffuseInto(out, mask.cells, mask.background, cols, rows);
    for (size_t k = 0; k < out.size(); ++k)
        if (mask.cells[k] == ForeignInk)
            out[k] = picture[k];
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

void eraseBlock(Buf& buf, const TextToErase& text)
{
    if (!std::isfinite(text.margin) || buf.w <= 0 || buf.h <= 0 || text.lines.empty())
        return;
    Rect rect = text.lines.front();
    for (size_t i = 1; i < text.lines.size(); ++i)
        rect = rect.united(text.lines[i]);
    Reach reach{text.margin, text.margin, text.margin, text.margin};
    SideDepths depths{};
    keepOffRules(buf, rect, reach, depths);
    const auto area = eraseArea(buf, rect, reach);
    if (!area)
        return;
    const std::vector<RGB> fill = coonsPatch(buf, *area, depths, text.bg);
    std::vector<RGB> out = areaPixels(buf, *area);
    if (!text.textured && (patchGuessed(buf, *area, depths) || patchFits(out, fill, text.bg, text.fg))) {
        writeArea(buf, *area, fill);
        return;
    }
    // Textured, or a background the patch does not match: only the text is repainted, what lies
    // around it kept.
    const TextMask mask = textMask(out, fill, *area, text);
    if (mask.cells.empty()) {
        writeArea(buf, *area, fill);
        return;
    }
    repaintText(out, mask, area->cols(), area->rows());
    writeArea(buf, *area, out);
}

}  // namespace zanfo
