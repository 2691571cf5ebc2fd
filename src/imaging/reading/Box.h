#pragma once
// A rectangle of picture pixels, and the few measures between two of them that reading uses.

#include <algorithm>

namespace zanfo::reading {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 exclusive
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

inline Box unite(const Box& a, const Box& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Rows the two boxes share; negative when one lies above the other.
inline int verticalOverlap(const Box& a, const Box& b)
{
    return std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
}

// Columns between the two boxes; negative when they overlap across.
inline int horizontalGap(const Box& a, const Box& b)
{
    return std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
}

}  // namespace zanfo::reading
