// The stages that find lines, without the recogniser: what each makes of small drawn pictures.

#include "imaging/reading/Classify.h"
#include "imaging/reading/Components.h"
#include "imaging/reading/InkMap.h"
#include "imaging/reading/LineFinder.h"
#include "imaging/reading/Plates.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace zanfo::reading {
namespace {

QImage blank(int w, int h, QColor background = Qt::white)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

void write(QImage& image, int x, int baseline, const char* text, QColor ink = QColor(30, 30, 30), int pixels = 15,
           const char* family = "DejaVu Sans")
{
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(pixels);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(x, baseline, QString::fromUtf8(text));
}

Glyphs glyphsOf(const QImage& picture)
{
    InkMap ink = measureInk(picture);
    ComponentMap pieces = findComponents(ink);
    return liftTextOffPlates(std::move(ink), std::move(pieces));
}

// The kind of the piece whose box is `box`, among the pieces of `picture`.
std::optional<Kind> kindAt(const QImage& picture, const Box& box)
{
    const ComponentMap pieces = findComponents(measureInk(picture));
    for (const Component& c : pieces.found)
        if (c.box.x0 == box.x0 && c.box.y0 == box.y0 && c.box.x1 == box.x1 && c.box.y1 == box.y1)
            return kindOf(c);
    return std::nullopt;
}

TEST(InkPieces, EachShapeIsOfItsKind)
{
    struct Case {
        const char* name;
        Box box;
        bool outline;
        Kind kind;
    } cases[] = {
        {"a separator rule", {10, 40, 210, 42}, false, Kind::Clutter},
        {"a frame around a panel", {10, 10, 110, 70}, true, Kind::Clutter},
        {"a filled icon", {150, 20, 162, 32}, false, Kind::Icon},
        {"a bullet-sized dot", {150, 20, 155, 25}, false, Kind::Glyph},
        {"a stroke too faint to be ink", {10, 20, 14, 34}, false, Kind::Faint},
    };
    for (const Case& c : cases) {
        QImage picture = blank(240, 90);
        QPainter p(&picture);
        const QColor ink = c.kind == Kind::Faint ? QColor(215, 215, 215) : QColor(40, 40, 40);
        const QRect r(c.box.x0, c.box.y0, c.box.w(), c.box.h());
        if (c.outline) {
            p.setPen(ink);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        } else {
            p.fillRect(r, ink);
        }
        p.end();
        EXPECT_EQ(kindAt(picture, c.box), c.kind) << c.name;
    }
}

TEST(CheckBoxes, ABoxBesideItsLabelIsNoPartOfTheLine)
{
    QImage picture = blank(300, 60);
    {
        QPainter p(&picture);
        p.setPen(QColor(60, 60, 60));
        p.drawRect(20, 20, 13, 13);  // an empty check box, 14 pixels a side
    }
    write(picture, 44, 32, "Accept the terms");
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 1u);
    EXPECT_GE(finder.lines()[0].box.x0, 40) << "the line starts at its label, after the box";
}

TEST(CheckBoxes, ASquareSetAsCloseAsTheLettersStaysInTheLine)
{
    QImage picture = blank(300, 60);
    write(picture, 20, 32, "Box");
    {
        QPainter p(&picture);
        p.setPen(QColor(30, 30, 30));
        p.drawRect(50, 21, 11, 11);  // a square glyph two pixels after the word, as a character
    }
    write(picture, 64, 32, "here");
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 1u);
    EXPECT_LE(finder.lines()[0].box.x0, 21);
    EXPECT_GE(finder.lines()[0].box.x1, 90);
}

// Buttons of every height: narrower than the background window's reach above and below the text
// (the plate around the letters then reads as dark ink as wide as the text), and taller.
TEST(Plates, LightTextOnAButtonIsLiftedOffItsPlate)
{
    for (const int height : {20, 22, 24, 30, 44}) {
        QImage picture = blank(260, 80);
        {
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(40, 90, 200));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(30, 10, 160, height), 6, 6);
        }
        write(picture, 60, 10 + height / 2 + 5, "Download", Qt::white);
        const LineFinder finder(picture);
        const auto text = std::find_if(finder.lines().begin(), finder.lines().end(), [](const InkLine& line) {
            return line.box.x0 >= 55 && line.box.x1 <= 140 && line.box.w() > 60;
        });
        ASSERT_NE(text, finder.lines().end()) << "button " << height;
        EXPECT_TRUE(text->light) << height;
        EXPECT_LT(text->box.h(), 16) << "the text's ink, not the plate: " << height;
    }
}

// The page between two buttons side by side is narrow enough to read as light ink beside them, as
// tall as they are; it is no glyph that ties their labels into one line. A dark header row holding
// light text is a plate around its text, not such a gap, though the row goes on past both ends.
TEST(Plates, ThePageBetweenButtonsSideBySideIsNoGlyph)
{
    QImage picture = blank(360, 110);
    struct Button {
        int x, w;
        QColor colour;
        const char* label;
    } buttons[] = {{16, 80, QColor(210, 50, 50), "Delete"},
                   {104, 88, QColor(40, 150, 70), "Publish"},
                   {200, 72, QColor(35, 35, 35), "Open"}};
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const Button& b : buttons) {
            p.setBrush(b.colour);
            p.drawRoundedRect(QRectF(b.x, 10, b.w, 28), 5, 5);
        }
        p.fillRect(0, 70, 360, 26, QColor(46, 46, 46));  // a header row across the page
    }
    for (const Button& b : buttons)
        write(picture, b.x + 14, 29, b.label, Qt::white, 13);
    write(picture, 20, 88, "Description", Qt::white, 13);
    const LineFinder finder(picture);
    for (const Button& b : buttons) {
        const auto label = std::find_if(finder.lines().begin(), finder.lines().end(), [&](const InkLine& line) {
            return line.box.y1 < 50 && line.box.x0 >= b.x && line.box.x1 <= b.x + b.w;
        });
        EXPECT_NE(label, finder.lines().end()) << b.label << " is a line of its own, within its button";
    }
    const auto header = std::find_if(finder.lines().begin(), finder.lines().end(), [](const InkLine& line) {
        return line.box.y0 > 70 && line.box.x0 >= 18 && line.box.w() > 60;
    });
    ASSERT_NE(header, finder.lines().end());
    EXPECT_TRUE(header->light);
}

TEST(Lines, ALabelAndItsValueFarApartAreTwoLines)
{
    QImage picture = blank(400, 60);
    write(picture, 20, 30, "Default font:");
    write(picture, 240, 30, "Source Serif");
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 2u);
    EXPECT_LT(finder.lines()[0].box.x1, finder.lines()[1].box.x0);
}

TEST(Lines, ACellRuleKeepsTwoCellsApart)
{
    QImage picture = blank(300, 60, QColor(235, 235, 235));
    {
        QPainter p(&picture);
        p.fillRect(96, 0, 2, 60, Qt::white);  // the rule between two grey cells
    }
    write(picture, 20, 32, "Name");
    write(picture, 104, 32, "Size");
    const LineFinder finder(picture);
    EXPECT_EQ(finder.lines().size(), 2u);
}

TEST(Lines, AJustifiedLinesWideSpaceBetweenShortWordsIsNoBreak)
{
    // "oeuvre" and "ne" hold short letters only: the space stretched between them is wider than they
    // are high, but not wider than the line's letters are.
    QImage picture = blank(520, 60);
    write(picture, 10, 36, "bonne oeuvre", QColor(30, 30, 30), 24);
    QFont font("DejaVu Sans");
    font.setPixelSize(24);
    const int gapStart = 10 + QFontMetrics(font).horizontalAdvance("bonne oeuvre");
    write(picture, gapStart + 15, 36, "ne suffit pas", QColor(30, 30, 30), 24);
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 1u);
    EXPECT_GE(finder.lines()[0].box.x1, gapStart + 150);
}

TEST(Lines, CodeInAFixedPitchIsOneLineAcrossItsWideGaps)
{
    QImage picture = blank(560, 60);
    write(picture, 10, 32, "a.b = c(d);   e = f(g);", QColor(30, 30, 30), 15, "DejaVu Sans Mono");
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 1u);
    EXPECT_TRUE(finder.lines()[0].fixedPitch);
}

TEST(Lines, CodeSetWithWideWordSpacingIsOneLine)
{
    // Each word on its own grid of cells, the next one shifted by four and a half cells.
    QImage picture = blank(560, 60);
    write(picture, 10, 32, "pages --copy", QColor(30, 30, 30), 15, "DejaVu Sans Mono");
    write(picture, 159, 32, "--keep-dates", QColor(30, 30, 30), 15, "DejaVu Sans Mono");
    write(picture, 308, 32, "/backup/notes", QColor(30, 30, 30), 15, "DejaVu Sans Mono");
    const LineFinder finder(picture);
    ASSERT_EQ(finder.lines().size(), 1u);
    EXPECT_GE(finder.lines()[0].box.x1, 420);
}

TEST(Lines, TwoRowsTiedByTheirAccentsAreCutApart)
{
    QImage picture = blank(300, 60);
    write(picture, 20, 22, "Sprache und Schrift");
    write(picture, 20, 38, "Über die Änderungen");
    const LineFinder finder(picture);
    EXPECT_EQ(finder.lines().size(), 2u);
}

TEST(Lines, GlyphsAreNeverLeftInTwoLines)
{
    QImage picture = blank(400, 100);
    write(picture, 20, 30, "Every 2 minutes");
    write(picture, 20, 60, "Earlier versions are kept for 30 days");
    const Glyphs glyphs = glyphsOf(picture);
    const FoundLines found = findLines(glyphs);
    std::vector<int> all;
    for (const auto& members : found.members)
        all.insert(all.end(), members.begin(), members.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(found.lines.size(), 2u);
}

}  // namespace
}  // namespace zanfo::reading
