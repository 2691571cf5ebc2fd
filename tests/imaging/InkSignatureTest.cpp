/*
 * Checks how a line of text is reduced to a fixed grid of ink values, how the lean of its strokes
 * is measured and how two such grids are correlated. Small drawn pictures go in as float ink maps
 * or as 32-bit pixels, and pixels are reduced either directly or through their own ink map. Those
 * two routes must agree, so a change to the averaging in one has to be matched in the other. Maps,
 * pixels and signatures are stored row by row; the signature cell in row r and column c is at r ×
 * 96 + c.
 */
#include "imaging/InkSignature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zanfo::FontMatch {
namespace {

InkMap blankMap(int w, int h)
{
    return InkMap{w, h, std::vector<float>(static_cast<size_t>(w * h), 0.0f)};
}

// Nothing checks the bounds: an x at or past the width lands in a later row, so callers must keep
// every stroke inside the map.
void ink(InkMap& m, int x, int y, float v = 1)
{
    m.values[static_cast<size_t>(y * m.width + x)] = v;
}

// A drawn sample: 32-bit pixels, black (0xff000000) until inked.
struct Pixels {
    int width, height;
    // Rows are packed without padding, since the functions under test receive only a pointer, a
    // width and a height.
    std::vector<uint32_t> data;
    Pixels(int w, int h) : width(w), height(h), data(static_cast<size_t>(w * h), 0xff000000u) {}
    void set(int x, int y, uint32_t pixel) { data[static_cast<size_t>(y * width + x)] = pixel; }
    // White text on black: every colour channel holds the grey level.
    void grey(int x, int y, uint32_t level) { set(x, y, 0xff000000u | level << 16 | level << 8 | level); }
};

TEST(InkSignature, ShapeSignatureNeedsMoreThanThreeCellsEachWay)
{
    struct Case {
        const char* name;
        int spanX, spanY;
        bool some;
    } cases[] = {
        {"3 columns", 3, 10, false}, {"4 columns", 4, 10, true},     {"3 rows", 10, 3, false},
        {"4 rows", 10, 4, true},     {"nothing inked", 0, 0, false},
    };
    for (const auto& c : cases) {
        InkMap m = blankMap(20, 20);
        for (int y = 0; y < c.spanY; ++y)
            for (int x = 0; x < c.spanX; ++x)
                ink(m, 5 + x, 5 + y);
        EXPECT_EQ(shapeSignature(m).has_value(), c.some) << c.name;
    }
}

TEST(InkSignature, ShapeSignatureStretchesTheInkBoxToTheGrid)
{
    // Ink box 8 × 4 (from (2, 3)); its left half full, right half 0.5 except one faint cell of 0.2
    // that is not inked but still averaged. The grid is 16 × 96: each column band is 1/12 of a cell.
    InkMap m = blankMap(20, 12);
    for (int y = 3; y < 7; ++y)
        for (int x = 2; x < 10; ++x)
            ink(m, x, y, x < 6 ? 1.0f : 0.5f);
    // Fading this corner does not shrink the ink box: column 9 is still inked in the rows above,
    // and row 6 in the columns to the left.
    ink(m, 9, 6, 0.2f);
    const auto sig = shapeSignature(m);
    ASSERT_TRUE(sig);
    EXPECT_FLOAT_EQ((*sig)[0], 1) << "top-left cell";
    EXPECT_FLOAT_EQ((*sig)[47], 1) << "last column of the left half";
    EXPECT_FLOAT_EQ((*sig)[48], 0.5f) << "first column of the right half";
    // Grid row 15 falls in ink row 15 / 4 = 3, which is y = 6, and grid column 95 in ink column 95
    // / 12 = 7, which is x = 9.
    EXPECT_FLOAT_EQ((*sig)[15 * 96 + 95], 0.2f) << "bottom-right: the faint cell";
    EXPECT_FLOAT_EQ((*sig)[0 * 96 + 95], 0.5f);
}

TEST(InkSignature, SlantFindsTheLean)
{
    struct Case {
        const char* name;
        float lean;  // strokes move this many columns right per row upwards
        float expected;
    } cases[] = {
        {"upright", 0, 0},
        {"italic 0.25", 0.25f, 0.25f},
        {"backslant 0.1", -0.1f, -0.1f},
        {"steep 0.45", 0.45f, 0.45f},
    };
    for (const auto& c : cases) {
        const int H = 40;
        InkMap m = blankMap(120, H);
        // Each stroke pivots at half height, and int() truncates toward zero: at 0.25 the top row
        // moves 5 columns right and the bottom row int(-4.75) = -4. Strokes start 20 columns
        // apart, so they never meet.
        for (int stroke = 0; stroke < 5; ++stroke)
            for (int r = 0; r < H; ++r)
                ink(m, 20 + 20 * stroke + int(c.lean * (float(H) / 2 - float(r))), r);
        EXPECT_NEAR(slant(m), c.expected, 1e-6) << c.name;
    }
    EXPECT_EQ(slant(blankMap(30, 10)), -0.1f) << "no ink: all scores 0, the first shear stays";
}

TEST(InkSignature, CorrelationIsPearsonAndFiniteWhenFlat)
{
    Signature a{}, b{}, flat{};
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = float(i % 7);
        b[i] = 6 - float(i % 7);
    }
    // A constant signature has no variance, so the plain Pearson quotient would be 0 / 0; the
    // result must be 0, not NaN.
    flat.fill(0.5f);
    EXPECT_NEAR(correlation(a, a), 1, 1e-5);
    EXPECT_NEAR(correlation(a, b), -1, 1e-5);
    EXPECT_EQ(correlation(a, flat), 0);
}

TEST(InkSignature, GreySamplesInkFrom77OnTheGreenByte)
{
    // Three full columns of ink, 3 cells wide: too little, unless a fourth column counts as inked.
    struct Case {
        const char* name;
        uint32_t fourthColumn;
        bool some;
    } cases[] = {
        {"no fourth column", 0xff000000u, false},
        {"a fourth column of grey 76", 0xff4c4c4cu, false},
        {"a fourth column of grey 77", 0xff4d4d4du, true},
        {"green 77 alone", 0xff004d00u, true},
        {"red and blue full, green 76", 0xffff4cffu, false},
    };
    for (const Case& c : cases) {
        Pixels p(20, 12);
        // Six rows are enough height, so the width alone decides. Column 8 makes the fourth inked
        // column only when its green byte reaches 0x4d = 77.
        for (int y = 3; y < 9; ++y) {
            for (int x = 5; x < 8; ++x)
                p.grey(x, y, 200);
            p.set(8, y, c.fourthColumn);
        }
        EXPECT_EQ(greySignature(p.data.data(), p.width, p.height).has_value(), c.some) << c.name;
    }
}

TEST(InkSignature, GreySamplesReduceLikeTheirMap)
{
    // The samples' integer sums and the captured line's float sums give the same grid, up to rounding.
    struct Case {
        const char* name;
        int width, height;
        // Levels must stay within 0 to 255, because grey() shifts them into the colour channels
        // unmasked; the strokes peak at 180 + 49 = 229.
        uint32_t (*level)(int x, int y);
    } cases[] = {
        {"solid block", 40, 20, [](int x, int y) { return uint32_t(x >= 4 && x < 30 && y >= 3 && y < 15 ? 255 : 0); }},
        {"gradient", 150, 30, [](int x, int y) { return uint32_t((x * 7 + y * 13) % 256); }},
        {"strokes", 200, 24, [](int x, int y) { return uint32_t(x % 9 < 2 && y > 4 && y < 20 ? 180 + x % 50 : 0); }},
        {"narrower than the grid", 30, 50, [](int x, int y) { return uint32_t(x > 10 && x < 25 ? 90 + y : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels p(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                p.grey(x, y, c.level(x, y));
        const InkMap map = greyInkMap(p.data.data(), p.width, p.height);
        // The sizes are asserted first because the loops below index the map by the case's width
        // and height.
        ASSERT_EQ(map.width, c.width);
        ASSERT_EQ(map.height, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_FLOAT_EQ(map.values[static_cast<size_t>(y * c.width + x)], float(c.level(x, y)) / 255.0f);
        const auto fromPixels = greySignature(p.data.data(), p.width, p.height);
        const auto fromMap = shapeSignature(map);
        ASSERT_TRUE(fromPixels && fromMap);
        for (size_t i = 0; i < fromMap->size(); ++i)
            ASSERT_NEAR((*fromPixels)[i], (*fromMap)[i], 1e-5) << "cell " << i;
    }
}

TEST(InkSignature, GreyMapReadsTheGreenByte)
{
    Pixels p(3, 1);
    p.set(0, 0, 0xff112233u);
    p.set(1, 0, 0xffff00ffu);
    // Alpha is 0 here and the cell still reads 1, so alpha plays no part.
    p.set(2, 0, 0x0000ff00u);
    EXPECT_EQ(greyInkMap(p.data.data(), 3, 1).values, (std::vector<float>{0x22 / 255.0f, 0, 1}));
}

}  // namespace
}  // namespace zanfo::FontMatch
