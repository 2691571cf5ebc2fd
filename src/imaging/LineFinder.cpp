#include "imaging/LineFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>

namespace zanfo {

namespace {

// ---- Ink ----

// Strokes narrower than this read as ink; wider dark or light areas are background (panels,
// buttons, pills holding text of their own).
constexpr int BackgroundWindow = 15;
// Ink is darker or lighter than its background, and the background is whichever of the two
// estimates is nearer the mean of a square this many pixels on each side of the pixel (wide enough
// that a bold glyph's strokes do not outweigh the background around it).
constexpr int PolarityRadius = 25;
// A pixel is ink when it stands this far from the background; a component is kept only when one
// of its pixels stands at least MinPeak away (anti-aliased edges are faint, glyph cores are not).
constexpr int MinInk = 28;
constexpr int MinPeak = 48;

// ---- What a component is ----

// No glyph of screen text is higher than this.
constexpr int MaxGlyphHeight = 120;
// A rule or the side of a frame: longer than RuleLength pixels and more than RuleAspect times as
// long as it is thick.
constexpr int RuleLength = 30, RuleAspect = 7;
// An outline (a frame, a ring) or a tangle of texture strokes: larger than OutlineSize pixels and
// inking less than this share of its box; glyphs ink far more of theirs.
constexpr double OutlineFill = 0.12;
constexpr int OutlineSize = 20;
// A filled icon, bullet or swatch: inks more than this share of its box, at least MinIconSide pixels
// each way and less than MaxIconAspect times as long as wide; a glyph that solid is a dot or a dash.
constexpr double IconFill = 0.88;
constexpr int MinIconSide = 8, MaxIconAspect = 2;
// A tangle of glyphs and texture strokes is cut again at this share of its strongest contrast.
constexpr double TangleCut = 0.6;
// A plate (a button behind its text) is at least this high, half again as wide and inks at least
// half its box; at least MinPlateGlyphs glyphs in its holes make them its text.
constexpr int MinPlateHeight = 10;
constexpr double MinPlateAspect = 1.5, MinPlateFill = 0.5;
constexpr int MinPlateGlyphs = 2;

// ---- Lines ----

// Gaps between glyphs, in heights of the taller one: within a word, and between the words of one
// line (a justified line stretches its spaces; a label and its value stand further apart).
constexpr double WordGap = 0.5, LineGap = 1.0;
// The cells of a table or the panes of a window are set apart by a thin rule of another shade (white
// between grey cells, grey between white panes), often no wider than a word space. A column in the gap
// between two glyphs is such a rule when it varies by at most RuleSpread along their height and stands
// at least RuleContrast from the background on both sides of it, the same way, on every row from just
// above them to just below; the glyphs are then in two cells and never one line.
constexpr int RuleSpread = 16, RuleContrast = 24;
// Two boxes are on one row when they overlap by this share of the lower one's height.
constexpr double RowOverlap = 0.5;
// Pieces of one glyph stacked one above the other (the strokes of a small CJK character, an accent
// over its letter) overlap across by this share of the narrower one's width, are at most StackGap
// heights and a pixel apart, and neither is more than MaxStackWidthRatio times as wide as the other.
constexpr double StackOverlap = 0.5;
constexpr double StackGap = 0.3;
constexpr int StackSlack = 1;
constexpr int MaxStackWidthRatio = 5;
// A line is at most this many typical glyph heights high; a glyph at most this many.
constexpr double MaxRows = 3.0, MaxGlyphRatio = 1.8;
constexpr double TwoRows = 1.8, RowShare = 0.6, RowOfLine = 0.35;
constexpr int MinRowGlyphs = 3;
// The typical glyph of a line leaves out pieces lower than this fraction (1/n) of its tallest: specks
// and marks, many, and far lower than the letters.
constexpr int MarkFraction = 4;
// Rows covered by fewer glyphs than this share of the busiest row separate two bands.
constexpr double BandValley = 0.15;
// Lines overlapping by this share of the lower one's height are on one row of the reading order.
constexpr double SameRowOverlap = 0.5;
// A line with this share of its box inside a taller, larger line is a piece of that line's glyphs.
constexpr double InsideShare = 0.5;
// The rim of a button or pill too small for the background window comes apart into a few pieces
// (MaxRimPieces at most) around its text. A line of the other polarity inside such a line is its text
// when it is as wide as high at least (a word, not the counter of a letter), MinRimText to MaxRimText
// of the line's height, the line inks less than RimInkShare of the text's box, and it has ink above
// and below the text over RimAround of the text's width.
constexpr int MaxRimPieces = 8;
constexpr double MinRimText = 0.3, MaxRimText = 0.67;
constexpr double RimInkShare = 0.1;
constexpr double RimAround = 0.5;
// A check box beside its label: a square (sides within CheckBoxSquareness of each other) at least
// MinCheckBoxSide pixels a side, empty or filled, each side inked along all but its rounded corners
// (a CheckBoxCorner share of the side at each end), standing at least CheckBoxApart of its side from
// the line's other glyphs. Text holds such squares too (口, 国), but sets them as close as its other
// characters.
constexpr int MinCheckBoxSide = 10;
constexpr double CheckBoxSquareness = 0.2;
constexpr int CheckBoxCorner = 6;  // 1/n
constexpr double CheckBoxSideInked = 0.9;
constexpr double CheckBoxApart = 0.4;
// Smaller lines are dots and stubs, nothing to read.
constexpr int MinLineWidth = 3, MinLineHeight = 2;

// ---- Line images ----

// The recogniser reads best with a margin around the text: a quarter of its height, two pixels at least.
constexpr int MarginFraction = 4, MinMargin = 2;
// A glyph belongs to the words a reading found when it reaches within this share of the line's
// height of one of them (one pixel at least).
constexpr double WordMargin = 0.15;
// A glyph no longer or wider than this share of its line's height is a speck, not a mark of the text
// (the dot of an i is a fifth of the height).
constexpr double SpeckShare = 0.1;
// Scales this near 1 leave the image as it is.
constexpr double UnscaledWithin = 1e-3;

// Square minimum or maximum filter of side 2r+1 (van Herk / Gil-Werman: three operations a
// pixel whatever the side), edges padded with `pad`. Rows first, then columns, where whole rows
// are combined at once.
template <class Op>
std::vector<uint8_t> filter2d(const std::vector<uint8_t>& in, int w, int h, int r, uint8_t pad, Op op)
{
    const int k = 2 * r + 1;
    std::vector<uint8_t> across(in.size());
    {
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
    }
    // Columns, a strip of them at a time: the two running arrays then stay small and in cache.
    constexpr int Strip = 256;
    const int m = ((h + 2 * r + k - 1) / k) * k;
    const std::vector<uint8_t> padRow(w, pad);
    std::vector<uint8_t> g(size_t(m) * Strip), hh(size_t(m) * Strip), out(in.size());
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

const auto Max = [](uint8_t a, uint8_t b) { return std::max(a, b); };
const auto Min = [](uint8_t a, uint8_t b) { return std::min(a, b); };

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

Box unite(const Box& a, const Box& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int verticalOverlap(const Box& a, const Box& b)
{
    return std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
}
int horizontalGap(const Box& a, const Box& b)
{
    return std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
}

// Whether two boxes of one row stand in two cells: `apart(a, b)` finds a rule between them.
using Apart = std::function<bool(const Box&, const Box&)>;

// Joins boxes that sit side by side on one row, no further apart than `gap` times the taller one and
// not `apart`. Boxes are visited in order of their left edge so that only near neighbours are compared.
std::vector<int> joinRows(const std::vector<Box>& boxes, const std::vector<bool>& light, double gap, bool stack,
                          const Apart& apart)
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
        for (size_t j = i + 1; j < order.size() && boxes[order[j]].x0 <= reach; ++j) {
            const Box& b = boxes[order[j]];
            if (light[order[i]] != light[order[j]])
                continue;
            const int lo = std::min(a.h(), b.h()), hi = std::max(a.h(), b.h());
            // Side by side on one row, or (glyph pieces only) stacked: the strokes of a small CJK
            // character, an accent over its letter.
            const bool row = verticalOverlap(a, b) >= RowOverlap * lo && horizontalGap(a, b) <= gap * hi;
            const bool stacked = stack && -horizontalGap(a, b) >= StackOverlap * std::min(a.w(), b.w()) &&
                                 -verticalOverlap(a, b) <= StackGap * hi + StackSlack &&
                                 std::max(a.w(), b.w()) <= MaxStackWidthRatio * std::min(a.w(), b.w());
            if ((!row && !stacked) || (row && apart(a, b)))
                continue;
            uf.join(order[i], order[j]);
        }
    }
    std::vector<int> group(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        group[i] = uf.find(int(i));
    return group;
}

// Rec. 601 luma, rounded: the grey level ink is told from its background in.
uint8_t luma(QRgb c)
{
    return uint8_t((qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000);
}

// A line in the making: its box and polarity, and its components.
struct Cluster {
    InkLine line;
    std::vector<int> members;
};

// The box of `members` (one at least) of `boxes`.
Box boxOf(const std::vector<int>& members, const std::vector<Box>& boxes)
{
    Box box = boxes[size_t(members.front())];
    for (int c : members)
        box = unite(box, boxes[size_t(c)]);
    return box;
}

// Glyphs into words (and the parts of one CJK character), then words into lines: a wider gap than a
// stretched word space ends the line. The lines come in the order of their first glyph.
std::vector<Cluster> joinIntoLines(const std::vector<Box>& boxes, const std::vector<bool>& light, const Apart& apart)
{
    const auto words = joinRows(boxes, light, WordGap, true, apart);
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
    const auto rows = joinRows(wordBoxes, wordLight, LineGap, false, apart);

    std::vector<int> lineOf(wordBoxes.size(), -1);
    std::vector<Cluster> lines;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const int root = rows[wordIndex[words[i]]];
        if (lineOf[root] < 0) {
            lineOf[root] = int(lines.size());
            lines.push_back({{boxes[i], light[i]}, {}});
        }
        Cluster& l = lines[lineOf[root]];
        l.line.box = unite(l.line.box, boxes[i]);
        l.members.push_back(int(i));
    }
    return lines;
}

// The median height of a line's glyphs, not counting specks and marks (many, and far lower than the
// tallest).
int typicalHeight(const Cluster& cluster, const std::vector<Box>& boxes)
{
    int tallest = 0;
    for (int c : cluster.members)
        tallest = std::max(tallest, boxes[c].h());
    std::vector<int> heights;
    for (int c : cluster.members)
        if (boxes[c].h() * MarkFraction >= tallest)
            heights.push_back(boxes[c].h());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return std::max(1, heights[heights.size() / 2]);
}

// The runs of rows of `all` that many of the `glyphs` cover: [first row, last row + 1), from the top
// of `all`.
std::vector<std::pair<int, int>> coveredBands(const Box& all, const std::vector<int>& glyphs,
                                              const std::vector<Box>& boxes)
{
    std::vector<int> cover(all.h() + 1, 0);
    for (int c : glyphs) {
        ++cover[boxes[c].y0 - all.y0];
        --cover[boxes[c].y1 - all.y0];
    }
    for (int y = 1; y <= all.h(); ++y)
        cover[y] += cover[y - 1];
    const int peak = *std::max_element(cover.begin(), cover.end());
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < all.h(); ++y) {
        if (cover[y] <= BandValley * peak)
            continue;
        if (!bands.empty() && bands.back().second == y)
            bands.back().second = y + 1;
        else
            bands.push_back({y, y + 1});
    }
    return bands;
}

// The band nearest a glyph's middle (rows from the top of the line); the first on a tie.
size_t nearestBand(const std::vector<std::pair<int, int>>& bands, double mid)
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
std::optional<size_t> onlyBandReached(const std::vector<std::pair<int, int>>& bands, int y0, int y1)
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
// their own, lower than MarkBand of a glyph's height. Each such mark (at most 1/MarkFraction of a glyph's
// height) goes to the band of the glyph it stands over: one it overlaps across by StackOverlap of its
// width, at most StackGap of a glyph's height below it. Other pieces of such a band (texture) stay.
constexpr double MarkBand = 0.5;

void placeMarksOverTheirLetters(std::vector<std::pair<int, size_t>>& placed,
                                const std::vector<std::pair<int, int>>& bands, const std::vector<Box>& boxes,
                                int typical)
{
    const auto thin = [&](size_t band) { return bands[band].second - bands[band].first < MarkBand * typical; };
    for (auto& [mark, band] : placed) {
        if (!thin(band))
            continue;
        const Box& m = boxes[mark];
        if (m.h() * MarkFraction > typical)
            continue;
        for (const auto& [glyph, under] : placed) {
            const Box& g = boxes[glyph];
            if (!thin(under) && -horizontalGap(m, g) >= StackOverlap * m.w() && g.y0 >= m.y1 - 1 &&
                g.y0 - m.y1 <= StackGap * typical) {
                band = under;
                break;
            }
        }
    }
}

// Pieces of texture can tie rows of text together into one tall cluster. A line is at most a few
// glyphs high: a taller one is cut into the bands its ordinary glyphs cover; a tall piece that reaches
// more than one band or far beyond one (a strand of texture) is left out.
// Two close lines of CJK text, whose characters stand on one grid, can be tied together too: a line
// more than TwoRows glyphs high is cut when its glyphs cover two bands, each RowShare of a glyph's
// height and RowOfLine of the line's at least (a band of accents is lower), holding MinRowGlyphs
// glyphs each. The first band keeps the line's place; the others are added at the end, and looked at
// in turn.
void splitTallLines(std::vector<Cluster>& lines, const std::vector<Box>& boxes)
{
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].members.empty())
            continue;  // a band that kept no glyph
        const int typical = typicalHeight(lines[l], boxes);
        const Box all = lines[l].line.box;
        if (all.h() <= TwoRows * typical)
            continue;
        std::vector<int> ordinary;
        for (int c : lines[l].members)
            if (boxes[c].h() <= MaxGlyphRatio * typical)
                ordinary.push_back(c);
        auto bands = coveredBands(all, ordinary, boxes);
        const bool twoRows = all.h() <= MaxRows * typical;
        if (twoRows)
            std::erase_if(bands, [&](const auto& band) {
                return band.second - band.first < std::max(RowShare * typical, RowOfLine * all.h());
            });
        if (bands.size() < 2)
            continue;
        // Each ordinary glyph goes to its nearest band; a tall one (a large parenthesis) to the one band
        // it reaches, when it stays within half a glyph's height of it.
        std::vector<std::pair<int, size_t>> placed;  // glyph, band
        std::vector<int> glyphsIn(bands.size(), 0);
        for (int c : lines[l].members) {
            const Box& g = boxes[c];
            if (g.h() <= MaxGlyphRatio * typical) {
                placed.push_back({c, nearestBand(bands, (g.y0 + g.y1) / 2.0 - all.y0)});
                ++glyphsIn[placed.back().second];
            } else if (const auto band = onlyBandReached(bands, g.y0 - all.y0, g.y1 - all.y0);
                       band && g.y0 - all.y0 >= bands[*band].first - typical / 2 &&
                       g.y1 - all.y0 <= bands[*band].second + typical / 2) {
                placed.push_back({c, *band});
            }
        }
        if (twoRows && *std::min_element(glyphsIn.begin(), glyphsIn.end()) < MinRowGlyphs)
            continue;  // a plate's rim in two halves, a tall glyph's strokes: no two lines of text
        if (!twoRows)
            placeMarksOverTheirLetters(placed, bands, boxes, typical);
        std::vector<int> index(bands.size(), -1);
        index[0] = int(l);
        lines[l].members.clear();
        for (size_t k = 1; k < bands.size(); ++k) {
            index[k] = int(lines.size());
            lines.push_back({{all, lines[l].line.light}, {}});
        }
        for (const auto& [c, band] : placed)
            lines[index[band]].members.push_back(c);
        for (int i : index)
            if (!lines[i].members.empty())
                lines[i].line.box = boxOf(lines[i].members, boxes);
    }
}

// The edge of a shadow, a photo or a highlighted row can be faint ink, alone or beside a line's text,
// which it stretches. A piece at most FaintContrast from the background, alone or at either end of a
// line and less than FaintShare of its strongest piece, is such an edge.
constexpr int FaintContrast = 64;
constexpr double FaintShare = 0.4;

void dropFaintEnds(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const std::vector<uint8_t>& contrast)
{
    for (Cluster& line : lines) {
        if (line.members.size() == 1 && contrast[size_t(line.members[0])] <= FaintContrast)
            line.members.clear();
        if (line.members.size() < 3)
            continue;
        uint8_t strongest = 0;
        for (int c : line.members)
            strongest = std::max(strongest, contrast[size_t(c)]);
        auto faint = [&](int c) {
            return contrast[size_t(c)] <= FaintContrast && contrast[size_t(c)] < FaintShare * strongest;
        };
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
        line.line.box = boxOf(line.members, boxes);
    }
}

// Code and terminal text is set in a fixed pitch, where a space is a whole cell and narrow glyphs
// (a dot, a colon) stand in the middle of theirs: two spaces before a dot leave a gap wider than the
// letters are high, and the words on either side of it fall into two lines. Two lines of one row whose
// glyphs all stand on one grid of cells (their centres a whole number of cells apart, within
// PitchTolerance of a cell, for OnPitchShare of the steps from one glyph to the next, of which there
// are MinPitchSteps at least) are one line. Proportional text gives no such grid: its steps from one
// letter to the next vary.
constexpr double PitchTolerance = 0.15;
constexpr double OnPitchShare = 0.9;
constexpr int MinPitchSteps = 6;
constexpr double MostCellsApart = 4;

// The steps from each glyph centre to the next, of glyphs spanning `spans` (in order of their centres).
// The pieces of one glyph (a colon's dots) share a cell and make no step. At small sizes two glyphs may
// touch ("ed" one piece): given the cell `pitch` (none when 0), a piece TouchingWidth to
// MostTouchingWidth cells wide is taken for two glyphs side by side. A wider piece (CJK characters
// touching) is not.
constexpr double TouchingWidth = 1.6, MostTouchingWidth = 2.5;

std::vector<double> pitchSteps(const std::vector<std::pair<int, int>>& spans, double pitch)
{
    std::vector<double> centres;
    for (const auto& [x0, x1] : spans) {
        const bool pair = pitch > 0 && x1 - x0 >= TouchingWidth * pitch && x1 - x0 <= MostTouchingWidth * pitch;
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

// Whether glyphs spanning `spans` (in order of their centres) stand on one grid of cells, no two
// neighbours more than MostCellsApart cells apart. The cell is the most common step between neighbours,
// made exact over all steps: glyph centres fall on whole or half pixels, and a cell of 7.5 pixels gives
// as many steps of 7 and 8 as of 7.5.
bool standOnOnePitch(const std::vector<std::pair<int, int>>& spans)
{
    std::vector<double> steps = pitchSteps(spans, 0);
    if (steps.size() < size_t(MinPitchSteps))
        return false;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    double pitch = steps[steps.size() / 2];
    steps = pitchSteps(spans, pitch);
    double length = 0, cells = 0;
    for (double step : steps)
        if (const double n = std::round(step / pitch); n >= 1 && n <= MostCellsApart) {
            length += step;
            cells += n;
        }
    pitch = cells > 0 ? length / cells : pitch;
    size_t onPitch = 0;
    for (double step : steps) {
        const double cells = step / pitch;
        if (cells > MostCellsApart + PitchTolerance)
            return false;
        onPitch += std::round(cells) >= 1 && std::abs(cells - std::round(cells)) <= PitchTolerance ? 1 : 0;
    }
    return double(onPitch) >= OnPitchShare * double(steps.size());
}

// The spans of `boxes` taken by `members`, in order of their centres.
std::vector<std::pair<int, int>> spansOf(const std::vector<int>& members, const std::vector<Box>& boxes)
{
    std::vector<std::pair<int, int>> spans;
    for (int m : members)
        spans.emplace_back(boxes[size_t(m)].x0, boxes[size_t(m)].x1);
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.first + a.second < b.first + b.second; });
    return spans;
}

// Joins the lines of a row that stand on one grid of cells, no further apart than MostCellsApart of
// their heights and not `apart`; a line joined to another is left empty.
void joinFixedPitchRuns(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const Apart& apart)
{
    // Each line takes in the lines to its right one after the other, its box growing with each.
    for (size_t a = 0; a < lines.size(); ++a) {
        for (bool joined = !lines[a].members.empty(); joined;) {
            joined = false;
            for (size_t b = 0; b < lines.size() && !joined; ++b) {
                const Box &p = lines[a].line.box, &q = lines[b].line.box;
                if (a == b || lines[b].members.empty() || lines[a].line.light != lines[b].line.light || q.x0 < p.x1 ||
                    verticalOverlap(p, q) < RowOverlap * std::min(p.h(), q.h()) ||
                    q.x0 - p.x1 > MostCellsApart * std::max(p.h(), q.h()) || apart(p, q))
                    continue;
                std::vector<int> both = lines[a].members;
                both.insert(both.end(), lines[b].members.begin(), lines[b].members.end());
                if (!standOnOnePitch(spansOf(both, boxes)))
                    continue;
                lines[a].members = std::move(both);
                lines[a].line.box = unite(p, q);
                lines[b].members.clear();
                joined = true;
            }
        }
    }
}

// A check box in a line is no part of its text; the text on either side may have been held together
// by the box alone, so the rest of the line is joined again without it. Lines split off are added at
// the end; a line of nothing but check boxes (a row of empty frames) is left without members.
template <class IsSquareFrame>
void dropCheckBoxes(std::vector<Cluster>& lines, const std::vector<Box>& boxes, const std::vector<bool>& light,
                    IsSquareFrame isSquareFrame, const Apart& apart)
{
    const size_t count = lines.size();
    for (size_t l = 0; l < count; ++l) {
        const std::vector<int> members = lines[l].members;
        if (members.size() < 2)
            continue;
        auto standsApart = [&](int box) {
            for (int c : members)
                if (c != box && horizontalGap(boxes[box], boxes[c]) < CheckBoxApart * boxes[box].w())
                    return false;
            return true;
        };
        std::vector<int> dropped;
        for (int c : members)
            if (isSquareFrame(c) && standsApart(c))
                dropped.push_back(c);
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
        std::vector<Cluster> parts = joinIntoLines(restBoxes, restLight, apart);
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
}

// Reading order: rows of lines overlapping by half their height, top to bottom, then left to right.
std::vector<int> readingOrder(const std::vector<Cluster>& lines)
{
    std::vector<int> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Box &p = lines[a].line.box, &q = lines[b].line.box;
        if (verticalOverlap(p, q) > SameRowOverlap * std::min(p.h(), q.h()))
            return p.x0 < q.x0;
        return p.y0 + p.y1 < q.y0 + q.y1;
    });
    return order;
}

// Whether line l lies within line o: o is taller and larger, and holds most of l's box. A line left
// without glyphs (joined into another, or a faint edge dropped) holds none.
bool liesWithin(const std::vector<Cluster>& lines, size_t l, size_t o)
{
    const Box &b = lines[l].line.box, &c = lines[o].line.box;
    const double area = double(b.w()) * b.h();
    if (o == l || lines[o].members.empty() || c.h() <= b.h() || double(c.w()) * c.h() <= area)
        return false;
    const int ix = std::min(b.x1, c.x1) - std::max(b.x0, c.x0), iy = verticalOverlap(b, c);
    return ix > 0 && iy > 0 && double(ix) * iy > InsideShare * area;
}

// Which lines are the rims of plates around text of the other polarity (`label` holds each pixel's
// component, of `components`, in a picture `width` pixels wide).
std::vector<bool> plateRims(const std::vector<Cluster>& lines, const std::vector<int32_t>& label, int width,
                            size_t components)
{
    std::vector<bool> rims(lines.size(), false);
    std::vector<int> lineOf(components, -1);
    for (size_t l = 0; l < lines.size(); ++l)
        for (int c : lines[l].members)
            lineOf[size_t(c)] = int(l);
    for (size_t o = 0; o < lines.size(); ++o) {
        const Cluster& outer = lines[o];
        if (outer.members.empty() || outer.members.size() > MaxRimPieces)
            continue;
        for (size_t l = 0; l < lines.size() && !rims[o]; ++l) {
            const Cluster& inner = lines[l];
            const Box& b = inner.line.box;
            const Box& rim = outer.line.box;
            if (inner.members.empty() || inner.line.light == outer.line.light || !liesWithin(lines, l, o) ||
                b.w() < b.h() || b.h() < MinRimText * rim.h() || b.h() > MaxRimText * rim.h())
                continue;
            auto ours = [&](int x, int y) {
                const int32_t c = label[size_t(y) * width + x];
                return c >= 0 && lineOf[size_t(c)] == int(o);
            };
            auto inkedBetween = [&](int x, int from, int to) {
                for (int y = from; y < to; ++y)
                    if (ours(x, y))
                        return true;
                return false;
            };
            int ink = 0, around = 0;
            for (int x = b.x0; x < b.x1; ++x) {
                for (int y = b.y0; y < b.y1; ++y)
                    ink += ours(x, y) ? 1 : 0;
                around += inkedBetween(x, rim.y0, b.y0) && inkedBetween(x, b.y1, rim.y1) ? 1 : 0;
            }
            rims[o] = ink < RimInkShare * b.w() * b.h() && around >= RimAround * b.w();
        }
    }
    return rims;
}

// A piece of a larger line's glyphs (the inside of a bold stroke, a gap read in the other polarity)
// lies within that line's box; it is no line of its own. Plates' rims hold no lines.
bool isPieceOfAnother(const std::vector<Cluster>& lines, size_t l, const std::vector<bool>& rims)
{
    for (size_t o = 0; o < lines.size(); ++o)
        if (!rims[o] && liesWithin(lines, l, o))
            return true;
    return false;
}

}  // namespace

LineFinder::LineFinder(const QImage& picture)
{
    findInk(picture);
    findComponents();
    buildLines();
    cutLines();
}

void LineFinder::findInk(const QImage& picture)
{
    std::vector<uint8_t> grey = greyLevels(picture);
    const int r = BackgroundWindow / 2;
    // Closing gives the background behind dark ink, opening the background behind light ink.
    std::vector<uint8_t> closing = filter2d(filter2d(grey, w_, h_, r, 0, Max), w_, h_, r, 255, Min);
    std::vector<uint8_t> opening = filter2d(filter2d(grey, w_, h_, r, 255, Min), w_, h_, r, 0, Max);
    label_.assign(grey.size(), -1);
    // Each pixel's two strengths overwrite the two backgrounds they are measured from: a full-screen
    // picture needs no further arrays of its size.
    tellPolarity(grey, closing, opening);
    contrast_ = std::move(closing);
    other_ = std::move(opening);
    grey_ = std::move(grey);
}

std::vector<uint8_t> LineFinder::greyLevels(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    w_ = rgb.width();
    h_ = rgb.height();
    std::vector<uint8_t> grey(size_t(w_) * h_);
    for (int y = 0; y < h_; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w_; ++x)
            grey[size_t(y) * w_ + x] = luma(row[x]);
    }
    return grey;
}

void LineFinder::tellPolarity(const std::vector<uint8_t>& grey, std::vector<uint8_t>& closing,
                              std::vector<uint8_t>& opening)
{
    // Which of the two is the background: the one nearer the mean of the surroundings, since
    // background covers more of any neighbourhood than ink does. Between dark glyphs the opening is
    // dark too, and that light gap must not count as light ink.
    const int R = PolarityRadius;
    // The sums over each pixel's square: the columns' sums over the square's rows, kept as the square
    // moves down, then a running sum along the row.
    std::vector<uint32_t> columns(size_t(w_), 0);
    std::vector<uint64_t> across(size_t(w_) + 1, 0);
    int top = 0, bottom = 0;  // rows [top, bottom) are in `columns`
    for (int y = 0; y < h_; ++y) {
        const int ya = std::max(0, y - R), yb = std::min(h_, y + R + 1);
        for (; bottom < yb; ++bottom)
            for (int x = 0; x < w_; ++x)
                columns[x] += grey[size_t(bottom) * w_ + x];
        for (; top < ya; ++top)
            for (int x = 0; x < w_; ++x)
                columns[x] -= grey[size_t(top) * w_ + x];
        for (int x = 0; x < w_; ++x)
            across[x + 1] = across[x] + columns[x];
        for (int x = 0; x < w_; ++x) {
            const int xa = std::max(0, x - R), xb = std::min(w_, x + R + 1);
            const int64_t total = int64_t(across[xb] - across[xa]);
            // Compared as sums over the square, which spares a division a pixel.
            const int64_t area = int64_t(yb - ya) * (xb - xa);
            const size_t i = size_t(y) * w_ + x;
            const uint8_t v = grey[i], open = opening[i], close = closing[i];
            const bool light = std::abs(total - open * area) < std::abs(total - close * area);
            closing[i] = uint8_t(light ? v - open : close - v);  // the strength in its own polarity
            opening[i] = uint8_t(light ? close - v : v - open);  // and in the other
            // The sign bit of the label marks light ink until the components are labelled.
            if (light)
                label_[i] = -2;
        }
    }
}

// What can be a glyph or part of one: not faint, not a rule, a frame, a filled icon or a tangle.
LineFinder::Kind LineFinder::kindOf(const Component& c)
{
    const int w = c.box.w(), h = c.box.h(), big = std::max(w, h), small = std::min(w, h);
    const double fill = double(c.area) / (double(w) * h);
    if (c.contrast < MinPeak)
        return Kind::Faint;
    const bool rule = big > RuleLength && small * RuleAspect < big;
    const bool outline = fill < OutlineFill && big > OutlineSize;
    if (rule || outline || h > MaxGlyphHeight)
        return Kind::Clutter;
    if (fill > IconFill && small >= MinIconSide && small * MaxIconAspect > big)
        return Kind::Icon;
    return Kind::Glyph;
}

template <class Accept>
LineFinder::Component LineFinder::flood(size_t i0, int id, bool light, Accept accept,
                                        const std::vector<uint8_t>& strength)
{
    Component c;
    c.light = light;
    c.box = {int(i0 % w_), int(i0 / w_), int(i0 % w_) + 1, int(i0 / w_) + 1};
    label_[i0] = id;
    floodStack_.assign(1, int(i0));
    while (!floodStack_.empty()) {
        const int i = floodStack_.back();
        floodStack_.pop_back();
        const int x = i % w_, y = i / w_;
        ++c.area;
        c.contrast = std::max(c.contrast, strength[i]);
        c.box = unite(c.box, {x, y, x + 1, y + 1});
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_)
                    continue;
                const size_t j = size_t(ny) * w_ + nx;
                if (!accept(j))
                    continue;
                label_[j] = id;
                floodStack_.push_back(int(j));
            }
    }
    return c;
}

void LineFinder::findComponents()
{
    std::vector<Component> found = labelInk();
    std::vector<bool> keep;
    splitTangles(found, keep);
    dropPlateRims(found, keep);
    liftTextOffPlates(found, keep);
    keepGlyphs(found, keep);
    // Only the plates' holes are read in the other polarity.
    std::vector<uint8_t>().swap(other_);
}

// Every run of connected ink (8-neighbours) in one polarity, as a component.
std::vector<LineFinder::Component> LineFinder::labelInk()
{
    std::vector<Component> found;
    for (size_t i0 = 0; i0 < contrast_.size(); ++i0) {
        if (contrast_[i0] < MinInk || label_[i0] >= 0)
            continue;
        const bool light = label_[i0] == -2;
        const int id = int(found.size());
        found.push_back(flood(
            i0, id, light,
            [&](size_t j) { return label_[j] < 0 && contrast_[j] >= MinInk && (label_[j] == -2) == light; },
            contrast_));
    }
    return found;
}

// Glyphs on a veined or speckled texture touch its strokes and make one tangle with them; the glyphs
// are usually the darker part, so a tangle is taken apart at a higher threshold once. `keep` tells,
// for every component, whether it is a glyph.
void LineFinder::splitTangles(std::vector<Component>& found, std::vector<bool>& keep)
{
    const size_t firstPass = found.size();
    keep.assign(firstPass, false);
    for (size_t k = 0; k < firstPass; ++k) {
        const Kind first = kindOf(found[k]);
        keep[k] = first == Kind::Glyph;
        if (first != Kind::Clutter)
            continue;
        const Component tangle = found[k];
        const int strong = std::max<int>(MinInk, TangleCut * tangle.contrast);
        for (int y = tangle.box.y0; y < tangle.box.y1; ++y)
            for (int x = tangle.box.x0; x < tangle.box.x1; ++x) {
                const size_t i0 = size_t(y) * w_ + x;
                if (label_[i0] != int(k) || contrast_[i0] < strong)
                    continue;
                const int id = int(found.size());
                found.push_back(flood(
                    i0, id, tangle.light, [&](size_t j) { return label_[j] == int(k) && contrast_[j] >= strong; },
                    contrast_));
                keep.push_back(kindOf(found.back()) == Kind::Glyph);
            }
    }
}

// A button taller than the background window is ink only along its rim: inside, the plate itself is
// the background its text is told from. The rim then makes one component around the text, shaped
// like a wide glyph; it is the plate, not text, when it surrounds glyphs of the other polarity.
void LineFinder::dropPlateRims(std::vector<Component>& found, std::vector<bool>& keep)
{
    std::vector<int> inner;
    const size_t firstPass = found.size();
    for (size_t k = 0; k < firstPass; ++k) {
        const Component rim = found[k];
        const Box& b = rim.box;
        if (!keep[k] || b.h() < MinPlateHeight || b.w() < MinPlateAspect * b.h())
            continue;
        inner.clear();
        for (int y = b.y0 + 1; y < b.y1 - 1; ++y)
            for (int x = b.x0 + 1; x < b.x1 - 1; ++x) {
                const int32_t l = label_[size_t(y) * w_ + x];
                if (l < 0 || size_t(l) == k || !keep[size_t(l)] || found[size_t(l)].light == rim.light)
                    continue;
                const Box& g = found[size_t(l)].box;
                if (g.x0 > b.x0 && g.y0 > b.y0 && g.x1 < b.x1 && g.y1 < b.y1 &&
                    std::find(inner.begin(), inner.end(), l) == inner.end())
                    inner.push_back(l);
            }
        if (int(inner.size()) < MinPlateGlyphs)
            continue;
        keep[k] = false;
        // Near the rim the surroundings are mostly the page, which turns the polarity of the text's
        // outer glyphs and joins their anti-aliased edges to the rim: against the plate, they are ink
        // of the other polarity.
        const size_t before = floodHoles(b, !rim.light, found, keep, int32_t(k));
        for (size_t n = before; n < found.size(); ++n)
            keep[n] = kindOf(found[n]) == Kind::Glyph;
        // Within the plate the text's polarity holds, also for the plate's own pixels around it.
        const int32_t platePolarity = rim.light ? -2 : -1;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) {
                const size_t i = size_t(y) * w_ + x;
                if (label_[i] == platePolarity || label_[i] == int32_t(k) || label_[i] >= int32_t(before))
                    contrast_[i] = other_[i];
            }
    }
}

// The ink of the other polarity within a plate's edge pixels that no component holds yet (or only
// `retaken`, a dropped rim), as new components (not kept); returns the index of the first.
size_t LineFinder::floodHoles(const Box& plate, bool light, std::vector<Component>& found, std::vector<bool>& keep,
                              int32_t retaken)
{
    const size_t before = found.size();
    // Pixels told to be of the plate's polarity, whose strength in the other one is then other_.
    const int32_t platePolarity = light ? -1 : -2;
    // Faint pixels told to be of the text's polarity (the middle of a plate is nearer the page than
    // the plate in a large square) are turned to the plate's, their two strengths swapped.
    const int32_t textPolarity = light ? -2 : -1;
    for (int y = plate.y0 + 1; y < plate.y1 - 1; ++y)
        for (int x = plate.x0 + 1; x < plate.x1 - 1; ++x) {
            const size_t i = size_t(y) * w_ + x;
            if (label_[i] != textPolarity)
                continue;
            std::swap(contrast_[i], other_[i]);
            label_[i] = platePolarity;
        }
    auto hole = [&](size_t j) {
        const int x = int(j % w_), y = int(j / w_);
        return (label_[j] == platePolarity || label_[j] == retaken) && other_[j] >= MinInk && x > plate.x0 &&
               y > plate.y0 && x < plate.x1 - 1 && y < plate.y1 - 1;
    };
    for (int y = plate.y0 + 1; y < plate.y1 - 1; ++y)
        for (int x = plate.x0 + 1; x < plate.x1 - 1; ++x) {
            // Each piece starts from a pixel of the plate's polarity or a strong one: faint retaken
            // pixels alone are the plate's own edge.
            const size_t i0 = size_t(y) * w_ + x;
            if (!hole(i0) || (label_[i0] != platePolarity && other_[i0] < MinPeak))
                continue;
            const int id = int(found.size());
            found.push_back(flood(i0, id, light, hole, other_));
            keep.push_back(false);
        }
    return before;
}

LineFinder::PixelsSaved LineFinder::savePixels(const Box& box) const
{
    PixelsSaved saved;
    for (int y = box.y0; y < box.y1; ++y) {
        const size_t row = size_t(y) * w_;
        saved.label.insert(saved.label.end(), label_.begin() + row + box.x0, label_.begin() + row + box.x1);
        saved.contrast.insert(saved.contrast.end(), contrast_.begin() + row + box.x0, contrast_.begin() + row + box.x1);
        saved.other.insert(saved.other.end(), other_.begin() + row + box.x0, other_.begin() + row + box.x1);
    }
    return saved;
}

void LineFinder::restorePixels(const Box& box, const PixelsSaved& saved)
{
    size_t k = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++k) {
            const size_t i = size_t(y) * w_ + x;
            label_[i] = saved.label[k];
            contrast_[i] = saved.contrast[k];
            other_[i] = saved.other[k];
        }
}

// Light text on a small button or pill: the gaps between its letters are narrower than the
// background window, so the button around the text reads as one dark plate. The text is then the
// plate's holes, in the other polarity, and it stands clear of the plate's edges.
void LineFinder::liftTextOffPlates(std::vector<Component>& found, std::vector<bool>& keep)
{
    const size_t secondPass = found.size();
    for (size_t k = 0; k < secondPass; ++k) {
        const Component plate = found[k];
        const int w = plate.box.w(), h = plate.box.h();
        // A plate solid enough to pass for an icon is a plate all the same when text stands in it.
        const bool candidate = keep[k] || kindOf(plate) == Kind::Icon;
        if (!candidate || h < MinPlateHeight || w < MinPlateAspect * h || plate.area < MinPlateFill * w * h)
            continue;
        const PixelsSaved saved = savePixels(plate.box);
        const size_t before = floodHoles(plate.box, !plate.light, found, keep, int32_t(k));
        // The holes are text when they hold glyphs and none touches the pixels next to the edge. A wide
        // plate (a menu's highlighted row) is ink only beside its text, where the text makes it
        // narrower than the background window: a solid piece of it can end where the text begins.
        int glyphs = 0;
        bool clear = true, clearLeft = true, clearRight = true;
        for (size_t n = before; n < found.size(); ++n) {
            const Box& b = found[n].box;
            if (kindOf(found[n]) != Kind::Glyph)
                continue;
            ++glyphs;
            clear = clear && b.y0 > plate.box.y0 + 1 && b.y1 < plate.box.y1 - 1;
            clearLeft = clearLeft && b.x0 > plate.box.x0 + 1;
            clearRight = clearRight && b.x1 < plate.box.x1 - 1;
        }
        const bool solid = kindOf(plate) == Kind::Icon;
        const bool sidesClear = (clearLeft && clearRight) || (solid && (clearLeft || clearRight));
        if (glyphs < MinPlateGlyphs || !clear || !sidesClear) {
            // Not text: the plate and its surroundings stay as they were.
            restorePixels(plate.box, saved);
            found.resize(before);
            keep.resize(before);
            continue;
        }
        keep[k] = false;
        for (size_t n = before; n < found.size(); ++n)
            keep[n] = kindOf(found[n]) == Kind::Glyph;
        // Within the plate the text's own polarity holds, also for the edges of its glyphs.
        for (int y = plate.box.y0; y < plate.box.y1; ++y)
            for (int x = plate.box.x0; x < plate.box.x1; ++x) {
                const size_t i = size_t(y) * w_ + x;
                contrast_[i] = other_[i];
            }
    }
}

// The glyphs become the components, numbered anew; every other pixel is background.
void LineFinder::keepGlyphs(const std::vector<Component>& found, const std::vector<bool>& keep)
{
    std::vector<int> renumber(found.size(), -1);
    for (size_t k = 0; k < found.size(); ++k) {
        if (!keep[k])
            continue;
        renumber[k] = int(components_.size());
        components_.push_back(found[k]);
    }
    for (int32_t& l : label_)
        l = l >= 0 ? renumber[l] : -1;
}

void LineFinder::buildLines()
{
    std::vector<Box> boxes;
    std::vector<bool> light;
    for (const Component& c : components_) {
        boxes.push_back(c.box);
        light.push_back(c.light);
    }
    const Apart apart = [this](const Box& a, const Box& b) { return ruleBetween(a, b); };
    std::vector<Cluster> lines = joinIntoLines(boxes, light, apart);
    joinFixedPitchRuns(lines, boxes, apart);
    dropCheckBoxes(
        lines, boxes, light, [this](int c) { return isSquareFrame(c); }, apart);
    splitTallLines(lines, boxes);
    std::vector<uint8_t> contrast;
    for (const Component& c : components_)
        contrast.push_back(c.contrast);
    dropFaintEnds(lines, boxes, contrast);
    const std::vector<bool> rims = plateRims(lines, label_, w_, components_.size());
    for (int l : readingOrder(lines)) {
        const Cluster& cluster = lines[l];
        const Box& b = cluster.line.box;
        if (cluster.members.empty() || b.w() < MinLineWidth || b.h() < MinLineHeight || rims[l] ||
            isPieceOfAnother(lines, l, rims))
            continue;
        for (int c : cluster.members)
            components_[c].line = int(lines_.size());
        lines_.push_back(cluster.line);
        lines_.back().glyphs = int(cluster.members.size());
        lines_.back().fixedPitch = standOnOnePitch(spansOf(cluster.members, boxes));
        lineComponents_.push_back(cluster.members);
    }
}

bool LineFinder::ruleBetween(const Box& a, const Box& b) const
{
    const Box& left = a.x0 <= b.x0 ? a : b;
    const Box& right = a.x0 <= b.x0 ? b : a;
    // The rule needs a column of background on either side of it.
    const int x0 = left.x1, x1 = right.x0;
    if (x1 - x0 < 3)
        return false;
    // A rule runs on above and below the glyphs, where the edges of their strokes do not.
    const int y0 = std::max(0, std::min(a.y0, b.y0) - 1), y1 = std::min(h_, std::max(a.y1, b.y1) + 1);
    auto grey = [&](int x, int y) { return int(grey_[size_t(y) * w_ + x]); };
    for (int x = x0 + 1; x < x1 - 1; ++x) {
        int low = 255, high = 0;
        bool lighter = true, darker = true;
        for (int y = y0; y < y1 && (lighter || darker); ++y) {
            const int v = grey(x, y), before = grey(x0, y), after = grey(x1 - 1, y);
            low = std::min(low, v);
            high = std::max(high, v);
            lighter = lighter && v >= std::max(before, after) + RuleContrast;
            darker = darker && v + RuleContrast <= std::min(before, after);
        }
        if ((lighter || darker) && high - low <= RuleSpread)
            return true;
    }
    return false;
}

bool LineFinder::isSquareFrame(int c) const
{
    const Box& b = components_[size_t(c)].box;
    const int side = std::max(b.w(), b.h());
    if (std::min(b.w(), b.h()) < MinCheckBoxSide || std::abs(b.w() - b.h()) > CheckBoxSquareness * side)
        return false;
    auto ours = [&](int x, int y) { return label_[size_t(y) * w_ + x] == c; };
    // Inked on the edge row or column or the next one, along all but the corners.
    auto sideInked = [&](int from, int to, auto inkedAt) {
        int hits = 0;
        for (int t = from; t < to; ++t)
            hits += inkedAt(t) ? 1 : 0;
        return to > from && hits >= CheckBoxSideInked * (to - from);
    };
    const int cx = b.w() / CheckBoxCorner, cy = b.h() / CheckBoxCorner;
    return sideInked(b.x0 + cx, b.x1 - cx, [&](int x) { return ours(x, b.y0) || ours(x, b.y0 + 1); }) &&
           sideInked(b.x0 + cx, b.x1 - cx, [&](int x) { return ours(x, b.y1 - 1) || ours(x, b.y1 - 2); }) &&
           sideInked(b.y0 + cy, b.y1 - cy, [&](int y) { return ours(b.x0, y) || ours(b.x0 + 1, y); }) &&
           sideInked(b.y0 + cy, b.y1 - cy, [&](int y) { return ours(b.x1 - 1, y) || ours(b.x1 - 2, y); });
}

int LineFinder::marginOf(size_t i) const
{
    return std::max(MinMargin, lines_[i].box.h() / MarginFraction);
}

QImage LineFinder::cutLine(size_t i) const
{
    const InkLine& line = lines_[i];
    const int pad = marginOf(i);
    const int x0 = std::max(0, line.box.x0 - pad), y0 = std::max(0, line.box.y0 - pad);
    const int x1 = std::min(w_, line.box.x1 + pad), y1 = std::min(h_, line.box.y1 + pad);
    // The margin beyond the picture's edge stays white.
    const int ox = x0 - (line.box.x0 - pad), oy = y0 - (line.box.y0 - pad);
    QImage crop(line.box.w() + 2 * pad, line.box.h() + 2 * pad, QImage::Format_Grayscale8);
    crop.fill(255);
    int strongest = 1;
    for (int c : lineComponents_[i])
        strongest = std::max<int>(strongest, components_[c].contrast);
    const int self = int(i);
    auto ours = [&](int x, int y) {
        // The line's own ink and a pixel around it, where the anti-aliased edge fades out.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_)
                    continue;
                const int32_t l = label_[size_t(ny) * w_ + nx];
                if (l >= 0 && components_[l].line == self)
                    return true;
            }
        return false;
    };
    for (int y = y0; y < y1; ++y) {
        uchar* out = crop.scanLine(y - y0 + oy) + ox;
        for (int x = x0; x < x1; ++x) {
            if (!ours(x, y))
                continue;
            const int v = contrast_[size_t(y) * w_ + x] * 255 / strongest;
            out[x - x0] = uint8_t(255 - std::min(255, v));
        }
    }
    return crop;
}

void LineFinder::cutLines()
{
    crops_.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i)
        crops_.push_back(cutLine(i));
    // The lines are all that is read from here on: the per-pixel arrays go.
    std::vector<uint8_t>().swap(contrast_);
    std::vector<uint8_t>().swap(grey_);
    std::vector<int32_t>().swap(label_);
}

QImage LineFinder::lineImage(size_t i, double scale) const
{
    const QImage& crop = crops_[i];
    if (std::abs(scale - 1.0) < UnscaledWithin)
        return crop;
    return crop.scaled(std::max(1, int(std::lround(crop.width() * scale))),
                       std::max(1, int(std::lround(crop.height() * scale))), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

Box LineFinder::inkWithin(size_t i, const std::vector<Box>& regions, double scale) const
{
    const Box& line = lines_[i].box;
    if (regions.empty() || !(scale > 0))
        return line;
    const int pad = marginOf(i);
    const double margin = std::max(1.0, WordMargin * line.h());
    // The regions in picture pixels, widened by the margin.
    std::vector<Box> near;
    for (const Box& r : regions)
        near.push_back({int(std::floor(line.x0 - pad + r.x0 / scale - margin)),
                        int(std::floor(line.y0 - pad + r.y0 / scale - margin)),
                        int(std::ceil(line.x0 - pad + r.x1 / scale + margin)),
                        int(std::ceil(line.y0 - pad + r.y1 / scale + margin))});
    // Specks of texture the reading took into a word (it reads them as nothing) are left out too.
    const double speck = SpeckShare * line.h();
    std::optional<Box> ink;
    for (int c : lineComponents_[i]) {
        const Box& g = components_[size_t(c)].box;
        const bool within = std::any_of(near.begin(), near.end(), [&](const Box& n) {
            return g.x0 < n.x1 && n.x0 < g.x1 && g.y0 < n.y1 && n.y0 < g.y1;
        });
        if (within && std::max(g.w(), g.h()) > speck)
            ink = ink ? unite(*ink, g) : g;
    }
    return ink.value_or(line);
}

}  // namespace zanfo
