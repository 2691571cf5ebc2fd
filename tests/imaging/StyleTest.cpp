#include "imaging/Style.h"

#include "BufFixtures.h"
#include "imaging/FontFamilies.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>

namespace zanfo {
namespace {

using test::filledBuf;
using test::fillRect;

constexpr RGB White{255, 255, 255};

TextBlock oneLine(Rect r, std::string text = "ab")
{
    return TextBlock{{TextLine{std::move(text), r}}};
}

TEST(Style, BlackTextOnWhite)
{
    // Line 60 × 16 = 960 pixels: 80 black (the twelfth), 40 mid-grey, the rest white.
    Buf buf = filledBuf(100, 60, White);
    fillRect(buf, 20, 20, 40, 2, {0, 0, 0});
    fillRect(buf, 20, 30, 40, 1, {128, 128, 128});
    const Style s = measureStyle(buf, oneLine({20, 20, 60, 16}));
    EXPECT_EQ(s.bg, White);
    EXPECT_EQ(s.spread, 0);
    EXPECT_EQ(s.fg, (RGB{0, 0, 0}));
    // Black pixels are wholly covered, the grey ones by 381 / 765 (their distance over the text's).
    EXPECT_NEAR(s.ink, (80 + 40 * 381.0 / 765.0) / 960.0, 1e-6);
    EXPECT_EQ(s.font, FontMatch::Choice{}) << "a 2-character sample is not matched";
}

TEST(Style, RingLiesThreePixelsOutside)
{
    // Only the pixels exactly 3 outside the widened block rectangle are red; the ring finds them,
    // and nothing nearer or farther disturbs it.
    Buf buf = filledBuf(100, 60, White);
    const int64_t x0 = 20, y0 = 20, x1 = 80, y1 = 36;  // from (20.4, 20.2, 59.1, 15.3)
    fillRect(buf, x0 - 3, y0 - 3, x1 - x0 + 7, 1, {255, 0, 0});
    fillRect(buf, x0 - 3, y1 + 3, x1 - x0 + 7, 1, {255, 0, 0});
    fillRect(buf, x0 - 3, y0 - 3, 1, y1 - y0 + 7, {255, 0, 0});
    fillRect(buf, x1 + 3, y0 - 3, 1, y1 - y0 + 7, {255, 0, 0});
    fillRect(buf, x0 - 2, y0 - 2, x1 - x0 + 4, 1, {0, 0, 255});
    const Style s = measureStyle(buf, oneLine({20.4, 20.2, 59.1, 15.3}));
    EXPECT_EQ(s.bg, (RGB{255, 0, 0}));
    EXPECT_EQ(s.spread, 0);
}

TEST(Style, BackgroundFallbacks)
{
    struct Case {
        const char* name;
        int64_t w, h;
        RGB picture;
        Rect block;
        RGB bg;
    } cases[] = {
        {"block covering the picture: inside grid", 30, 20, {10, 20, 30}, {0, 0, 30, 20}, {10, 20, 30}},
        {"ring only on the bottom side", 30, 20, {10, 20, 30}, {0, 0, 30, 10}, {10, 20, 30}},
        {"no ring and no rows: black", 10, 3, {90, 90, 90}, {0, 1, 10, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(c.w, c.h, c.picture);
        const Style s = measureStyle(buf, oneLine(c.block));
        EXPECT_EQ(s.bg, c.bg) << c.name;
        EXPECT_EQ(s.spread, 0) << c.name;
    }
}

TEST(Style, PhotographRingIsTextured)
{
    Buf buf = filledBuf(120, 80, White);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int64_t y = 0; y < 80; ++y)
        for (int64_t x = 0; x < 120; ++x)
            buf.setPixel(x, y, float(byte(random)), float(byte(random)), float(byte(random)));
    const Style s = measureStyle(buf, oneLine({30, 30, 60, 16}));
    EXPECT_GT(s.spread, TexturedSpread);
}

TEST(Style, TextColourTakesTheMostDistantTwelfthInScanOrder)
{
    struct Case {
        const char* name;
        int64_t width;  // one-row line of this many pixels
        std::vector<RGB> pixels;
        RGB fg;
    } cases[] = {
        {"11 pixels: the single most distant", 11, {{100, 100, 100}, {0, 0, 0}, {50, 50, 50}}, {0, 0, 0}},
        {"24 pixels: the 2 most distant", 24, {{0, 0, 0}, {100, 100, 100}, {30, 30, 30}}, {15, 15, 15}},
        // 24 pixels, 3 tied at distance 255 from white: the first two in scan order.
        {"ties keep scan order", 24, {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}}, {127.5f, 127.5f, 255}},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(40, 20, White);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            buf.setPixel(5 + int64_t(i), 10, c.pixels[i].r, c.pixels[i].g, c.pixels[i].b);
        const Style s = measureStyle(buf, oneLine({5, 10, double(c.width), 1}));
        EXPECT_EQ(s.fg, c.fg) << c.name;
    }
}

TEST(Style, FaintTextFallsBackToNeutralGrey)
{
    struct Case {
        const char* name;
        RGB bg, text, fg;
    } cases[] = {
        {"faint on light", {230, 230, 230}, {210, 210, 210}, {20, 20, 20}},
        {"faint on dark", {30, 30, 30}, {50, 50, 50}, {240, 240, 240}},
        {"luminance exactly 128 counts as dark", {128, 128, 128}, {140, 140, 140}, {240, 240, 240}},
        {"text equal to the background", {200, 200, 200}, {200, 200, 200}, {20, 20, 20}},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(60, 30, c.bg);
        fillRect(buf, 10, 10, 30, 5, c.text);
        const Style s = measureStyle(buf, oneLine({10, 10, 30, 5}));
        EXPECT_EQ(s.fg, c.fg) << c.name;
    }
    // One strong pixel among many: the largest distance passes, but the twelfth's mean is too close.
    Buf buf = filledBuf(60, 30, {200, 200, 200});
    buf.setPixel(10, 10, 0, 0, 0);
    const Style s = measureStyle(buf, oneLine({10, 10, 36, 4}));
    EXPECT_EQ(s.fg, (RGB{20, 20, 20}));
}

TEST(Style, InkIsTheMeanCoverageCountedPerLine)
{
    Buf buf = filledBuf(60, 40, White);
    fillRect(buf, 10, 10, 10, 10, {0, 0, 0});        // the text colour: wholly covered
    fillRect(buf, 20, 10, 10, 10, {204, 204, 204});  // 153 of 765 away: a fifth covered
    // Two overlapping lines: the shared pixels count twice.
    TextBlock block{{TextLine{"ab", {10, 10, 20, 10}}, TextLine{"cd", {10, 10, 10, 10}}}};
    const Style s = measureStyle(buf, block);
    EXPECT_NEAR(s.ink, (200 + 100 * 0.2) / 300.0, 1e-6);
    // A line wholly outside the picture scans nothing.
    EXPECT_DOUBLE_EQ(measureStyle(buf, oneLine({100, 100, 5, 5})).ink, 0.15);
}

TEST(Style, InkIgnoresContrastAndLinesTooLowForLetters)
{
    // Vertical strokes every 6 pixels with a half-covered edge: 1 pixel wide for regular text (a
    // quarter of the line covered), 2 for bold (five twelfths). The weight reads the same whatever
    // the contrast or which side is lighter.
    struct Case {
        const char* name;
        RGB background, text;
    } colours[] = {
        {"black on white", White, {0, 0, 0}},
        {"grey on white", White, {142, 142, 147}},
        {"light on dark", {27, 28, 31}, {217, 217, 222}},
        {"grey on dark", {27, 28, 31}, {141, 142, 149}},
    };
    for (const auto& c : colours) {
        for (const int64_t stroke : {1, 2}) {
            Buf buf = filledBuf(80, 40, c.background);
            const RGB half{(c.background.r + c.text.r) / 2, (c.background.g + c.text.g) / 2,
                           (c.background.b + c.text.b) / 2};
            for (int64_t x = 10; x < 70; x += 6) {
                fillRect(buf, x, 10, stroke, 12, c.text);
                fillRect(buf, x + stroke, 10, 1, 12, half);
            }
            const bool bold = stroke == 2;
            const Style s = measureStyle(buf, oneLine({10, 10, 60, 12}));
            EXPECT_NEAR(s.ink, (static_cast<double>(stroke) + 0.5) / 6.0, 0.02) << c.name << " " << stroke;
            EXPECT_EQ(boldFromInk({"System", false, false}, s.ink).bold, bold) << c.name << " " << stroke;
        }
    }
    // A dash's ink-tight rectangle is all ink, yet tells nothing of the weight.
    Buf buf = filledBuf(60, 40, White);
    fillRect(buf, 10, 10, 12, 2, {0, 0, 0});
    EXPECT_DOUBLE_EQ(measureStyle(buf, oneLine({10, 10, 12, 2}, "--")).ink, 0.15);
}

TEST(Style, SampleLineHasTheMostCharacters)
{
    auto block = [](std::vector<std::string> texts) {
        TextBlock b;
        for (auto& t : texts)
            b.lines.push_back({t, {0, double(b.lines.size() * 20), 50, 10}});
        return b;
    };
    struct Case {
        const char* name;
        TextBlock block;
        size_t index;
    } cases[] = {
        {"2 then 3 characters", block({"ab", "abc"}), 1},
        {"3 and 3: the first", block({"abc", "xyz"}), 0},
        {"characters, not bytes: 4 accented letters beat 3 ascii", block({"abc", "\u00e9\u00e9\u00e9\u00e9"}), 1},
        {"combining marks are part of a character", block({"e\u0301e\u0301e\u0301", "abcd"}), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&sampleLine(c.block), &c.block.lines[c.index]) << c.name;
}

TEST(Style, BoldFromInkOnlyForTheSystemFont)
{
    struct Case {
        const char* name;
        FontMatch::Choice matched;
        double ink;
        bool bold;
    } cases[] = {
        {"Helvetica Neue regular, heavy ink", {"Helvetica Neue", false, false}, 0.5, false},
        {"System regular, ink 0.33", {"System", false, false}, 0.33, true},
        {"System regular, ink exactly 0.32", {"System", false, false}, 0.32, false},
        {"System bold stays bold", {"System", true, false}, 0.1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boldFromInk(c.matched, c.ink).bold, c.bold) << c.name;
}

// `text` drawn on a plain background, and its ink-tight rectangle.
struct DrawnLine {
    Buf buf;
    Rect ink;
};

DrawnLine drawLine(const std::string& text, const QFont& font, RGB background, RGB colour)
{
    QImage image(40 + 2 * int(font.pointSizeF()) * int(text.size()), 4 * int(font.pointSizeF()), QImage::Format_RGB32);
    image.fill(QColor(background.r, background.g, background.b));
    {
        QPainter painter(&image);
        painter.setFont(fontForDevice(font, image));
        painter.setPen(QColor(colour.r, colour.g, colour.b));
        painter.drawText(QPointF(20, 2.5 * font.pointSizeF()), QString::fromStdString(text));
    }
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    const QRgb plain = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != plain) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return {*Buf::fromImage(image), {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)}};
}

TEST(Style, BoldOnlyWhereTheStrokesAreAsWideAsABoldFaces)
{
    // The font matcher takes small regular text for bold; the strokes, against the text's size, tell.
    // Each line is drawn in the face the candidate name stands for and measured as the matcher's
    // bold choice: it stays bold only when drawn bold.
    struct Case {
        const char* family;
        const char* text;
        double size;
        RGB background, colour;
    } cases[] = {
        {"Arial", "Check for updates automatically", 12, White, {29, 29, 31}},
        {"Arial", "Check for updates automatically", 26, White, {29, 29, 31}},
        {"Times New Roman", "Les pluies du printemps", 13, White, {0, 0, 0}},
        {"System", "Seguro del coche.pdf", 26, {30, 30, 32}, {230, 230, 235}},
        {"System", "Every 2 minutes", 11, {236, 236, 239}, {119, 119, 124}},
        {"System", "週ごとの歩数や距離", 14, White, {29, 29, 31}},
        {"System", "週ごとの歩数や距離", 28, White, {29, 29, 31}},
    };
    for (const auto& c : cases) {
        for (const bool drawnBold : {false, true}) {
            const DrawnLine line =
                drawLine(c.text, candidateFont(c.family, drawnBold, false, c.size), c.background, c.colour);
            const TextBlock block{{TextLine{c.text, line.ink}}};
            const Style style = measureColours(line.buf, block);
            EXPECT_EQ(weighFont({c.family, true, false}, style, block).bold, drawnBold)
                << c.family << " " << c.size << " px, drawn " << (drawnBold ? "bold" : "regular") << ": strokes "
                << style.stroke << " px";
            // The strokes take bold away, never give it.
            EXPECT_FALSE(
                weighFont({c.family == std::string("System") ? "Arial" : c.family, false, false}, style, block).bold);
        }
    }
}

}  // namespace
}  // namespace zanfo
