#include "imaging/reading/LineKinds.h"

namespace zanfo::reading {

namespace {

// Whether line l lies within line o: o is taller and larger, and holds most of l's box.
bool liesWithin(const std::vector<Cluster>& lines, size_t l, size_t o, const LineParams& p)
{
    const Box &b = lines[l].box, &c = lines[o].box;
    const double area = double(b.w()) * b.h();
    if (o == l || c.h() <= b.h() || double(c.w()) * c.h() <= area)
        return false;
    const int ix = std::min(b.x1, c.x1) - std::max(b.x0, c.x0), iy = verticalOverlap(b, c);
    return ix > 0 && iy > 0 && double(ix) * iy > p.insideShare * area;
}

// Whether `inner` has the shape of a rim's text: a word of the other polarity inside `outer`, a
// share of its height.
bool mayBeRimText(const std::vector<Cluster>& lines, size_t l, size_t o, const LineParams& p)
{
    const Cluster &inner = lines[l], &outer = lines[o];
    const Box& b = inner.box;
    const Box& rim = outer.box;
    return inner.light != outer.light && liesWithin(lines, l, o, p) && b.w() >= b.h() &&
           b.h() >= p.minRimText * rim.h() && b.h() <= p.maxRimText * rim.h();
}

// Whether the line owning pixels by `ours` inks little of the text's box `b` and stands above and
// below it over most of its width, within `rim`.
template <class Ours> bool surrounds(const Box& b, const Box& rim, Ours ours, const LineParams& p)
{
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
    return ink < p.rimInkShare * b.w() * b.h() && around >= p.rimAround * b.w();
}

}  // namespace

std::vector<bool> plateRims(const std::vector<Cluster>& lines, const Glyphs& glyphs, const LineParams& p)
{
    std::vector<bool> rims(lines.size(), false);
    std::vector<int> lineOf(glyphs.glyphs.size(), -1);
    for (size_t l = 0; l < lines.size(); ++l)
        for (int c : lines[l].members)
            lineOf[size_t(c)] = int(l);
    for (size_t o = 0; o < lines.size(); ++o) {
        if (lines[o].members.size() > size_t(p.maxRimPieces))
            continue;
        auto ours = [&](int x, int y) {
            const int32_t c = glyphs.label[size_t(y) * glyphs.width + x];
            return c >= 0 && lineOf[size_t(c)] == int(o);
        };
        for (size_t l = 0; l < lines.size() && !rims[o]; ++l)
            if (mayBeRimText(lines, l, o, p))
                rims[o] = surrounds(lines[l].box, lines[o].box, ours, p);
    }
    return rims;
}

bool isPieceOfAnother(const std::vector<Cluster>& lines, size_t l, const std::vector<bool>& rims, const LineParams& p)
{
    for (size_t o = 0; o < lines.size(); ++o)
        if (!rims[o] && liesWithin(lines, l, o, p))
            return true;
    return false;
}

}  // namespace zanfo::reading
