#include "imaging/Grouping.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zanfo {

namespace {

// Bounds of "L continues the block whose last line is P", all strict, in units of the taller line.
constexpr double MaxGap = 0.75;     // L starts less than this far below P's bottom
constexpr double MaxOverlap = 0.5;  // and overlaps P by less than this
constexpr double MinRatio = 0.75;   // height(L) / height(P) strictly inside (MinRatio, MaxRatio)
constexpr double MaxRatio = 1.33;
constexpr double EdgeTolerance = 1.2;  // left edges, centres or right edges closer than this

bool continues(const Rect& p, const Rect& l)
{
    const double m = std::max(p.h, l.h);
    const double gap = l.minY() - p.maxY();
    if (!(gap < MaxGap * m && gap > -MaxOverlap * m))
        return false;
    // A zero-height P gives an infinite or undefined ratio, which fails the test.
    const double ratio = l.h / p.h;
    if (!(ratio > MinRatio && ratio < MaxRatio))
        return false;
    const double t = EdgeTolerance * m;
    return std::abs(l.minX() - p.minX()) < t || std::abs(l.midX() - p.midX()) < t || std::abs(l.maxX() - p.maxX()) < t;
}

}  // namespace

std::vector<std::vector<size_t>> groupLineIndices(const std::vector<TextLine>& lines)
{
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lines[a].rect.minY() < lines[b].rect.minY(); });

    std::vector<std::vector<size_t>> blocks;
    for (const size_t index : order) {
        const Rect& l = lines[index].rect;
        // The newest block is tried first, so a line that could continue two blocks joins the later.
        auto block = std::find_if(blocks.rbegin(), blocks.rend(),
                                  [&](const std::vector<size_t>& b) { return continues(lines[b.back()].rect, l); });
        if (block != blocks.rend())
            block->push_back(index);
        else
            blocks.push_back({index});
    }
    return blocks;
}

std::vector<TextBlock> groupLines(const std::vector<TextLine>& lines)
{
    std::vector<TextBlock> blocks;
    for (const auto& indices : groupLineIndices(lines)) {
        TextBlock block;
        block.lines.reserve(indices.size());
        for (const size_t i : indices)
            block.lines.push_back(lines[i]);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

double meanLineHeight(const TextBlock& block)
{
    if (block.lines.empty())
        return 0;
    double sum = 0;
    for (const auto& line : block.lines)
        sum += line.rect.h;
    return sum / static_cast<double>(block.lines.size());
}

Rect blockBounds(const TextBlock& block)
{
    if (block.lines.empty())
        return {};
    Rect bounds = block.lines.front().rect;
    for (size_t i = 1; i < block.lines.size(); ++i)
        bounds = bounds.united(block.lines[i].rect);
    return bounds;
}

}  // namespace zanfo
