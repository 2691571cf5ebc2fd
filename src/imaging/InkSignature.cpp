#include "imaging/InkSignature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zanfo::FontMatch {

namespace {

// A cell is inked above this coverage: anti-aliased edges and specks of texture are fainter.
constexpr float InkedAbove = 0.3f;
// Grey bytes: a byte is inked when byte / 255 > 0.3, that is from 77 up.
constexpr uint32_t FirstInkedByte = 77;
static_assert(FirstInkedByte / 255.0f > InkedAbove && (FirstInkedByte - 1) / 255.0f <= InkedAbove);
// An ink box of this many cells or fewer either way is a speck, no line of text.
constexpr int MaxSpeckCells = 3;
// The shears tried: −0.10 (a backslant) to 0.45 (steeper than any italic) in steps of 0.05.
constexpr int FirstShearStep = -2, LastShearStep = 9;
constexpr float ShearStep = 0.05f;
// Keeps the correlation of a flat signature finite (0).
constexpr float MinDeviationProduct = 0.000001f;

// The signature of a map seen through `Rows`, which finds the inked extent of a row and sums a run
// of a row's values: the captured line (floats) and the rendered samples (grey bytes, summed as
// integers) share one reduction.
template <class Rows> std::optional<Signature> signatureOf(int width, int height, const Rows& rows)
{
    int minX = width, maxX = -1, minY = height, maxY = -1;
    for (int y = 0; y < height; ++y) {
        int first = 0, last = 0;
        if (!rows.inkedExtent(y, first, last))
            continue;
        minX = std::min(minX, first);
        maxX = std::max(maxX, last);
        minY = std::min(minY, y);
        maxY = y;
    }
    if (maxX < 0 || maxX - minX + 1 <= MaxSpeckCells || maxY - minY + 1 <= MaxSpeckCells)
        return std::nullopt;

    const int iw = maxX - minX + 1, ih = maxY - minY + 1;
    // Each grid column and row covers an equal share of the ink box.
    const float gridColumns = static_cast<float>(SignatureColumns), gridRows = static_cast<float>(SignatureRows);
    int xs[SignatureColumns], xe[SignatureColumns];
    for (int j = 0; j < SignatureColumns; ++j) {
        xs[j] = minX + static_cast<int>(static_cast<float>(iw) * static_cast<float>(j) / gridColumns);
        int e = minX + static_cast<int>(static_cast<float>(iw) * static_cast<float>(j + 1) / gridColumns);
        e = std::max(e, xs[j] + 1);
        xe[j] = std::min(e, maxX + 1);
    }
    Signature sig{};
    for (int i = 0; i < SignatureRows; ++i) {
        const int ys = minY + static_cast<int>(static_cast<float>(ih) * static_cast<float>(i) / gridRows);
        int ye = minY + static_cast<int>(static_cast<float>(ih) * static_cast<float>(i + 1) / gridRows);
        ye = std::max(ye, ys + 1);
        ye = std::min(ye, maxY + 1);
        float* cells = &sig[static_cast<size_t>(i * SignatureColumns)];
        for (int y = ys; y < ye; ++y)
            for (int j = 0; j < SignatureColumns; ++j)
                cells[j] += rows.sum(y, xs[j], xe[j]);
        for (int j = 0; j < SignatureColumns; ++j) {
            const int n = (ye - ys) * (xe[j] - xs[j]);
            cells[j] = n > 0 ? cells[j] / static_cast<float>(n) : 0.0f;
        }
    }
    return sig;
}

struct FloatRows {
    const float* values;
    int width;
    bool inkedExtent(int y, int& first, int& last) const
    {
        const float* row = values + static_cast<ptrdiff_t>(y) * width;
        first = 0;
        while (first < width && !(row[first] > InkedAbove))
            ++first;
        if (first == width)
            return false;
        last = width - 1;
        while (!(row[last] > InkedAbove))
            --last;
        return true;
    }
    float sum(int y, int xs, int xe) const
    {
        const float* row = values + static_cast<ptrdiff_t>(y) * width;
        float s = 0;
        for (int x = xs; x < xe; ++x)
            s += row[x];
        return s;
    }
};

// White text drawn on black into 32-bit pixels: the green byte is the grey level.
struct GreyRows {
    const uint32_t* pixels;
    int width;
    static uint32_t grey(uint32_t pixel) { return (pixel >> 8) & 0xffu; }
    bool inkedExtent(int y, int& first, int& last) const
    {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        first = 0;
        while (first < width && grey(row[first]) < FirstInkedByte)
            ++first;
        if (first == width)
            return false;
        last = width - 1;
        while (grey(row[last]) < FirstInkedByte)
            --last;
        return true;
    }
    float sum(int y, int xs, int xe) const
    {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        uint32_t s = 0;
        for (int x = xs; x < xe; ++x)
            s += grey(row[x]);
        return static_cast<float>(s) / 255.0f;
    }
};

// byte / 255 for every grey level, as the rendered samples' map values.
const std::array<float, 256>& greyValues()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
        return t;
    }();
    return table;
}

}  // namespace

std::optional<Signature> shapeSignature(const InkMap& map)
{
    if (map.width <= 0 || map.height <= 0 ||
        map.values.size() < static_cast<size_t>(map.width) * static_cast<size_t>(map.height))
        return std::nullopt;
    return signatureOf(map.width, map.height, FloatRows{map.values.data(), map.width});
}

std::optional<Signature> greySignature(const uint32_t* pixels, int width, int height)
{
    return signatureOf(width, height, GreyRows{pixels, width});
}

InkMap greyInkMap(const uint32_t* pixels, int width, int height)
{
    InkMap map{width, height, {}};
    map.values.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto& grey = greyValues();
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x)
            map.values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                grey[GreyRows::grey(row[x])];
    }
    return map;
}

float slant(const InkMap& map)
{
    const int W = map.width, H = map.height;
    if (W <= 0 || H <= 0)
        return 0;
    float bestShear = 0;
    double bestScore = -1;
    std::vector<int> hist(static_cast<size_t>(W + H));
    for (int k = FirstShearStep; k <= LastShearStep; ++k) {
        const float s = static_cast<float>(k) * ShearStep;
        std::fill(hist.begin(), hist.end(), 0);
        for (int r = 0; r < H; ++r) {
            const int off = static_cast<int>(s * (static_cast<float>(H) / 2.0f - static_cast<float>(r)));
            const float* row = &map.values[static_cast<size_t>(r) * static_cast<size_t>(W)];
            for (int c = 0; c < W; ++c) {
                if (row[c] > InkedAbove) {
                    const int idx = c - off + H / 2;
                    if (idx >= 0 && idx < W + H)
                        ++hist[static_cast<size_t>(idx)];
                }
            }
        }
        double sum = 0;
        for (const int n : hist)
            sum += n;
        const double mean = sum / static_cast<double>(W + H);
        double score = 0;
        for (const int n : hist)
            score += (n - mean) * (n - mean);
        if (score > bestScore) {
            bestScore = score;
            bestShear = s;
        }
    }
    return bestShear;
}

float correlation(const Signature& a, const Signature& b)
{
    const float n = static_cast<float>(a.size());
    float sa = 0, sb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
    }
    const float ma = sa / n, mb = sb / n;
    float num = 0, da = 0, db = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const float x = a[i] - ma, y = b[i] - mb;
        num += x * y;
        da += x * x;
        db += y * y;
    }
    return num / std::max(std::sqrt(da * db), MinDeviationProduct);
}

}  // namespace zanfo::FontMatch
