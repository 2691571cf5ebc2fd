#include "imaging/LineLooks.h"

#include "BufFixtures.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

struct Drawn {
    const char* text;
    int pixels;
    bool bold;
    QColor colour;
};

// Draws lines 20 pixels apart from the previous baseline, from x = 24, and returns them as the reader
// would: ink-tight rectangles.
std::vector<TextLine> drawLines(QImage& page, const std::vector<Drawn>& lines)
{
    std::vector<TextLine> read;
    QPainter p(&page);
    int baseline = 30;
    for (const Drawn& d : lines) {
        QFont font("Liberation Sans");
        font.setPixelSize(d.pixels);
        font.setBold(d.bold);
        p.setPen(d.colour);
        read.push_back(test::drawTextLine(p, font, {24, baseline}, d.text));
        baseline += d.pixels + 6;
    }
    return read;
}

TEST(LineLooks, AMailListRowStaysThreeBlocks)
{
    // Bold sender, regular subject, grey preview: as close as a paragraph's lines, each as wide.
    const QColor dark(30, 30, 30), grey(130, 130, 135);
    struct Case {
        const char* name;
        std::vector<Drawn> lines;
        size_t blocks;
    } cases[] = {
        {"sender, subject, preview",
         {{"Marie Dubois, Support team", 15, true, dark},
          {"Quarterly report and steps", 15, false, dark},
          {"Hello all, please find the", 15, false, grey}},
         3},
        {"a larger title over its text",
         {{"Shipping and returns", 18, false, dark}, {"Orders ship within two days", 14, false, dark}},
         2},
        {"a paragraph wrapped in one style",
         {{"Orders ship within two days of", 15, false, dark}, {"payment and arrive in about a week", 15, false, dark}},
         1},
    };
    for (const auto& c : cases) {
        QImage page(420, 120, QImage::Format_RGB32);
        page.fill(Qt::white);
        const std::vector<TextLine> lines = drawLines(page, c.lines);
        ASSERT_EQ(groupLineIndices(lines).size(), 1u) << c.name << ": the rectangles alone join the lines";
        EXPECT_EQ(groupLines(lines, measureLineLooks(page, lines)).size(), c.blocks) << c.name;
    }
}

TEST(LineLooks, AHeaderCellStaysApartFromTheCellsUnderIt)
{
    // A table column: a header on a red cell over body cells on white, as close as a paragraph's
    // lines and drawn in one face. Written without spaces, as Chinese is, every line passes for full;
    // only the looks can keep the header apart, whatever colour its text is.
    const QColor red(199, 0, 54), dark(20, 20, 20);
    struct Case {
        const char* name;
        QColor header;
        const char* texts[2];
    } cases[] = {
        {"white on red over dark on white", Qt::white, {"软件包内容", "共享库，可共同安装"}},
        {"dark on red over dark on white", dark, {"软件包内容", "共享库，可共同安装"}},
        {"Latin header", Qt::white, {"Contents", "Shared library"}},
    };
    for (const auto& c : cases) {
        QImage page(420, 90, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter(&page).fillRect(16, 8, 300, 30, red);
        const std::vector<TextLine> lines =
            drawLines(page, {{c.texts[0], 16, false, c.header}, {c.texts[1], 16, false, dark}});
        ASSERT_EQ(groupLineIndices(lines).size(), 1u) << c.name << ": the rectangles alone join the lines";
        EXPECT_EQ(groupLines(lines, measureLineLooks(page, lines)).size(), 2u) << c.name;
    }
}

TEST(LineLooks, TheBaselineIsFoundWhicheverLettersTheLineHolds)
{
    // Baselines at 30, 51, 72 and 93: descenders, none, capitals and digits only, short letters only.
    const QColor dark(30, 30, 30);
    QImage page(420, 110, QImage::Format_RGB32);
    page.fill(Qt::white);
    const std::vector<TextLine> lines = drawLines(page, {{"Support per E-Mail", 15, false, dark},
                                                         {"Zwei Geräte", 15, false, dark},
                                                         {"100 GB", 15, false, dark},
                                                         {"once more", 15, false, dark}});
    const std::vector<LineLook> looks = measureLineLooks(page, lines);
    ASSERT_EQ(looks.size(), lines.size());
    for (size_t i = 0; i < looks.size(); ++i) {
        ASSERT_TRUE(looks[i].baseline) << lines[i].text;
        EXPECT_NEAR(*looks[i].baseline, 30 + 21 * double(i), 1.0) << lines[i].text;
    }
}

// Two rows whose rectangles alone join (the first is the wider, so it passes for full), with marks
// drawn just left of the text, at x = 6 to 16.
TEST(LineLooks, ItemsThatEachStartWithAMarkStayApart)
{
    const QColor dark(30, 30, 30), blue(10, 110, 230);
    enum class Mark { None, Box, Bullet };
    struct Case {
        const char* name;
        Mark first, second;
        bool ruleAtLeft;  // a vertical rule running past both lines, where marks would stand
        size_t blocks;
    } cases[] = {
        {"a check box before each row", Mark::Box, Mark::Box, false, 2},
        {"a bullet before each item", Mark::Bullet, Mark::Bullet, false, 2},
        {"a bullet before a wrapped item's first line only", Mark::Bullet, Mark::None, false, 1},
        {"no marks", Mark::None, Mark::None, false, 1},
        {"a rule beside a paragraph", Mark::None, Mark::None, true, 1},
    };
    for (const auto& c : cases) {
        QImage page(420, 90, QImage::Format_RGB32);
        page.fill(Qt::white);
        const std::vector<TextLine> lines =
            drawLines(page, {{"Check spelling as you type", 15, false, dark}, {"Use smart quotes", 15, false, dark}});
        ASSERT_EQ(groupLineIndices(lines).size(), 1u) << c.name << ": the rectangles alone join the lines";
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        const Mark marks[] = {c.first, c.second};
        for (size_t i = 0; i < 2; ++i) {
            const QPointF centre(11, lines[i].rect.midY());
            if (marks[i] == Mark::Box)
                p.fillRect(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), blue);
            else if (marks[i] == Mark::Bullet)
                p.setBrush(dark), p.setPen(Qt::NoPen), p.drawEllipse(centre, 2.5, 2.5);
        }
        if (c.ruleAtLeft)
            p.fillRect(QRect(10, 0, 2, 90), QColor(200, 200, 205));
        p.end();
        EXPECT_EQ(groupLines(lines, measureLineLooks(page, lines)).size(), c.blocks) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
