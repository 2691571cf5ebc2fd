#include "imaging/StrokeWeight.h"

#include "imaging/FontFamilies.h"

#include <QImage>

#include <algorithm>

namespace zanfo {

namespace {

// A pixel covered less than this belongs to no stroke: the faint edge of anti-aliasing.
constexpr float StrokeCoverage = 0.15f;
// Text is measured at this size, large enough that the ink's height is exact to a thousandth.
constexpr double ReferenceSize = 100;
// Measured on rendered interface pages at scales 1 and 2: the stems of regular text are 0.08 to 0.11
// of the font size (0.097 typically), bold ones 0.12 to 0.18 (0.14 typically), in every family seen.
constexpr double BoldStemShare = 0.11;

}  // namespace

double strokeWidth(const std::vector<float>& coverage, const std::vector<size_t>& rows)
{
    std::vector<float> runs;
    size_t first = 0;
    for (const size_t length : rows) {
        const size_t end = std::min(coverage.size(), first + length);
        float run = 0;
        for (size_t i = first; i < end; ++i) {
            if (coverage[i] > StrokeCoverage) {
                run += coverage[i];
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (run > 0)
            runs.push_back(run);
        first = end;
    }
    if (runs.empty())
        return 0;
    std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

std::optional<SizedInk> sizeInk(const std::string& text, const QFont& face, double inkHeight)
{
    static const QImage surface(1, 1, QImage::Format_Grayscale8);
    const QRectF ink = textInk(QString::fromStdString(text).simplified(), face, ReferenceSize, surface);
    if (!(ink.height() > 0) || !(inkHeight > 0))
        return std::nullopt;
    const double size = ReferenceSize * inkHeight / ink.height();
    return SizedInk{size, std::max(0.0, ink.bottom()) * size / ReferenceSize};
}

std::optional<double> sizeForInkHeight(const std::string& text, const QFont& face, double inkHeight)
{
    const auto sized = sizeInk(text, face, inkHeight);
    return sized ? std::optional(sized->size) : std::nullopt;
}

bool boldStrokes(double width, double size)
{
    return size > 0 && width > BoldStemShare * size;
}

}  // namespace zanfo
