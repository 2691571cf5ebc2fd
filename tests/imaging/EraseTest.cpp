#include "imaging/Erase.h"

#include "BufFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zanfo {
namespace {

using test::filledBuf;
using test::fillRect;

constexpr RGB White{255, 255, 255};
constexpr RGB Black{0, 0, 0};

TEST(Erase, AreaBoundsAndTooSmallAreas)
{
    // A black dot at `dot` on white: the erase removes it unless the area is too small.
    struct Case {
        const char* name;
        Rect rect;
        double margin;
        int64_t dotX, dotY;
        bool changes;
    } cases[] = {
        {"inside", {10, 10, 5, 5}, 2, 12, 12, true},
        {"two columns after clamping (x1 - x0 = 1)", {-10, 10, 10.5, 5}, 0, 0, 12, false},
        {"two rows after clamping", {10, 29, 5, 5}, 0, 12, 29, false},
        {"three columns after clamping", {-10, 10, 11.5, 5}, 0, 1, 12, true},
        {"wholly outside", {100, 100, 5, 5}, 2, 39, 29, false},
        {"huge and far away", {1e300, -1e300, 1e300, 5}, 2, 39, 0, false},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(40, 30, White);
        buf.setPixel(c.dotX, c.dotY, 0, 0, 0);
        const Buf before = buf;
        eraseBlock(buf, false, c.rect, c.margin, White);
        EXPECT_EQ(buf.d != before.d, c.changes) << c.name;
    }
}

TEST(Erase, AreaReachesOnePixelPastTheGrownRectangle)
{
    // Rect 10..20 grown by 1.5 and widened to whole pixels: 8..22; right and bottom bounds inclusive.
    // Black lines along row 15 and column 15: inside the area they are repainted.
    Buf buf = filledBuf(40, 40, White);
    fillRect(buf, 0, 15, 40, 1, Black);
    fillRect(buf, 15, 0, 1, 40, Black);
    eraseBlock(buf, false, {10, 10, 10, 10}, 1.5, White);
    for (int64_t i = 0; i < 40; ++i) {
        const bool inside = i >= 8 && i <= 22;
        EXPECT_EQ(buf.pixel(i, 15) != Black, inside) << "column " << i;
        EXPECT_EQ(buf.pixel(15, i) != Black, inside) << "row " << i;
    }
}

TEST(Erase, RulesNearTheAreaAreNeitherSmearedNorErased)
{
    // Dark text at 40..120 × 30..44 on white, erased with a margin of 4 (rows 26..48, columns 36..124),
    // beside a grey rule: a list's separator, a table's border. The fill must not carry the rule's grey
    // into the area, and the rule must stay.
    constexpr RGB Grey{180, 180, 180};
    struct Case {
        const char* name;
        int64_t x, y, w, h;  // the rule
    } cases[] = {
        {"a separator just below the area, in the profile's depth", 0, 50, 200, 1},
        {"a separator inside the margin", 0, 46, 200, 1},
        {"a separator two pixels thick", 0, 47, 200, 2},
        {"a separator above", 0, 24, 200, 1},
        {"a border to the right, inside the margin", 123, 0, 1, 80},
        {"a border to the left, just beyond the area", 34, 0, 1, 80},
    };
    for (const auto& c : cases) {
        Buf buf = filledBuf(200, 80, White);
        fillRect(buf, c.x, c.y, c.w, c.h, Grey);
        fillRect(buf, 40, 30, 80, 14, {20, 20, 20});
        eraseBlock(buf, false, {40, 30, 80, 14}, 4, White);
        int64_t wrong = 0;
        for (int64_t y = 0; y < buf.h; ++y)
            for (int64_t x = 0; x < buf.w; ++x) {
                const bool onRule = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                wrong += buf.pixel(x, y) != (onRule ? Grey : White);
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(Erase, UniformBackgroundErasesToExactlyItsColour)
{
    // The fill lands a hair below whole values in float arithmetic; erasing must still give the
    // background's own bytes everywhere.
    for (const RGB bg : {White, RGB{200, 120, 37}, RGB{1, 254, 128}}) {
        // Sparse strokes, so that the textured erase sees them as the exception.
        Buf buf = filledBuf(120, 60, bg);
        for (int64_t x = 22; x < 88; x += 7)
            fillRect(buf, x, 20, 2, 14, Black);
        fillRect(buf, 20, 27, 70, 1, {90, 30, 200});
        for (const bool textured : {false, true}) {
            Buf erased = buf;
            eraseBlock(erased, textured, {20, 20, 70, 14}, 2.8, {0, 0, 0});
            for (int64_t y = 0; y < 60; ++y)
                for (int64_t x = 0; x < 120; ++x)
                    ASSERT_EQ(erased.pixel(x, y), bg)
                        << "(" << x << ", " << y << ") textured " << textured << " bg " << bg.r;
        }
    }
}

TEST(Erase, LinearGradientFollowsTheCoonsFillRoundedToNearest)
{
    // Background g(x) = 40 + 2x on every channel. The left and right profiles are 3 × 3 means centred
    // two columns outside the area, the top and bottom ones equal g(x): the patch is then the straight
    // ramp from g(x0 − 1) to g(x1 + 1), never more than one column step away from g.
    const int64_t w = 100, h = 50;
    auto g = [](double x) { return 40 + 2 * x; };
    Buf buf = filledBuf(w, h, White);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            buf.setPixel(x, y, float(g(x)), float(g(x)), float(g(x)));
    fillRect(buf, 30, 20, 30, 10, Black);
    eraseBlock(buf, false, {30, 20, 30, 10}, 2, White);

    const int64_t x0 = 28, x1 = 62;  // grown by 2, right bound inclusive
    int checked = 0;
    for (int64_t y = 18; y <= 32; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            const double u = double(x - x0) / double(x1 - x0);
            const double fill = g(x0 - 1) + u * (g(x1 + 1) - g(x0 - 1));
            const RGB got = buf.pixel(x, y);
            ASSERT_LE(std::abs(got.r - g(x)), 2.0) << "one column step at (" << x << ", " << y << ")";
            ASSERT_TRUE(got.r == got.g && got.g == got.b) << x << ", " << y;
            // Values within float noise of a half may go either way.
            if (std::abs(fill - std::floor(fill) - 0.5) > 1e-3) {
                ASSERT_EQ(got.r, std::round(fill)) << "nearest byte at (" << x << ", " << y << ")";
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 400);
}

TEST(Erase, ProfilesFallBackWhereThePictureEnds)
{
    const RGB grey{100, 100, 100}, fallback{10, 200, 30};
    {
        // Top-left corner: left and top profiles are the fallback, right and bottom read the picture.
        Buf buf = filledBuf(40, 30, grey);
        eraseBlock(buf, false, {1, 1, 6, 6}, 0, fallback);
        EXPECT_EQ(buf.pixel(1, 1), fallback) << "top-left cell: L + T - C00 = fallback";
        EXPECT_EQ(buf.pixel(7, 7), grey) << "bottom-right cell: R + B - C11 = picture";
        EXPECT_EQ(buf.pixel(8, 8), grey) << "outside the area";
    }
    {
        // Touching all four edges: every profile is the fallback, the whole area becomes it.
        Buf buf = filledBuf(20, 10, grey);
        eraseBlock(buf, false, {0, 0, 20, 10}, 2, fallback);
        for (int64_t y = 0; y < 10; ++y)
            for (int64_t x = 0; x < 20; ++x)
                ASSERT_EQ(buf.pixel(x, y), fallback) << x << ", " << y;
    }
}

TEST(Erase, TexturedEraseRepaintsOnlyTextPixelsGrownByOne)
{
    // Uniform surroundings: every difference is 0 except the marks, so the threshold is 55.
    const RGB bg{200, 200, 200}, faint{190, 190, 191};
    Buf buf = filledBuf(60, 40, bg);
    buf.setPixel(30, 20, 0, 0, 0);                    // text: 600 away
    buf.setPixel(31, 21, faint.r, faint.g, faint.b);  // faint (29 away), next to the text
    buf.setPixel(32, 18, faint.r, faint.g, faint.b);  // faint, two cells from the text
    buf.setPixel(33, 20, faint.r, faint.g, faint.b);  // faint, three cells away
    buf.setPixel(25, 15, 180, 180, 180);              // 60 away on its own: text too
    buf.setPixel(20, 25, 181, 182, 182);              // 55 away: not above the threshold, survives
    buf.d[static_cast<size_t>((26 * 60 + 40) * 4 + 3)] = 0;
    eraseBlock(buf, true, {15, 12, 30, 16}, 2, bg);
    // Repainted cells settle near 200 (the surviving faint pixels border the mask and pull them a
    // little); kept cells keep their exact colour.
    struct Case {
        const char* name;
        int64_t x, y;
        RGB expected;
        float tolerance;
    } cases[] = {
        {"text", 30, 20, bg, 2},
        {"faint next to the text: in the grown mask", 31, 21, bg, 2},
        {"faint two cells away: texture kept", 32, 18, faint, 0},
        {"faint three cells away: texture kept", 33, 20, faint, 0},
        {"just above the threshold", 25, 15, bg, 2},
        {"at the threshold", 20, 25, {181, 182, 182}, 0},
    };
    for (const auto& c : cases) {
        const RGB got = buf.pixel(c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, c.tolerance) << c.name;
        EXPECT_NEAR(got.g, c.expected.g, c.tolerance) << c.name;
        EXPECT_NEAR(got.b, c.expected.b, c.tolerance) << c.name;
    }
    EXPECT_EQ(test::alphaAt(buf, 40, 26), 255) << "untouched cells are rewritten opaque";
}

TEST(Erase, TexturedThresholdFollowsTheTypicalDifference)
{
    // Stripes of 200 and 220: the fill is the 3-column mean, every pixel 40 away from it, so the
    // threshold is 3 × 40 = 120. A mark 100 away (above the floor of 55) stays; a black one goes.
    Buf buf = filledBuf(80, 40, White);
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 80; ++x)
            buf.setPixel(x, y, x % 2 ? 220 : 200, x % 2 ? 220 : 200, x % 2 ? 220 : 200);
    buf.setPixel(41, 20, 240, 240, 240);
    buf.setPixel(51, 20, 0, 0, 0);
    eraseBlock(buf, true, {30, 15, 30, 10}, 2, White);
    EXPECT_EQ(buf.pixel(41, 20), (RGB{240, 240, 240})) << "100 away: under 3 × median";
    EXPECT_NE(buf.pixel(51, 20), (RGB{0, 0, 0})) << "far above";
    EXPECT_EQ(buf.pixel(44, 20), (RGB{200, 200, 200})) << "stripes away from the mark keep their colour";
    EXPECT_EQ(buf.pixel(45, 20), (RGB{220, 220, 220})) << "stripes away from the mark keep their colour";
}

TEST(Erase, DiffusionFillsTheMaskFromItsBoundary)
{
    // Left half dark, right half light, a text blob across the boundary: the repainted cells lie
    // between the two and grow lighter from left to right.
    Buf buf = filledBuf(80, 40, White);
    fillRect(buf, 0, 0, 40, 40, {40, 40, 40});
    fillRect(buf, 36, 18, 8, 4, {255, 0, 0});
    eraseBlock(buf, true, {20, 10, 40, 20}, 2, White);
    float previous = -1;
    for (int64_t x = 34; x <= 45; ++x) {
        const RGB c = buf.pixel(x, 20);
        EXPECT_GE(c.r, 40) << x;
        EXPECT_LE(c.r, 255) << x;
        EXPECT_EQ(c.r, c.b) << "no red left at " << x;
        EXPECT_GE(c.r, previous) << x;
        previous = c.r;
    }
}

TEST(Erase, DiffusionSettlesOnTheBoundaryInsideLargeLetters)
{
    // A background of 200 inside the area, ringed by 170 where the edge profiles are read: the
    // patch starts every masked cell at 170, 90 away from its surroundings (the typical difference,
    // so the threshold is 270). Heavy letters, as blobs of black, are masked; the diffusion must
    // carry the surrounding 200 all the way into their middle, not stop part way from the start.
    struct Case {
        const char* name;
        int64_t side;  // blob width and height
    } cases[] = {{"small letter", 6}, {"bold letter", 20}, {"heavy letter cluster", 32}};
    for (const auto& c : cases) {
        const RGB ring{170, 170, 170}, inside{200, 200, 200};
        Buf buf = filledBuf(120, 90, ring);
        fillRect(buf, 20, 12, 80, 66, inside);
        const int64_t left = 60 - c.side / 2, top = 45 - c.side / 2;
        fillRect(buf, left, top, c.side, c.side, Black);
        eraseBlock(buf, true, {22, 14, 75, 61}, 2, ring);
        for (int64_t y = top; y < top + c.side; ++y)
            for (int64_t x = left; x < left + c.side; ++x)
                ASSERT_NEAR(buf.pixel(x, y).r, 200, 1) << c.name << " at (" << x << ", " << y << ")";
    }
}

TEST(Erase, MarginIsAShareOfTheLineHeightAtLeastTwoPixels)
{
    EXPECT_EQ(eraseMargin(10), 2);
    EXPECT_DOUBLE_EQ(eraseMargin(20), 2.8);
    EXPECT_EQ(eraseMargin(0), 2);
}

}  // namespace
}  // namespace zanfo
