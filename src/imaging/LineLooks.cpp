#include "imaging/LineLooks.h"

#include "imaging/FaceClasses.h"
#include "imaging/StrokeWeight.h"
#include "imaging/Style.h"

#include <QGuiApplication>

namespace zanfo {

namespace {

LineLook measureLineLook(const Buf& buf, const TextLine& line)
{
    LineLook look;
    const Style style = measureColours(buf, TextBlock{{line}});
    if (style.spread <= TexturedSpread)
        look.flatGround = std::array<float, 3>{style.bg.r, style.bg.g, style.bg.b};
    const auto size = yardstickSize(line.text, line.rect.h);
    if (!size)
        return look;
    look.size = *size;
    look.colour = {style.fg.r, style.fg.g, style.fg.b};
    look.weight = style.stroke / *size;
    look.bold = boldStrokes(style.stroke, *size);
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
