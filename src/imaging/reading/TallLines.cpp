#include "imaging/reading/TallLines.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zanfo::reading {

namespace {

using Bands = std::vector<std::pair<int, int>>;  // [first row, last row + 1), from the top of the line

// The median height of a line's glyphs, not counting specks and marks (many, and far lower than the
// tallest).
int typicalGlyphHeight(const Cluster& cluster, const std::vector<Box>& boxes, const LineParams& p)
{
    int tallest = 0;
    for (int c : cluster.members)
        tallest = std::max(tallest, boxes[c].h());
    std::vector<int> heights;
    for (int c : cluster.members)
        if (boxes[c].h() * p.markFraction >= tallest)
            heights.push_back(boxes[c].h());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return std::max(1, heights[heights.size() / 2]);
}

// The runs of rows of `all` that many of the `glyphs` cover.
Bands coveredBands(const Box& all, const std::vector<int>& glyphs, const std::vector<Box>& boxes, const LineParams& p)
{
    std::vector<int> cover(all.h() + 1, 0);
    for (int c : glyphs) {
        ++cover[boxes[c].y0 - all.y0];
        --cover[boxes[c].y1 - all.y0];
    }
    for (int y = 1; y <= all.h(); ++y)
        cover[y] += cover[y - 1];
    const int peak = *std::max_element(cover.begin(), cover.end());
    Bands bands;
    for (int y = 0; y < all.h(); ++y) {
        if (cover[y] <= p.bandValley * peak)
            continue;
        if (!bands.empty() && bands.back().second == y)
            bands.back().second = y + 1;
        else
            bands.push_back({y, y + 1});
    }
    return bands;
}

// The band nearest a glyph's middle (rows from the top of the line); the first on a tie.
size_t nearestBand(const Bands& bands, double mid)
{
    size_t best = 0;
    double distance = 1e9;
    for (size_t k = 0; k < bands.size(); ++k) {
        const double d = mid < bands[k].first    ? bands[k].first - mid
                         : mid > bands[k].second ? mid - bands[k].second
                                                 : 0;
        if (d < distance) {
            distance = d;
            best = k;
        }
    }
    return best;
}

// The one band that rows [y0, y1) reach, if they reach exactly one.
std::optional<size_t> onlyBandReached(const Bands& bands, int y0, int y1)
{
    std::optional<size_t> reached;
    for (size_t k = 0; k < bands.size(); ++k) {
        if (bands[k].first >= y1 || bands[k].second <= y0)
            continue;
        if (reached)
            return std::nullopt;
        reached = k;
    }
    return reached;
}

// The dots and accents of a line set close under another (over its i's and umlauts) make a band of
// their own, lower than markBandHeights of a glyph's height. Each such mark (at most 1/markFraction
// of a glyph's height) goes to the band of the glyph it stands over: one it overlaps across by
// stackOverlap of its width, at most stackGapHeights of a glyph's height below it. Other pieces of
// such a band (texture) stay.
void placeMarksOverTheirLetters(std::vector<std::pair<int, size_t>>& placed, const Bands& bands,
                                const std::vector<Box>& boxes, int typical, const LineParams& p,
                                const GraphParams& graph)
{
    const auto thin = [&](size_t band) { return bands[band].second - bands[band].first < p.markBandHeights * typical; };
    for (auto& [mark, band] : placed) {
        if (!thin(band))
            continue;
        const Box& m = boxes[mark];
        if (m.h() * p.markFraction > typical)
            continue;
        for (const auto& [glyph, under] : placed) {
            const Box& g = boxes[glyph];
            if (!thin(under) && -horizontalGap(m, g) >= graph.stackOverlap * m.w() && g.y0 >= m.y1 - 1 &&
                g.y0 - m.y1 <= graph.stackGapHeights * typical) {
                band = under;
                break;
            }
        }
    }
}

// The bands of a tall line: the runs of rows its ordinary glyphs cover; for a line of two rows only
// (at most maxRowsHeights glyphs high), the bands high enough for a row of text.
Bands bandsOf(const Cluster& line, const std::vector<Box>& boxes, int typical, const LineParams& p)
{
    const Box all = line.box;
    std::vector<int> ordinary;
    for (int c : line.members)
        if (boxes[c].h() <= p.maxGlyphHeights * typical)
            ordinary.push_back(c);
    Bands bands = coveredBands(all, ordinary, boxes, p);
    if (all.h() <= p.maxRowsHeights * typical)
        std::erase_if(bands, [&](const auto& band) {
            return band.second - band.first < std::max(p.rowShare * typical, p.rowOfLine * all.h());
        });
    return bands;
}

// Each ordinary glyph goes to its nearest band; a tall one (a large parenthesis) to the one band it
// reaches, when it stays within half a glyph's height of it. Glyphs of neither stay out.
std::vector<std::pair<int, size_t>> placeGlyphs(const Cluster& line, const Bands& bands, const std::vector<Box>& boxes,
                                                int typical, std::vector<int>& glyphsIn, const LineParams& p)
{
    const Box all = line.box;
    std::vector<std::pair<int, size_t>> placed;  // glyph, band
    for (int c : line.members) {
        const Box& g = boxes[c];
        if (g.h() <= p.maxGlyphHeights * typical) {
            placed.push_back({c, nearestBand(bands, (g.y0 + g.y1) / 2.0 - all.y0)});
            ++glyphsIn[placed.back().second];
        } else if (const auto band = onlyBandReached(bands, g.y0 - all.y0, g.y1 - all.y0);
                   band && g.y0 - all.y0 >= bands[*band].first - typical / 2 &&
                   g.y1 - all.y0 <= bands[*band].second + typical / 2) {
            placed.push_back({c, *band});
        }
    }
    return placed;
}

// Line l's glyphs, as `placed`, into one line per band.
void cutIntoBands(std::vector<Cluster>& lines, size_t l, size_t bandCount,
                  const std::vector<std::pair<int, size_t>>& placed, const std::vector<Box>& boxes)
{
    const Box all = lines[l].box;
    std::vector<int> index(bandCount, -1);
    index[0] = int(l);
    lines[l].members.clear();
    for (size_t k = 1; k < bandCount; ++k) {
        index[k] = int(lines.size());
        lines.push_back({all, lines[l].light, {}});
    }
    for (const auto& [c, band] : placed)
        lines[index[band]].members.push_back(c);
    for (int i : index) {
        Cluster& line = lines[i];
        if (line.members.empty())
            continue;
        line.box = boxes[size_t(line.members.front())];
        for (int c : line.members)
            line.box = unite(line.box, boxes[size_t(c)]);
    }
}

}  // namespace

void splitTallLines(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const LineParams& p,
                    const GraphParams& graph)
{
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].members.empty())
            continue;  // a band that kept no glyph
        const int typical = typicalGlyphHeight(lines[l], boxes, p);
        if (lines[l].box.h() <= p.twoRowsHeights * typical)
            continue;
        const Bands bands = bandsOf(lines[l], boxes, typical, p);
        if (bands.size() < 2)
            continue;
        const bool twoRows = lines[l].box.h() <= p.maxRowsHeights * typical;
        std::vector<int> glyphsIn(bands.size(), 0);
        auto placed = placeGlyphs(lines[l], bands, boxes, typical, glyphsIn, p);
        if (twoRows && *std::min_element(glyphsIn.begin(), glyphsIn.end()) < p.minRowGlyphs)
            continue;  // a plate's rim in two halves, a tall glyph's strokes: no two lines of text
        if (!twoRows)
            placeMarksOverTheirLetters(placed, bands, boxes, typical, p, graph);
        cutIntoBands(lines, l, bands.size(), placed, boxes);
    }
    std::erase_if(lines, [](const Cluster& line) { return line.members.empty(); });
}

}  // namespace zanfo::reading
