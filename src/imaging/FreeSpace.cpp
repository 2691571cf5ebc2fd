/*
 * Measures how far a block can grow right, left and down on the erased picture before it meets
 * another rectangle or a pixel that strays from the background. For each side, roomAround first
 * takes a limit from the obstacle rectangles, then scans pixel columns or rows towards it and
 * stops at the first that is not free. Blocks and claimed rectangles share one list, so the answer
 * depends on what was claimed before the call.
 */
#include "imaging/FreeSpace.h"

#include <algorithm>
#include <cmath>

namespace zanfo {

// blockCount_ reads obstacles_, so it must be declared after it in the class: members are
// initialised in declaration order.
FreeSpace::FreeSpace(const Buf& erased, std::vector<Rect> blocks)
    : erased_(erased), obstacles_(std::move(blocks)), blockCount_(obstacles_.size())
{
}

void FreeSpace::claim(const Rect& drawn)
{
    // Appending keeps the block indexes valid. The claimed rectangle also limits the block it was
    // drawn for, since isObstacle leaves out only the block's own entry.
    obstacles_.push_back(drawn);
}

bool FreeSpace::isObstacle(size_t index, size_t other) const
{
    return other != index && obstacles_[other].w > 0 && obstacles_[other].h > 0;
}

bool FreeSpace::columnFree(int64_t x, int64_t y0, int64_t y1, const RGB& bg, float tolerance) const
{
    if (std::isinf(tolerance))
        return true;
    for (int64_t y = y0; y <= y1; ++y)
        if (colourDistance(erased_.pixel(x, y), bg) > tolerance)
            return false;
    return true;
}

bool FreeSpace::rowFree(int64_t y, int64_t x0, int64_t x1, const RGB& bg, float tolerance) const
{
    if (std::isinf(tolerance))
        return true;
    for (int64_t x = x0; x <= x1; ++x)
        if (colourDistance(erased_.pixel(x, y), bg) > tolerance)
            return false;
    return true;
}

namespace {

bool overlapRows(const Rect& a, const Rect& b)
{
    // Strict comparisons: rows 10 to 20 and 20 to 30 touch but do not overlap.
    return a.minY() < b.maxY() && b.minY() < a.maxY();
}

bool overlapColumns(const Rect& a, const Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX();
}

}  // namespace

double FreeSpace::obstacleRight(size_t index, const Rect& band) const
{
    double limit = static_cast<double>(erased_.w);
    for (size_t k = 0; k < obstacles_.size(); ++k) {
        const Rect& o = obstacles_[k];
        // An obstacle that starts inside the band but ends beyond it leaves no room: with the band
        // ending at 100, one from 90 to 130 gives max(90, 100) = 100, while one from 140 gives
        // 140.
        if (isObstacle(index, k) && overlapRows(o, band) && o.maxX() > band.maxX())
            limit = std::min(limit, std::max(o.minX(), band.maxX()));
    }
    return limit;
}

double FreeSpace::obstacleLeft(size_t index, const Rect& band) const
{
    double limit = 0;
    for (size_t k = 0; k < obstacles_.size(); ++k) {
        const Rect& o = obstacles_[k];
        if (isObstacle(index, k) && overlapRows(o, band) && o.minX() < band.minX())
            limit = std::max(limit, std::min(o.maxX(), band.minX()));
    }
    return limit;
}

double FreeSpace::obstacleBelow(size_t index, const Rect& columns) const
{
    double limit = static_cast<double>(erased_.h);
    for (size_t k = 0; k < obstacles_.size(); ++k) {
        const Rect& o = obstacles_[k];
        if (isObstacle(index, k) && overlapColumns(o, columns) && o.maxY() > columns.maxY())
            limit = std::min(limit, std::max(o.minY(), columns.maxY()));
    }
    return limit;
}

Room FreeSpace::roomAround(size_t index, const RGB& bg, float tolerance, double gap) const
{
    Room room;
    if (index >= blockCount_ || erased_.w <= 0 || erased_.h <= 0)
        return room;
    const Rect& box = obstacles_[index];
    const int64_t y0 = std::clamp<int64_t>(pixelFloor(box.minY()), 0, erased_.h - 1);
    // The last row is inclusive, hence the - 1: a box from 10.2 to 19.5 covers rows 10 to 19.
    const int64_t y1 = std::clamp<int64_t>(pixelCeil(box.maxY()) - 1, y0, erased_.h - 1);

    // Beside the box: whole columns of the lines' rows, up to the first that is not free.
    const auto rightLimit = pixelFloor(obstacleRight(index, box));
    int64_t x = std::max<int64_t>(pixelCeil(box.maxX()), 0);
    while (x < rightLimit && columnFree(x, y0, y1, bg, tolerance))
        ++x;
    // With the box ending at 100.4, a scan stopped at 120 and a gap of 4, the room is 15.6.
    room.right = std::max(0.0, static_cast<double>(x) - box.maxX() - gap);

    const auto leftLimit = pixelCeil(obstacleLeft(index, box));
    x = std::min<int64_t>(pixelFloor(box.minX()), erased_.w);
    // x is the left edge of the free stretch, so the column to test is x - 1.
    while (x > leftLimit && columnFree(x - 1, y0, y1, bg, tolerance))
        --x;
    room.left = std::max(0.0, box.minX() - static_cast<double>(x) - gap);

    // Below: whole rows under the widened box, then under the box alone.
    auto freeBelow = [&](double left, double right) {
        const Rect columns{left, box.y, right - left, box.h};
        const auto limit = pixelFloor(obstacleBelow(index, columns));
        const int64_t x0 = std::clamp<int64_t>(pixelFloor(left), 0, erased_.w - 1);
        const int64_t x1 = std::clamp<int64_t>(pixelCeil(right) - 1, x0, erased_.w - 1);
        int64_t y = std::max<int64_t>(pixelCeil(box.maxY()), 0);
        while (y < limit && rowFree(y, x0, x1, bg, tolerance))
            ++y;
        return std::max(0.0, static_cast<double>(y) - box.maxY() - gap);
    };
    // Needs room.left and room.right, so the sideways scans come first.
    room.below = freeBelow(box.minX() - room.left, box.maxX() + room.right);
    room.belowOwn = freeBelow(box.minX(), box.maxX());
    return room;
}

}  // namespace zanfo
