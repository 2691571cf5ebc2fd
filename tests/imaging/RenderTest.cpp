#include "imaging/Render.h"

#include "BufFixtures.h"
#include "imaging/Grouping.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zanfo {
namespace {

constexpr RGB White{255, 255, 255};

// Lines without text: nothing tells the size the source was drawn at, so it follows from the line
// height alone (height ÷ 1.17), which makes the box arithmetic below exact.
TextBlock blockOf(std::vector<Rect> rects)
{
    TextBlock b;
    for (const Rect& r : rects)
        b.lines.push_back({"", r});
    return b;
}

Style plainStyle()
{
    Style s;
    s.bg = White;
    s.fg = {0, 0, 0};
    s.font = {"Arial", false, false};
    return s;
}

// A picture with dark bars where the text lines are.
QImage pageWithBars(int w, int h, const std::vector<Rect>& bars)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const Rect& r : bars)
        painter.fillRect(QRectF(r.x, r.y + 2, r.w, r.h - 4), QColor(20, 20, 20));
    painter.end();
    return image;
}

TEST(Render, AlignmentRules)
{
    struct Case {
        const char* name;
        std::vector<Rect> lines;
        double scale, widthPts;
        Alignment expected;
    } cases[] = {
        {"shared left edges", {{10, 10, 200, 20}, {21.9, 40, 100, 20}}, 1, 1000, Alignment::Left},
        {"left edges 0.6 × height apart", {{10, 10, 200, 20}, {22, 40, 100, 20}}, 1, 1000, Alignment::Right},
        {"shared centres", {{10, 10, 200, 20}, {60, 40, 100, 20}}, 1, 1000, Alignment::Centre},
        {"neither: right, whatever the right edges",
         {{10, 10, 200, 20}, {100, 40, 300, 20}},
         1,
         1000,
         Alignment::Right},
        {"single line in the middle", {{450, 10, 100, 20}}, 1, 1000, Alignment::Centre},
        {"single line 3.9 % off the middle", {{489, 10, 100, 20}}, 1, 1000, Alignment::Centre},
        {"single line 4 % off the middle", {{490, 10, 100, 20}}, 1, 1000, Alignment::Left},
        {"single wide centred line starting at 8 %", {{80, 10, 840, 20}}, 1, 1000, Alignment::Left},
        {"single line at the left edge", {{5, 10, 100, 20}}, 1, 1000, Alignment::Left},
        {"single line centred at scale 2", {{900, 20, 200, 40}}, 2, 1000, Alignment::Centre},
        {"single line never right", {{880, 10, 100, 20}}, 1, 1000, Alignment::Left},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blockAlignment(blockOf(c.lines), c.scale, c.widthPts), c.expected) << c.name;
}

TEST(Render, TextAttributesFollowTheStyle)
{
    Style style = plainStyle();
    style.fg = {255, 0, 0};
    style.font = {"Times New Roman", true, true};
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

TEST(Render, TextBoxFromTheBlockAtScaleTwo)
{
    // 200 × 40 pixels at scale 2: a box 103 points wide; a short text fits at the base size.
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{100, 100, 200, 40}});
    const BlockLayout fit = layoutBlock(block, "Hi", plainStyle(), 2, 1000, device);
    EXPECT_EQ(fit.alignment, Alignment::Left);
    EXPECT_DOUBLE_EQ(fit.box.width(), 103);
    EXPECT_DOUBLE_EQ(fit.box.left(), 50);
    EXPECT_EQ(fit.factor, 1);
    const TextAttributes base = textAttributes(Alignment::Left, std::nullopt, plainStyle(), 1, 40 / 2 / 1.17);
    EXPECT_DOUBLE_EQ(fit.needed, textHeight("Hi", base, 103, device));
    EXPECT_DOUBLE_EQ(fit.box.top(), 50 + (20 - fit.needed) / 2) << "centred vertically when it fits";
    EXPECT_DOUBLE_EQ(fit.box.height(), std::ceil(fit.needed) + 2);
}

TEST(Render, BoxPositionFollowsTheAlignment)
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
        const BlockLayout fit = layoutBlock(blockOf(c.lines), "Word", plainStyle(), 1, 1000, device);
        EXPECT_DOUBLE_EQ(fit.box.left(), c.left) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.width(), 206) << c.name;
    }
}

TEST(Render, ShrinkLoopWithTheSourcePitch)
{
    // Two lines 10 high at pitch 20: the block is 30 high, so text may need 32.4. Each laid-out line
    // is factor × 20 high whatever the font, which makes the steps exact.
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{10, 100, 400, 10}, {10, 120, 400, 10}});
    struct Case {
        const char* name;
        std::string text;
        double factor;
        double top;
    } cases[] = {
        {"one line fits: centred", "One", 1, 100 + (30 - 20) / 2.0},
        {"two lines shrink 6 steps", "One\nTwo", std::pow(0.96, 6), 100},
        {"too many lines stop at 0.96^17", "1\n2\n3\n4\n5\n6", std::pow(0.96, 17), 100},
    };
    for (const auto& c : cases) {
        const BlockLayout fit = layoutBlock(block, c.text, plainStyle(), 1, 1000, device);
        EXPECT_NEAR(fit.factor, c.factor, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(fit.box.top(), c.top) << c.name;
    }
}

TEST(Render, LongTranslationShrinksUntilItFits)
{
    QImage device(10, 10, QImage::Format_RGB32);
    const TextBlock block = blockOf({{10, 10, 200, 20}});
    const std::string text = "A translation much longer than its source";
    const BlockLayout fit = layoutBlock(block, text, plainStyle(), 1, 1000, device);
    const double steps = std::log(fit.factor) / std::log(0.96);
    EXPECT_NEAR(steps, std::round(steps), 1e-9) << "the factor is a power of 0.96";
    EXPECT_GT(fit.factor, 0.5);
    EXPECT_LE(fit.needed, 1.08 * 20);
    const double baseSize = 20 / 1.17;
    const auto before = textAttributes(Alignment::Left, std::nullopt, plainStyle(), fit.factor / 0.96, baseSize);
    EXPECT_GT(textHeight(text, before, 206, device), 1.08 * 20) << "one step less did not fit";
}

TEST(Render, ErasesMeasuresAndDrawsAtTheCapturePixelSize)
{
    const std::vector<Rect> lines = {{40, 40, 300, 20}, {40, 70, 260, 20}, {400, 200, 120, 24}};
    const QImage page = pageWithBars(600, 300, lines);
    const auto blocks = groupLines({{"first line", lines[0]}, {"second", lines[1]}, {"label", lines[2]}});
    ASSERT_EQ(blocks.size(), 2u);

    const auto empty = renderTranslation(page, 2, blocks, {"", ""});
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->styles.size(), 2u);
    EXPECT_EQ(empty->styles[0].bg, White);
    EXPECT_EQ(empty->styles[0].fg, (RGB{20, 20, 20}));
    EXPECT_EQ(empty->picture->size(), QSizeF(300, 150));
    const QImage erased = empty->picture->toImage(2);
    EXPECT_EQ(erased.size(), QSize(600, 300));
    EXPECT_EQ(erased.devicePixelRatio(), 2);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 600; ++x)
            ASSERT_EQ(erased.pixel(x, y), qRgb(255, 255, 255)) << "erased to white at " << x << ", " << y;

    const auto drawn = renderTranslation(page, 2, blocks, {"Premiere ligne traduite", "Etiquette"});
    ASSERT_TRUE(drawn);
    const QImage image = drawn->picture->toImage(2);
    auto darkIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    EXPECT_GT(darkIn(QRect(40, 36, 320, 60)), 50) << "first block drawn";
    EXPECT_GT(darkIn(QRect(390, 190, 150, 40)), 20) << "second block drawn";
    EXPECT_EQ(darkIn(QRect(0, 120, 380, 180)), 0) << "nothing elsewhere";
}

TEST(Render, PixelsAwayFromTheBlocksComeBackExactly)
{
    QImage page(301, 157, QImage::Format_RGB32);
    std::mt19937 random(3);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, random() | 0xff000000u);
    for (const double scale : {1.0, 2.0, 1.5}) {
        const auto rendered = renderTranslation(page, scale, {}, {});
        ASSERT_TRUE(rendered);
        const QImage image = rendered->picture->toImage(scale).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), page.size()) << scale;
        int different = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                different += image.pixel(x, y) != page.pixel(x, y);
        EXPECT_EQ(different, 0) << "scale " << scale;
    }
}

TEST(Render, MissingTranslationsLeaveBlocksErased)
{
    const std::vector<Rect> lines = {{40, 40, 300, 20}, {40, 200, 200, 20}};
    const QImage page = pageWithBars(400, 300, lines);
    const auto blocks = groupLines({{"one", lines[0]}, {"two", lines[1]}});
    const auto rendered = renderTranslation(page, 1, blocks, {"Drawn"});
    ASSERT_TRUE(rendered);
    const QImage image = rendered->picture->toImage(1);
    for (int y = 190; y < 230; ++y)
        for (int x = 30; x < 260; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << ", " << y;
}

TEST(Render, StylesAreMeasuredBeforeAnyErase)
{
    // The second block's top ring (row 47) lies on the first block's bar, which the first erase
    // removes; its bottom ring (row 63) lies on a bar nobody erases. Measured first, the ring is
    // mostly dark.
    const std::vector<Rect> lines = {{20, 20, 200, 30}, {20, 50, 60, 10}};
    QImage page = pageWithBars(300, 120, {lines[0], {20, 61, 60, 8}});
    const std::vector<TextBlock> blocks = {blockOf({lines[0]}), blockOf({lines[1]})};
    const auto buf = Buf::fromImage(page);
    const auto rendered = renderTranslation(page, 1, blocks, {"", ""});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->styles[1].bg, (RGB{20, 20, 20}));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Style alone = measureStyle(*buf, blocks[i]);
        EXPECT_EQ(rendered->styles[i].bg, alone.bg) << i;
        EXPECT_EQ(rendered->styles[i].fg, alone.fg) << i;
        EXPECT_EQ(rendered->styles[i].ink, alone.ink) << i;
        EXPECT_EQ(rendered->styles[i].spread, alone.spread) << i;
        EXPECT_EQ(rendered->styles[i].font, alone.font) << i;
    }
}

TEST(Render, BlocksAreErasedInOrder)
{
    // The second block's erase area starts inside the first block's bar: its top profile must read
    // the first block's repaint (white), not the bar, for the page to come back white.
    const std::vector<Rect> lines = {{20, 20, 200, 30}, {20, 50, 200, 10}};
    const QImage page = pageWithBars(300, 100, {lines[0]});
    const auto rendered = renderTranslation(page, 1, {blockOf({lines[0]}), blockOf({lines[1]})}, {"", ""});
    ASSERT_TRUE(rendered);
    const QImage image = rendered->picture->toImage(1);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << ", " << y;
}

TEST(Render, BadInputFailsOrIsSkippedWithoutCrashing)
{
    const QImage page = pageWithBars(100, 50, {});
    EXPECT_FALSE(renderTranslation(QImage(), 1, {}, {}));
    EXPECT_FALSE(renderTranslation(QImage(0, 10, QImage::Format_RGB32), 1, {}, {}));
    EXPECT_FALSE(renderTranslation(page, 0, {}, {}));
    EXPECT_FALSE(renderTranslation(page, std::nan(""), {}, {}));

    const std::vector<TextBlock> odd = {
        blockOf({{500, 500, 40, 10}}),    // wholly outside
        blockOf({{-20, -5, 60, 20}}),     // across the corner
        TextBlock{},                      // no lines
        blockOf({{10, 10, 0, 0}}),        // empty rectangle
        blockOf({{10, 10, 1e12, 1e12}}),  // absurdly large
    };
    const auto rendered = renderTranslation(page, 1, odd, {"a", "b", "c", "d", "e", "f", "g"});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->styles.size(), odd.size());
    EXPECT_EQ(rendered->picture->toImage(1).size(), QSize(100, 50));
}

TEST(Render, ComposeDrawsIntoAnyDestination)
{
    const QImage page = pageWithBars(200, 100, {});
    const auto rendered = renderTranslation(page, 2, {}, {});
    ASSERT_TRUE(rendered);
    QImage target(50, 25, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::red);
    QPainter painter(&target);
    rendered->picture->draw(painter, QRectF(0, 0, 50, 25));
    painter.end();
    EXPECT_EQ(target.pixel(49, 24), qRgb(255, 255, 255));
    QPainter inactive;
    EXPECT_FALSE(composeResult(inactive, page, {}, {}, {}, QRectF(0, 0, 10, 10), 1, 10));
}

}  // namespace
}  // namespace zanfo
