#include "imaging/reading/Lines.h"

#include "imaging/reading/Classify.h"
#include "imaging/reading/LineGraph.h"
#include "imaging/reading/LineKinds.h"
#include "imaging/reading/TallLines.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace zanfo::reading {

namespace {

Box boxOf(const std::vector<int>& members, const std::vector<Box>& boxes)
{
    Box box = boxes[size_t(members.front())];
    for (int c : members)
        box = unite(box, boxes[size_t(c)]);
    return box;
}

// Lines left without glyphs by a stage are taken out of the list at the end of it.
void dropEmpty(std::vector<Cluster>& lines)
{
    std::erase_if(lines, [](const Cluster& line) { return line.members.empty(); });
}

// A weak piece alone, or at either end of a line and less than faintShare of its strongest piece, is
// the edge of a shadow, a photo or a highlighted row.
void dropFaintEnds(std::vector<Cluster>& lines, const Glyphs& glyphs, const std::vector<Box>& boxes,
                   const LineFinderParams& params)
{
    const auto piece = [&](int c) -> const Component& { return glyphs.glyphs[size_t(c)]; };
    const auto weak = [&](int c) { return isWeak(piece(c), params.components); };
    for (Cluster& line : lines) {
        if (line.members.size() == 1 && weak(line.members[0]))
            line.members.clear();
        if (line.members.size() < 3)
            continue;
        uint8_t strongest = 0;
        for (int c : line.members)
            strongest = std::max(strongest, piece(c).contrast);
        auto faint = [&](int c) { return weak(c) && piece(c).contrast < params.lines.faintShare * strongest; };
        auto byLeft = [&](int a, int b) { return boxes[a].x0 < boxes[b].x0; };
        auto byRight = [&](int a, int b) { return boxes[a].x1 < boxes[b].x1; };
        const auto left = std::min_element(line.members.begin(), line.members.end(), byLeft);
        const auto right = std::max_element(line.members.begin(), line.members.end(), byRight);
        std::vector<int> ends;
        if (faint(*left))
            ends.push_back(*left);
        if (faint(*right) && right != left)
            ends.push_back(*right);
        if (ends.empty())
            continue;
        std::erase_if(line.members, [&](int c) { return std::find(ends.begin(), ends.end(), c) != ends.end(); });
        line.box = boxOf(line.members, boxes);
    }
    dropEmpty(lines);
}

// Each line takes in the lines to its right on its row, one after the other, its box growing with
// each: a line of the same polarity that starts past its end, overlaps its band by rowOverlap of the
// lower one's height, lies at most `reach(l, r)` pixels on, is not `apart` from it, and that
// `takes(a, b)` accepts (which may note what the joined line becomes).
template <class Reach, class Takes>
void takeInRowNeighbours(std::vector<Cluster>& lines, const Apart& apart, const GraphParams& p, Reach reach,
                         Takes takes)
{
    for (size_t a = 0; a < lines.size(); ++a) {
        for (bool joined = !lines[a].members.empty(); joined;) {
            joined = false;
            for (size_t b = 0; b < lines.size() && !joined; ++b) {
                const Box &l = lines[a].box, &r = lines[b].box;
                if (a == b || lines[b].members.empty() || lines[a].light != lines[b].light || r.x0 < l.x1 ||
                    verticalOverlap(l, r) < p.rowOverlap * std::min(l.h(), r.h()) || r.x0 - l.x1 > reach(l, r) ||
                    apart(l, r) || !takes(a, b))
                    continue;
                lines[a].members.insert(lines[a].members.end(), lines[b].members.begin(), lines[b].members.end());
                lines[a].box = unite(l, r);
                lines[b].members.clear();
                joined = true;
            }
        }
    }
    dropEmpty(lines);
}

// Code and terminal text is set in a fixed pitch, where a space is a whole cell and narrow glyphs (a
// dot, a colon) stand in the middle of theirs: two spaces before a dot leave a gap wider than the
// letters are high, and the words on either side of it fall into two lines. Two lines of one row,
// no further apart than mostCellsApart of their heights and not `apart`, are one line when their
// glyphs all stand on one grid of cells, or when each stands on a grid of the same cell (within
// SamePitchShare) with a gap of at most WidestRunGapCells: shell examples set with wide word spacing
// shift the grid at each gap. Columns of a terminal's table, further apart, stay apart.
constexpr double SamePitchShare = 0.05;
constexpr double WidestRunGapCells = 6;

void joinFixedPitchRuns(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const Apart& apart,
                        const GraphParams& p)
{
    std::vector<std::optional<double>> pitch(lines.size());
    for (size_t l = 0; l < lines.size(); ++l)
        pitch[l] = gridPitch(spansOf(lines[l].members, boxes), p);
    auto samePitch = [&](size_t a, size_t b, int gap) {
        if (!pitch[a] || !pitch[b])
            return false;
        const double cell = std::max(*pitch[a], *pitch[b]);
        return std::abs(*pitch[a] - *pitch[b]) <= SamePitchShare * cell && gap <= WidestRunGapCells * cell;
    };
    auto reach = [&](const Box& l, const Box& r) { return p.mostCellsApart * std::max(l.h(), r.h()); };
    auto takes = [&](size_t a, size_t b) {
        std::vector<int> both = lines[a].members;
        both.insert(both.end(), lines[b].members.begin(), lines[b].members.end());
        const auto grid = gridPitch(spansOf(both, boxes), p);
        if (!grid && !samePitch(a, b, lines[b].box.x0 - lines[a].box.x1))
            return false;
        pitch[a] = grid ? grid : pitch[b];
        return true;
    };
    takeInRowNeighbours(lines, apart, p, reach, takes);
}

// Words of short letters only ("saison ne") stand lower than their line, and a justified line's wide
// space between two of them can be wider than their own height, which the graph measures gaps by: the
// line falls into two. Two lines of one row, not `apart`, are one line when the gap between them is
// at most lineGapHeights of the lower one's height, the height its words take together. Runs of code
// keep to their own rule: their cells decide (joinFixedPitchRuns).
void joinFragmentsOfARow(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const Apart& apart,
                         const GraphParams& p)
{
    std::vector<bool> code(lines.size());
    for (size_t l = 0; l < lines.size(); ++l)
        code[l] = gridPitch(spansOf(lines[l].members, boxes), p).has_value();
    auto reach = [&](const Box& l, const Box& r) { return p.lineGapHeights * std::min(l.h(), r.h()); };
    takeInRowNeighbours(lines, apart, p, reach, [&](size_t a, size_t b) { return !code[a] && !code[b]; });
}

// The check boxes among a line's glyphs: square frames standing apart from the others.
std::vector<int> checkBoxesOf(const std::vector<int>& members, const Glyphs& glyphs, const std::vector<Box>& boxes,
                              const LineFinderParams& params)
{
    auto standsApart = [&](int box) {
        for (int c : members)
            if (c != box && horizontalGap(boxes[box], boxes[c]) < params.lines.checkBoxApart * boxes[box].w())
                return false;
        return true;
    };
    std::vector<int> found;
    for (int c : members)
        if (isSquareFrame(glyphs, c, params.components) && standsApart(c))
            found.push_back(c);
    return found;
}

// A check box in a line is no part of its text; the text on either side may have been held together
// by the box alone, so the rest of the line is joined again without it. Lines split off are added at
// the end; a line of nothing but check boxes (a row of empty frames) is no line.
void dropCheckBoxes(std::vector<Cluster>& lines, const Glyphs& glyphs, const std::vector<Box>& boxes,
                    const std::vector<bool>& light, const Apart& apart, const LineFinderParams& params)
{
    const size_t count = lines.size();
    for (size_t l = 0; l < count; ++l) {
        const std::vector<int> members = lines[l].members;
        if (members.size() < 2)
            continue;
        const std::vector<int> dropped = checkBoxesOf(members, glyphs, boxes, params);
        if (dropped.empty())
            continue;
        std::vector<int> rest;
        std::vector<Box> restBoxes;
        std::vector<bool> restLight;
        for (int c : members)
            if (std::find(dropped.begin(), dropped.end(), c) == dropped.end()) {
                rest.push_back(c);
                restBoxes.push_back(boxes[c]);
                restLight.push_back(light[c]);
            }
        std::vector<Cluster> parts = joinIntoLines(restBoxes, restLight, apart, params.graph);
        if (parts.empty()) {
            lines[l].members.clear();
            continue;
        }
        for (Cluster& part : parts)
            for (int& c : part.members)
                c = rest[size_t(c)];
        lines[l] = std::move(parts.front());
        lines.insert(lines.end(), std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    }
    dropEmpty(lines);
}

// Rows of lines overlapping by sameRowOverlap of their height, top to bottom, then left to right.
std::vector<int> rowOrder(const std::vector<Cluster>& lines, const LineParams& p)
{
    std::vector<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Box &l = lines[a].box, &r = lines[b].box;
        if (verticalOverlap(l, r) > p.sameRowOverlap * std::min(l.h(), r.h()))
            return l.x0 < r.x0;
        return l.y0 + l.y1 < r.y0 + r.y1;
    });
    return order;
}

// Why a line of glyphs is no text line, or null when it is one.
const char* whyNoText(const std::vector<Cluster>& lines, size_t l, const std::vector<bool>& rims, const LineParams& p)
{
    const Box& b = lines[l].box;
    if (b.w() < p.minLineWidthPx || b.h() < p.minLineHeightPx)
        return "a dot or a stub";
    if (rims[l])
        return "the rim of a plate around text";
    if (isPieceOfAnother(lines, l, rims, p))
        return "a piece of a larger line";
    return nullptr;
}

}  // namespace

FoundLines findLines(const Glyphs& glyphs, const LineFinderParams& params)
{
    const LineParams& p = params.lines;
    const GraphParams& graph = params.graph;
    std::vector<Box> boxes;
    std::vector<bool> light;
    for (const Component& c : glyphs.glyphs) {
        boxes.push_back(c.box);
        light.push_back(c.light);
    }
    const Apart apart = [&](const Box& a, const Box& b) { return ruleBetween(glyphs, a, b, graph); };
    std::vector<Cluster> lines = joinIntoLines(boxes, light, apart, graph);
    joinFixedPitchRuns(lines, boxes, apart, graph);
    joinFragmentsOfARow(lines, boxes, apart, graph);
    dropCheckBoxes(lines, glyphs, boxes, light, apart, params);
    splitTallLines(lines, boxes, p, graph);
    dropFaintEnds(lines, glyphs, boxes, params);
    const std::vector<bool> rims = plateRims(lines, glyphs, p);
    FoundLines found;
    for (int l : rowOrder(lines, p)) {
        const Cluster& cluster = lines[l];
        const Box& b = cluster.box;
        if (const char* reason = whyNoText(lines, size_t(l), rims, p)) {
            found.dropped.push_back({b, reason});
            continue;
        }
        found.lines.push_back(
            {b, cluster.light, int(cluster.members.size()), standOnOnePitch(spansOf(cluster.members, boxes), graph)});
        found.members.push_back(cluster.members);
    }
    return found;
}

}  // namespace zanfo::reading
