#include "imaging/reading/LineGraph.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zanfo::reading {

namespace {

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i)
    {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

// Whether two boxes are linked: side by side on one row, no further apart than `gap` times the
// taller one, or (glyph pieces only, with `stack`) stacked.
bool linked(const Box& a, const Box& b, double gap, bool stack, const Apart& apart, const GraphParams& p)
{
    const int lo = std::min(a.h(), b.h()), hi = std::max(a.h(), b.h());
    const bool row = verticalOverlap(a, b) >= p.rowOverlap * lo && horizontalGap(a, b) <= gap * hi;
    const bool stacked = stack && -horizontalGap(a, b) >= p.stackOverlap * std::min(a.w(), b.w()) &&
                         -verticalOverlap(a, b) <= p.stackGapHeights * hi + p.stackSlackPx &&
                         std::max(a.w(), b.w()) <= p.maxStackWidthRatio * std::min(a.w(), b.w());
    return (row || stacked) && !(row && apart(a, b));
}

// Joins linked boxes of one polarity. Boxes are visited in order of their left edge so that only
// near neighbours are compared. Each box's group is the index of one of its members.
std::vector<int> joinRows(const std::vector<Box>& boxes, const std::vector<bool>& light, double gap, bool stack,
                          const Apart& apart, const GraphParams& p)
{
    std::vector<int> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].x0 < boxes[b].x0; });
    int tallest = 1;
    for (const Box& b : boxes)
        tallest = std::max(tallest, b.h());
    UnionFind uf(boxes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const Box& a = boxes[order[i]];
        const int reach = a.x1 + int(std::ceil(gap * tallest));
        for (size_t j = i + 1; j < order.size() && boxes[order[j]].x0 <= reach; ++j)
            if (light[order[i]] == light[order[j]] && linked(a, boxes[order[j]], gap, stack, apart, p))
                uf.join(order[i], order[j]);
    }
    std::vector<int> group(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        group[i] = uf.find(int(i));
    return group;
}

// The steps from each glyph centre to the next, of glyphs spanning `spans` (in order of their
// centres). The pieces of one glyph (a colon's dots) share a cell and make no step. At small sizes
// two glyphs may touch ("ed" one piece): given the cell `pitch` (none when 0), a piece
// touchingWidthCells to mostTouchingWidthCells wide is taken for two glyphs side by side. A wider
// piece (CJK characters touching) is not.
std::vector<double> pitchSteps(const std::vector<std::pair<int, int>>& spans, double pitch, const GraphParams& p)
{
    std::vector<double> centres;
    for (const auto& [x0, x1] : spans) {
        const bool pair =
            pitch > 0 && x1 - x0 >= p.touchingWidthCells * pitch && x1 - x0 <= p.mostTouchingWidthCells * pitch;
        const int cells = pair ? 2 : 1;
        for (int k = 0; k < cells; ++k)
            centres.push_back(x0 + (k + 0.5) * (x1 - x0) / cells);
    }
    std::vector<double> steps;
    for (size_t k = 1; k < centres.size(); ++k)
        if (centres[k] - centres[k - 1] > 1)
            steps.push_back(centres[k] - centres[k - 1]);
    return steps;
}

// The cell: the most common step between neighbours, made exact over all steps. Glyph centres fall
// on whole or half pixels, and a cell of 7.5 pixels gives as many steps of 7 and 8 as of 7.5.
double exactPitch(const std::vector<double>& steps, double pitch, const GraphParams& p)
{
    double length = 0, cells = 0;
    for (double step : steps)
        if (const double n = std::round(step / pitch); n >= 1 && n <= p.mostCellsApart) {
            length += step;
            cells += n;
        }
    return cells > 0 ? length / cells : pitch;
}

}  // namespace

std::vector<Cluster> joinIntoLines(const std::vector<Box>& boxes, const std::vector<bool>& light, const Apart& apart,
                                   const GraphParams& p)
{
    const auto words = joinRows(boxes, light, p.wordGapHeights, true, apart, p);
    std::vector<int> wordIndex(boxes.size(), -1);
    std::vector<Box> wordBoxes;
    std::vector<bool> wordLight;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const int root = words[i];
        if (wordIndex[root] < 0) {
            wordIndex[root] = int(wordBoxes.size());
            wordBoxes.push_back(boxes[root]);
            wordLight.push_back(light[root]);
        }
        Box& b = wordBoxes[wordIndex[root]];
        b = unite(b, boxes[i]);
    }
    const auto rows = joinRows(wordBoxes, wordLight, p.lineGapHeights, false, apart, p);

    std::vector<int> lineOf(wordBoxes.size(), -1);
    std::vector<Cluster> lines;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const int root = rows[wordIndex[words[i]]];
        if (lineOf[root] < 0) {
            lineOf[root] = int(lines.size());
            lines.push_back({boxes[i], light[i], {}});
        }
        Cluster& l = lines[lineOf[root]];
        l.box = unite(l.box, boxes[i]);
        l.members.push_back(int(i));
    }
    return lines;
}

bool ruleBetween(const Glyphs& glyphs, const Box& a, const Box& b, const GraphParams& p)
{
    const Box& left = a.x0 <= b.x0 ? a : b;
    const Box& right = a.x0 <= b.x0 ? b : a;
    // The rule needs a column of background on either side of it.
    const int x0 = left.x1, x1 = right.x0;
    if (x1 - x0 < 3)
        return false;
    // A rule runs on above and below the glyphs, where the edges of their strokes do not.
    const int y0 = std::max(0, std::min(a.y0, b.y0) - 1), y1 = std::min(glyphs.height, std::max(a.y1, b.y1) + 1);
    auto grey = [&](int x, int y) { return int(glyphs.grey[size_t(y) * glyphs.width + x]); };
    for (int x = x0 + 1; x < x1 - 1; ++x) {
        int low = 255, high = 0;
        bool lighter = true, darker = true;
        for (int y = y0; y < y1 && (lighter || darker); ++y) {
            const int v = grey(x, y), before = grey(x0, y), after = grey(x1 - 1, y);
            low = std::min(low, v);
            high = std::max(high, v);
            lighter = lighter && v >= std::max(before, after) + p.ruleContrastLevels;
            darker = darker && v + p.ruleContrastLevels <= std::min(before, after);
        }
        if ((lighter || darker) && high - low <= p.ruleSpreadLevels)
            return true;
    }
    return false;
}

std::vector<std::pair<int, int>> spansOf(const std::vector<int>& members, const std::vector<Box>& boxes)
{
    std::vector<std::pair<int, int>> spans;
    for (int m : members)
        spans.emplace_back(boxes[size_t(m)].x0, boxes[size_t(m)].x1);
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.first + a.second < b.first + b.second; });
    return spans;
}

std::optional<double> gridPitch(const std::vector<std::pair<int, int>>& spans, const GraphParams& p)
{
    std::vector<double> steps = pitchSteps(spans, 0, p);
    if (steps.size() < size_t(p.minPitchSteps))
        return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double common = steps[steps.size() / 2];
    steps = pitchSteps(spans, common, p);
    const double pitch = exactPitch(steps, common, p);
    size_t onPitch = 0;
    for (double step : steps) {
        const double cells = step / pitch;
        if (cells > p.mostCellsApart + p.pitchToleranceCells)
            return std::nullopt;
        onPitch += std::round(cells) >= 1 && std::abs(cells - std::round(cells)) <= p.pitchToleranceCells ? 1 : 0;
    }
    if (double(onPitch) < p.onPitchShare * double(steps.size()))
        return std::nullopt;
    return pitch;
}

bool standOnOnePitch(const std::vector<std::pair<int, int>>& spans, const GraphParams& p)
{
    return gridPitch(spans, p).has_value();
}

}  // namespace zanfo::reading
