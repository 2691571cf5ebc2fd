#include "imaging/Alignment.h"

#include "imaging/Grouping.h"

#include <cmath>

namespace zanfo {

namespace {

constexpr double AlignTolerance = 0.6;  // of the first line's height
constexpr double CentredWithin = 0.04;  // of the capture's width, from its middle
constexpr double CentredIndent = 0.08;  // of the capture's width, from its left edge
// A single line is centred in its room when both sides end within this many line heights and are
// even.
constexpr double NearEdges = 3;
// Room on both sides is even when the two differ by less than the alignment tolerance and this share
// of the larger.
constexpr double EvenRoomShare = 0.1;
// Neighbours: blocks whose line height is within this ratio and that stand within this many line
// heights above or below.
constexpr double SameHeight = 1.33;
constexpr double NearLines = 8;
// Edges of neighbours are shared within this share of the line height: interfaces align their text to
// the pixel, and ink-tight edges move only by a letter's side bearing.
constexpr double SharedEdge = 0.25;

bool sameHeight(double a, double b)
{
    return a < SameHeight * b && b < SameHeight * a;
}

// How many blocks near `index`, with lines of its height, have `edge` where it has its own.
int sharers(size_t index, const std::vector<TextBlock>& blocks, double (Rect::*edge)() const)
{
    const Rect own = blockBounds(blocks[index]);
    const double height = meanLineHeight(blocks[index]);
    int count = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k == index || blocks[k].lines.empty() || !sameHeight(meanLineHeight(blocks[k]), height))
            continue;
        const Rect other = blockBounds(blocks[k]);
        const double apart = std::max(other.minY() - own.maxY(), own.minY() - other.maxY());
        count += apart < NearLines * height && std::abs((other.*edge)() - (own.*edge)()) < SharedEdge * height;
    }
    return count;
}

}  // namespace

Alignment blockAlignment(const TextBlock& block, double scale, double widthPts)
{
    const auto& lines = block.lines;
    if (lines.empty())
        return Alignment::Left;
    if (lines.size() == 1) {
        const Rect& r = lines.front().rect;
        if (std::abs(r.midX() / scale - widthPts / 2) < CentredWithin * widthPts &&
            r.minX() / scale > CentredIndent * widthPts)
            return Alignment::Centre;
        return Alignment::Left;
    }
    const double tol = AlignTolerance * lines.front().rect.h;
    auto spread = [&](double (Rect::*edge)() const) {
        double lo = (lines.front().rect.*edge)(), hi = lo;
        for (const auto& l : lines) {
            lo = std::min(lo, (l.rect.*edge)());
            hi = std::max(hi, (l.rect.*edge)());
        }
        return hi - lo;
    };
    if (spread(&Rect::minX) < tol)
        return Alignment::Left;
    if (spread(&Rect::midX) < tol)
        return Alignment::Centre;
    return Alignment::Right;
}

Alignment alignmentOnPage(size_t index, const std::vector<TextBlock>& blocks, const Room& room, double scale,
                          double widthPts)
{
    const TextBlock& block = blocks[index];
    if (block.lines.size() != 1)
        return blockAlignment(block, scale, widthPts);
    const double height = block.lines.front().rect.h;
    const bool evenRoom =
        std::abs(room.left - room.right) < AlignTolerance * height + EvenRoomShare * std::max(room.left, room.right);
    if (evenRoom && room.left < NearEdges * height && room.right < NearEdges * height)
        return Alignment::Centre;
    const int left = sharers(index, blocks, &Rect::minX), right = sharers(index, blocks, &Rect::maxX),
              centre = sharers(index, blocks, &Rect::midX);
    if (left > 0 && left >= right && left >= centre)
        return Alignment::Left;
    if (right > 0 && right >= centre)
        return Alignment::Right;
    if (centre > 0)
        return Alignment::Centre;
    // In the middle of the capture, but with room on one side only: a line that happens to sit there.
    const Alignment own = blockAlignment(block, scale, widthPts);
    return own == Alignment::Centre && !evenRoom ? Alignment::Left : own;
}

}  // namespace zanfo
