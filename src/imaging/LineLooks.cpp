#include "imaging/LineLooks.h"

#include "imaging/FaceClasses.h"
#include "imaging/StrokeWeight.h"
#include "imaging/Style.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace zanfo {

namespace {

// Where a mark before a line is looked for, in units of the line's height: from this far left of the
// line's start up to it, and this far above and below the line.
constexpr double MarkReach = 2.5;
constexpr double MarkOverhang = 0.3;
// Between a mark and the line's first letter at least this gap, wider than between two letters of a
// word (and never under two pixels): a letter the reader left out of the line is no mark.
constexpr double MarkGap = 0.15;
constexpr int64_t MinMarkGapPixels = 2;
// A mark at least this high and this wide: smaller ink is a speck.
constexpr double MinMarkSize = 0.25;
// Ink: a pixel this far from the flat ground around the line, summed over the channels.
constexpr float MarkContrast = 90;

// The first and last rows of column x, inside the band, that hold ink; none when it holds none.
std::optional<std::pair<int64_t, int64_t>> inkRows(const Buf& buf, int64_t x, const PixelBox& band, const RGB& ground)
{
    std::optional<std::pair<int64_t, int64_t>> rows;
    for (int64_t y = band.y0; y < band.y1; ++y) {
        if (colourDistance(buf.pixel(x, y), ground) > MarkContrast)
            rows = std::pair{rows ? rows->first : y, y};
    }
    return rows;
}

// Whether a mark stands alone before `line` on its flat ground: a blob of ink apart from the line's
// first letter, ending before the band's left edge and inside its top and bottom, so that neither a
// neighbouring column's text nor a rule or a picture running past the line counts.
bool markBefore(const Buf& buf, const Rect& line, const RGB& ground)
{
    const double h = line.h;
    if (!(h > 0))
        return false;
    const PixelBox band{std::max<int64_t>(0, pixelFloor(line.minX() - MarkReach * h)),
                        std::max<int64_t>(0, pixelFloor(line.minY() - MarkOverhang * h)),
                        std::min<int64_t>(buf.w, pixelFloor(line.minX())),
                        std::min<int64_t>(buf.h, pixelCeil(line.maxY() + MarkOverhang * h))};
    const int64_t gapStart = band.x1 - std::max(MinMarkGapPixels, static_cast<int64_t>(std::lround(MarkGap * h)));
    int64_t x = band.x1 - 1;
    for (; x >= gapStart; --x) {
        if (x < band.x0 || inkRows(buf, x, band, ground))
            return false;
    }
    while (x >= band.x0 && !inkRows(buf, x, band, ground))
        --x;
    const int64_t right = x;
    int64_t top = band.y1, bottom = band.y0 - 1;
    for (; x >= band.x0; --x) {
        const auto rows = inkRows(buf, x, band, ground);
        if (!rows)
            break;
        top = std::min(top, rows->first);
        bottom = std::max(bottom, rows->second);
    }
    if (x < band.x0 || right < band.x0 || top == band.y0 || bottom == band.y1 - 1)
        return false;
    const double least = MinMarkSize * h;
    return double(right - x) >= least && double(bottom - top + 1) >= least;
}

LineLook measureLineLook(const Buf& buf, const TextLine& line)
{
    LineLook look;
    const Style style = measureColours(buf, TextBlock{{line}});
    if (style.spread <= TexturedSpread) {
        look.flatGround = std::array<float, 3>{style.bg.r, style.bg.g, style.bg.b};
        look.marked = markBefore(buf, line.rect, style.bg);
    }
    const auto sized = yardstickInk(line.text, line.rect.h);
    if (!sized)
        return look;
    look.size = sized->size;
    look.baseline = line.rect.maxY() - sized->depth;
    look.colour = {style.fg.r, style.fg.g, style.fg.b};
    look.weight = style.stroke / sized->size;
    look.bold = boldStrokes(style.stroke, sized->size);
    return look;
}

}  // namespace

std::vector<LineLook> measureLineLooks(const Buf& buf, const std::vector<TextLine>& lines)
{
    std::vector<LineLook> looks;
    looks.reserve(lines.size());
    for (const TextLine& line : lines)
        looks.push_back(measureLineLook(buf, line));
    return looks;
}

std::vector<LineLook> measureLineLooks(const QImage& picture, const std::vector<TextLine>& lines)
{
    // Sizes are told by drawing text, which needs the GUI application's fonts.
    if (!QGuiApplication::instance())
        return {};
    const auto buf = Buf::fromImage(picture);
    return buf ? measureLineLooks(*buf, lines) : std::vector<LineLook>{};
}

}  // namespace zanfo
