/*
 * Checks renderTranslation from end to end on small pages painted in memory. A test builds a page
 * and its text blocks, the latter through groupLines or by hand, renders them with a scale and a
 * list of translations, then turns the resulting picture back into an image and compares pixels,
 * measured styles or layouts. Empty translations are used to see the erasing alone, since nothing
 * is then drawn over it. Fonts and text drawing need a live QGuiApplication before the tests run.
 */
#include "imaging/Render.h"

#include "BufFixtures.h"
#include "imaging/Grouping.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace zanfo {
namespace {

constexpr RGB White{255, 255, 255};
using test::blockOf;
using test::plainStyle;

// A picture with dark bars where the text lines are.
QImage pageWithBars(int w, int h, const std::vector<Rect>& bars)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Bars are inset by 2 pixels at top and bottom, so a line's rectangle keeps a light margin
    // around its ink: a line at y 40 with height 20 is dark on rows 42 to 57 only.
    for (const Rect& r : bars)
        painter.fillRect(QRectF(r.x, r.y + 2, r.w, r.h - 4), QColor(20, 20, 20));
    painter.end();
    return image;
}

TEST(Render, ErasesMeasuresAndDrawsAtTheCapturePixelSize)
{
    const std::vector<Rect> lines = {{40, 40, 300, 20}, {40, 70, 260, 20}, {400, 200, 120, 24}};
    const QImage page = pageWithBars(600, 300, lines);
    // The two stacked lines must join into one block and the distant label must stay apart; the
    // translation lists below have one entry per block, in this order.
    const auto blocks = groupLines({{"first line", lines[0]}, {"second", lines[1]}, {"label", lines[2]}});
    ASSERT_EQ(blocks.size(), 2u);

    // With empty strings the blocks are erased and nothing is drawn, so a pixel that isn't white
    // below is a remnant of a bar.
    const auto empty = renderTranslation(page, 2, blocks, {"", ""});
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->styles.size(), 2u);
    EXPECT_EQ(empty->styles[0].bg, White);
    EXPECT_EQ(empty->styles[0].fg, (RGB{20, 20, 20}));
    // The picture's size is in logical units: 600 x 300 capture pixels at scale 2 give 300 x 150,
    // and toImage(2) must bring back the 600 x 300.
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
    // Counts the pixels darker than mid-grey. QRect's right() and bottom() are the last column and
    // row inside it, hence the <= in both loops.
    auto darkIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // The minimum counts are far below what the text covers, so they prove that something was
    // drawn without depending on exact glyph shapes.
    EXPECT_GT(darkIn(QRect(40, 36, 320, 60)), 50) << "first block drawn";
    EXPECT_GT(darkIn(QRect(390, 190, 150, 40)), 20) << "second block drawn";
    // This area lies below the first block, whose last line ends at y 90, and left of the label,
    // which starts at x 400.
    EXPECT_EQ(darkIn(QRect(0, 120, 380, 180)), 0) << "nothing elsewhere";
}

TEST(Render, LongTranslationsInASidebarKeepTheirSizeInsideTheSidebar)
{
    // A grey sidebar 170 pixels wide beside white content; its items are short, their translations
    // much longer than their boxes. They run to the sidebar's edge at their own size, no further.
    const QColor sidebar(235, 236, 240);
    QImage page(520, 140, QImage::Format_RGB32);
    page.fill(Qt::white);
    std::vector<TextBlock> blocks;
    {
        // The inner scope ends the painter before the page is rendered.
        QPainter p(&page);
        p.fillRect(0, 0, 170, 140, sidebar);
        QFont font("Liberation Sans");
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(QColor(40, 40, 40));
        const char* items[] = {"Inbox", "Sent", "Drafts"};
        // Each item becomes a block of its own, without groupLines, on baselines 30, 64 and 98.
        for (int i = 0; i < 3; ++i)
            blocks.push_back({{test::drawTextLine(p, font, {16, 30 + 34 * i}, items[i])}});
        // Belongs to no block, so it stays on the page; the column check at the end stops at x
        // 194, short of it.
        p.drawText(200, 30, "Welcome back");
    }
    const auto rendered =
        renderTranslation(page, 1, blocks, {"Boîte de réception", "Éléments envoyés", "Brouillons enregistrés"});
    ASSERT_TRUE(rendered);
    const QImage image = rendered->picture->toImage(1);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const BlockLayout& layout = rendered->layouts[i];
        EXPECT_EQ(layout.factor, 1) << i;
        EXPECT_FALSE(layout.elided) << i;
        EXPECT_LE(layout.box.right(), 170) << i;
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 170; x < 195; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << "drawn past the sidebar at " << x << ", " << y;
}

// The warm-up's rehearsal fills caches of faces, glyphs and samples: a render after it, on another
// thread, must be what it was before it, pixel for pixel.
TEST(Render, TheRehearsalLeavesLaterRendersAsTheyWere)
{
    QImage page(420, 90, QImage::Format_RGB32);
    page.fill(QColor(240, 240, 242));
    std::vector<TextLine> lines;
    {
        QPainter painter(&page);
        painter.setPen(QColor(40, 40, 40));
        const struct {
            const char* text;
            int pixelSize;
            bool bold, italic;
            int baseline;
        } drawn[] = {{"Notifications", 16, true, false, 26},
                     {"Play a sound when a message arrives", 13, false, true, 60}};
        for (const auto& line : drawn) {
            QFont font;
            font.setPixelSize(line.pixelSize);
            font.setBold(line.bold);
            font.setItalic(line.italic);
            lines.push_back(test::drawTextLine(painter, font, {12, line.baseline}, line.text));
        }
    }
    const auto blocks = groupLines(lines);
    const std::vector<std::string> translations = {"Notifications", "Jouer un son à l’arrivée d’un message"};
    ASSERT_EQ(blocks.size(), translations.size());
    // An ASSERT can't be used in a lambda that returns a value, so a failed render is recorded by
    // EXPECT and yields a null image.
    const auto render = [&] {
        const auto rendered = renderTranslation(page, 1, blocks, translations);
        EXPECT_TRUE(rendered);
        return rendered ? rendered->picture->toImage(1) : QImage();
    };

    const QImage before = render();
    std::thread rehearsal(rehearseRendering);
    // Joining before the second render keeps the two from overlapping: what is tested is the state
    // the rehearsal leaves behind, not concurrent use.
    rehearsal.join();
    EXPECT_EQ(render(), before);
}

TEST(Render, PixelsAwayFromTheBlocksComeBackExactly)
{
    // Odd dimensions make the logical size fractional, 150.5 x 78.5 at scale 2, so a rounding slip
    // would change the image size or shift pixels. The fixed seed gives the same noise on every
    // run, and noise makes even a one-pixel shift show.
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
        // Differences are counted so that a failure gives one total per scale instead of a message
        // per pixel.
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
    // One translation for two blocks: the second must still be erased, and the area checked
    // reaches at least 10 pixels beyond its line on every side.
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
    // With the 2-pixel inset the bars cover rows 22 to 47 and 63 to 66, which puts their edges
    // exactly on the two ring rows.
    QImage page = pageWithBars(300, 120, {lines[0], {20, 61, 60, 8}});
    const std::vector<TextBlock> blocks = {blockOf({lines[0]}), blockOf({lines[1]})};
    const auto buf = Buf::fromImage(page);
    const auto rendered = renderTranslation(page, 1, blocks, {"", ""});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->styles[1].bg, (RGB{20, 20, 20}));
    // Measuring each block alone on the untouched page gives the reference; a style taken after an
    // earlier erase would differ from it.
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
    // Only the first line gets a bar, so dark pixels left around the second could only have been
    // carried there from the first.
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
    // A null image, an image without width, and a scale of zero or NaN give no result at all,
    // whereas odd blocks on a valid page are tolerated.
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
    // Seven translations for five blocks: the surplus is ignored, and styles keeps one entry per
    // block, even for those with nothing to draw, so its indexes still match the blocks.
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
    // Red shows where the picture fails to reach: its 100 x 50 logical size must shrink to fill
    // the 50 x 25 target up to the last pixel.
    target.fill(Qt::red);
    QPainter painter(&target);
    rendered->picture->draw(painter, QRectF(0, 0, 50, 25));
    painter.end();
    EXPECT_EQ(target.pixel(49, 24), qRgb(255, 255, 255));
    // A painter that was not begun on a device makes composeResult return false.
    QPainter inactive;
    EXPECT_FALSE(composeResult(inactive, page, {}, {}, QRectF(0, 0, 10, 10), 1));
}

}  // namespace
}  // namespace zanfo
