/*
 * Checks how translated text is fitted into the place of a source block: the alignment and free
 * room give a box, the text is laid out at the source's size, and it shrinks or is cut only when
 * the room runs out. Source rectangles are in pixels and the resulting boxes in points, related by
 * the scale argument. The box is 1.03 times as wide as the block, so 200 pixels at scale 1 give
 * 206 points. One test also paints the layout and measures the pixels; the others inspect the
 * returned layout or the text attributes alone.
 */
#include "imaging/Layout.h"

#include "BufFixtures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zanfo {
namespace {

using test::blockOf;
using test::plainStyle;

// Pairs the alignment measured from the block's own lines with an empty Room, so tests using it
// see the box without any widening.
Placement alignedAs(const TextBlock& block, double scale)
{
    return {blockAlignment(block, scale, 1000), {}};
}

TEST(Layout, TextAttributesFollowTheStyle)
{
    Style style = plainStyle();
    style.fg = {255, 0, 0};
    style.font = {"Times New Roman", true, true};
    // The factor 0.5 scales both the line height, 20 to 10, and the point size, 16 to 8. Without a
    // line height the attribute stays unset, as the last check shows.
    const TextAttributes a = textAttributes(Alignment::Right, 20.0, style, 0.5, 16);
    EXPECT_EQ(a.colour, QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(a.alignment, Qt::AlignRight);
    ASSERT_TRUE(a.lineHeight);
    EXPECT_DOUBLE_EQ(*a.lineHeight, 10);
    EXPECT_DOUBLE_EQ(a.font.pointSizeF(), 8);
    EXPECT_TRUE(a.font.bold());
    EXPECT_TRUE(a.font.italic());
    EXPECT_FALSE(textAttributes(Alignment::Left, std::nullopt, style, 1, 16).lineHeight);
}

TEST(Layout, TextBoxFromTheBlockAtScaleTwo)
{
    // 200 × 40 pixels at scale 2: a box 103 points wide; a short text fits at the base size.
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{100, 100, 200, 40}});
    const BlockLayout fit = layoutBlock(block, "Hi", plainStyle(), 2, alignedAs(block, 2), device);
    EXPECT_EQ(fit.alignment, Alignment::Left);
    EXPECT_DOUBLE_EQ(fit.box.width(), 103);
    EXPECT_DOUBLE_EQ(fit.box.left(), 50);
    EXPECT_EQ(fit.factor, 1);
    EXPECT_FALSE(fit.elided);
    EXPECT_EQ(fit.text, "Hi");
    // Rebuilds the base size by hand: the line is 40 pixels, or 20 points, high, and dividing by
    // 1.17 gives a font of about 17.1 points. The height needed is then measured on the same
    // device, so the check does not depend on the installed font.
    const TextAttributes base = textAttributes(Alignment::Left, std::nullopt, plainStyle(), 1, 40 / 2 / 1.17);
    EXPECT_DOUBLE_EQ(fit.needed, textHeight("Hi", base, 103, device));
    EXPECT_DOUBLE_EQ(fit.box.top(), 50 + (20 - fit.needed) / 2) << "centred vertically when it fits";
    EXPECT_DOUBLE_EQ(fit.box.height(), std::ceil(fit.needed) + 2);
}

TEST(Layout, BoxPositionFollowsTheAlignment)
{
    QImage device(10, 10, QImage::Format_RGB32);
    struct Case {
        const char* name;
        std::vector<Rect> lines;
        double left;
    } cases[] = {
        {"left", {{100, 10, 200, 20}, {100, 40, 100, 20}}, 100},
        {"centre", {{100, 10, 200, 20}, {150, 40, 100, 20}}, 200 - 103},
        {"right", {{100, 10, 200, 20}, {250, 40, 50, 20}}, 300 - 206},
    };
    for (const auto& c : cases) {
        const TextBlock block = blockOf(c.lines);
        const BlockLayout fit = layoutBlock(block, "Word", plainStyle(), 1, alignedAs(block, 1), device);
        EXPECT_DOUBLE_EQ(fit.box.left(), c.left) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.width(), 206) << c.name;
    }
}

// The box comes from the source's ink-tight edges: the drawn ink, not the letters' advance boxes,
// meets the edge the alignment sets. A "1" stands well inside its advance box on both sides.
TEST(Layout, InkMeetsTheEdgeTheAlignmentSets)
{
    const struct {
        const char* name;
        Alignment alignment;
    } cases[] = {{"left", Alignment::Left}, {"right", Alignment::Right}, {"centre", Alignment::Centre}};
    for (const auto& c : cases) {
        QImage page(800, 200, QImage::Format_RGB32);
        page.fill(Qt::white);
        const TextBlock block = blockOf({{100, 50, 500, 60}});
        // The alignment is passed in directly, because a block with a single line measures as
        // left-aligned and could not produce the other two cases.
        const BlockLayout fit = layoutBlock(block, "1111", plainStyle(), 1, {c.alignment, {}}, page);
        ASSERT_EQ(fit.factor, 1) << c.name;
        QPainter painter(&page);
        drawLayout(painter, fit, plainStyle());
        // Painting has to end before the page's pixels are read back.
        painter.end();
        // The bounds start crossed, so a page without dark pixels fails the assertion after the
        // loop. The right bound is exclusive, x + 1, which makes it comparable with the box's
        // right edge.
        int inkLeft = page.width(), inkRight = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x + 1);
        ASSERT_LT(inkLeft, inkRight) << c.name;
        switch (c.alignment) {
        case Alignment::Left:
            EXPECT_NEAR(inkLeft, fit.box.left(), 1) << c.name;
            break;
        case Alignment::Right:
            EXPECT_NEAR(inkRight, fit.box.right(), 1) << c.name;
            break;
        case Alignment::Centre:
            EXPECT_NEAR((inkLeft + inkRight) / 2.0, fit.box.center().x(), 1) << c.name;
            break;
        }
    }
}

TEST(Layout, WithoutRoomTextShrinksToTheSmallestFactorThenEndsInAnEllipsis)
{
    // Two lines 10 high at pitch 20: the block is 30 high, so text may need 32.4. Each laid-out line
    // is factor × 20 high whatever the font, which makes the steps exact. The source's size is
    // 10 ÷ 1.17 points: small text, which never goes below 0.8.
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{10, 100, 400, 10}, {10, 120, 400, 10}});
    struct Case {
        const char* name;
        std::string text;
        double factor;
        double top;
        std::string drawn;
    } cases[] = {
        {"one line fits: centred", "One", 1, 100 + (30 - 20) / 2.0, "One"},
        {"two lines fit at 0.8, not at 0.96⁵", "One\nTwo", 0.8, 100, "One\nTwo"},
        {"six lines: two at 0.8, the second ending in …", "1\n2\n3\n4\n5\n6", 0.8, 100, "1\n2…"},
    };
    for (const auto& c : cases) {
        const BlockLayout fit = layoutBlock(block, c.text, plainStyle(), 1, alignedAs(block, 1), device);
        EXPECT_NEAR(fit.factor, c.factor, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.top(), c.top) << c.name;
        EXPECT_EQ(fit.text, c.drawn) << c.name;
        EXPECT_EQ(fit.elided, c.drawn != c.text) << c.name;
    }
    // The limit for small text includes 16 points itself; just above it, text may shrink further.
    EXPECT_DOUBLE_EQ(smallestFactor(16), 0.8);
    EXPECT_DOUBLE_EQ(smallestFactor(16.5), 0.7);
}

TEST(Layout, LongTextTakesTheFreeRoomBeforeShrinking)
{
    // A single line 24 pixels high, 200 wide at x = 300 (own box 206 wide); the translation is about
    // twice as long as the box at the source's size.
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{300, 100, 200, 24}});
    const std::string text = "Une traduction bien plus longue que son texte source";
    struct Case {
        const char* name;
        Alignment alignment;
        // Room holds the space to the left and to the right, then the rows below: the third value
        // serves the widened box, the fourth the box at its own width.
        Room room;
        double left, right;  // of the box, in points
        bool wraps;
    } cases[] = {
        {"left-aligned grows right", Alignment::Left, {20, 400, 0, 0}, 300, 300 + 206 + 400, false},
        {"right-aligned grows left", Alignment::Right, {400, 20, 0, 0}, 300 + 200 - 206 - 400, 300 + 200, false},
        {"centred grows both sides by the nearer room",
         Alignment::Centre,
         {300, 350, 0, 0},
         297 - 300,
         503 + 300,
         false},
        {"no room beside: wraps onto the free rows below", Alignment::Left, {0, 0, 0, 80}, 300, 506, true},
        {"the widened box and its rows below", Alignment::Left, {0, 120, 40, 0}, 300, 626, true},
    };
    for (const auto& c : cases) {
        const BlockLayout fit = layoutBlock(block, text, plainStyle(), 1, {c.alignment, c.room}, device);
        EXPECT_EQ(fit.factor, 1) << c.name;
        EXPECT_FALSE(fit.elided) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.left(), c.left) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.right(), c.right) << c.name;
        // One line at the source's size needs about 24 points and two about 48, so 30 tells a
        // wrapped text from an unwrapped one.
        EXPECT_EQ(fit.needed > 30, c.wraps) << c.name;
    }
}

TEST(Layout, WhatDoesNotFitAtTheSmallestSizeIsCutAtAWordEnd)
{
    QImage device(10, 10, QImage::Format_RGB32);
    struct Case {
        const char* name;
        Rect line;
        std::string text;
        double factor;
    } cases[] = {
        {"small text stops at 0.8", {300, 100, 120, 14}, "Rapport de téléchargement des fichiers partagés", 0.8},
        {"large text stops at 0.7", {300, 100, 160, 30}, "Rapport de téléchargement des fichiers partagés", 0.7},
        {"text without spaces is cut between characters", {300, 100, 60, 16}, "毎日の散歩を記録して共有する", 0.8},
    };
    for (const auto& c : cases) {
        const TextBlock block = blockOf({c.line});
        const BlockLayout fit = layoutBlock(block, c.text, plainStyle(), 1, alignedAs(block, 1), device);
        EXPECT_NEAR(fit.factor, c.factor, 1e-12) << c.name;
        ASSERT_TRUE(fit.elided) << c.name;
        const std::string ellipsis = "…";
        // Something must remain before the ellipsis; this also keeps the size subtraction below
        // from wrapping round. Sizes are in bytes, and the ellipsis takes three in UTF-8.
        ASSERT_GT(fit.text.size(), ellipsis.size()) << c.name;
        const std::string start = fit.text.substr(0, fit.text.size() - ellipsis.size());
        EXPECT_EQ(fit.text.substr(start.size()), ellipsis) << c.name;
        EXPECT_EQ(c.text.rfind(start, 0), 0u) << c.name << ": " << fit.text;
        if (c.text.find(' ') != std::string::npos) {
            // The first byte dropped from the source text must be the space after the last whole
            // word. Text without spaces has no such byte and skips this check.
            EXPECT_EQ(c.text[start.size()], ' ') << c.name << ": cut at a word's end, not inside " << fit.text;
        }
        // Even cut text may exceed the box by the 8% tolerance, the same allowance that turns a
        // 30-high block into 32.4.
        EXPECT_LE(fit.needed, 1.08 * fit.box.height()) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
