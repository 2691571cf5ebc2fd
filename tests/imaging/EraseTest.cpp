#include "imaging/Erase.h"

#include "BufFixtures.h"
#include "imaging/Render.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace zanfo {
namespace {

using test::filledBuf;
using test::fillRect;

constexpr RGB White{255, 255, 255};
constexpr RGB Black{0, 0, 0};

// One line of text at `rect`, as the renderer asks for it.
TextToErase lineAt(const Rect& rect, double margin, const RGB& bg, bool textured = false, const RGB& fg = Black)
{
    return {{rect}, margin, bg, fg, textured};
}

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
        eraseBlock(buf, lineAt(c.rect, c.margin, White));
        EXPECT_EQ(buf.d != before.d, c.changes) << c.name;
    }
}

TEST(Erase, AreaReachesOnePixelPastTheGrownRectangle)
{
    // Rect 10..20 grown by 1.5 and widened to whole pixels: 8..22; right and bottom bounds inclusive.
    // Black dots on the area's edge cells are repainted; dots beyond it stay. (Dots within the depth
    // the sides' colours are read from would streak the patch through the area, which would then be
    // erased as textured and keep what lies off the line.)
    struct Dot {
        int64_t x, y;
        bool inside;
    } dots[] = {{8, 15, true},  {22, 13, true},  {15, 8, true},  {13, 22, true},
                {4, 12, false}, {26, 18, false}, {15, 4, false}, {30, 30, false}};
    Buf buf = filledBuf(40, 40, White);
    for (const Dot& d : dots)
        buf.setPixel(d.x, d.y, 0, 0, 0);
    eraseBlock(buf, lineAt({10, 10, 10, 10}, 1.5, White));
    for (const Dot& d : dots)
        EXPECT_EQ(buf.pixel(d.x, d.y) != Black, d.inside) << "(" << d.x << ", " << d.y << ")";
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
        eraseBlock(buf, lineAt({40, 30, 80, 14}, 4, White));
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
            eraseBlock(erased, lineAt({20, 20, 70, 14}, 2.8, {0, 0, 0}, textured));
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
    eraseBlock(buf, lineAt({30, 20, 30, 10}, 2, White));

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
        eraseBlock(buf, lineAt({1, 1, 6, 6}, 0, fallback));
        EXPECT_EQ(buf.pixel(1, 1), fallback) << "top-left cell: L + T - C00 = fallback";
        EXPECT_EQ(buf.pixel(7, 7), grey) << "bottom-right cell: R + B - C11 = picture";
        EXPECT_EQ(buf.pixel(8, 8), grey) << "outside the area";
    }
    {
        // Touching all four edges: every profile is the fallback, the whole area becomes it.
        Buf buf = filledBuf(20, 10, grey);
        eraseBlock(buf, lineAt({0, 0, 20, 10}, 2, fallback));
        for (int64_t y = 0; y < 10; ++y)
            for (int64_t x = 0; x < 20; ++x)
                ASSERT_EQ(buf.pixel(x, y), fallback) << x << ", " << y;
    }
}

TEST(Erase, LettersOfTheNextLineAreNotSmearedThroughTheArea)
{
    // Two lines erased as two blocks, the second's letters (upright bars) starting right under the
    // first's rectangle, inside the first area's margin and in the depth its bottom side is read from.
    // The first erase must leave the first line's rows white, not draw the bars up through the area.
    Buf buf = filledBuf(160, 80, White);
    for (int64_t x = 20; x < 120; x += 5)
        fillRect(buf, x, 20, 2, 14, {30, 30, 30});
    for (int64_t x = 22; x < 80; x += 6)
        fillRect(buf, x, 35, 2, 14, Black);
    eraseBlock(buf, lineAt({20, 20, 100, 14}, 3, White));
    for (int64_t y = 17; y < 34; ++y)
        for (int64_t x = 17; x < 123; ++x)
            ASSERT_GE(buf.pixel(x, y).r, 250) << "(" << x << ", " << y << ")";
}

TEST(Erase, TexturedEraseRepaintsTheTextAndItsRimOnly)
{
    // Uniform surroundings (the background leans nowhere, so the faintest rim counts), black text
    // on the line {15, 12, 30, 16}; the area reaches two pixels beyond it.
    const RGB bg{200, 200, 200}, faint{190, 190, 191}, lighter{215, 215, 215};
    Buf buf = filledBuf(60, 40, bg);
    buf.setPixel(30, 20, 0, 0, 0);                          // text
    buf.setPixel(31, 21, faint.r, faint.g, faint.b);        // its rim: leans toward black
    buf.setPixel(29, 19, lighter.r, lighter.g, lighter.b);  // next to it, leaning away from black
    buf.setPixel(32, 18, faint.r, faint.g, faint.b);        // faint, two cells from the text
    buf.setPixel(25, 15, 120, 120, 120);                    // grey, over a third of the way to black
    buf.setPixel(20, 10, 0, 0, 0);                          // black in the area, two rows above the line
    buf.d[static_cast<size_t>((26 * 60 + 40) * 4 + 3)] = 0;
    eraseBlock(buf, lineAt({15, 12, 30, 16}, 2, bg, true));
    struct Case {
        const char* name;
        int64_t x, y;
        RGB expected;
        float tolerance;
    } cases[] = {
        {"text", 30, 20, bg, 2},
        {"its rim", 31, 21, bg, 2},
        {"leaning away from the text colour: kept", 29, 19, lighter, 0},
        {"faint two cells away: kept", 32, 18, faint, 0},
        {"grey: text", 25, 15, bg, 2},
        {"away from the line: kept", 20, 10, Black, 0},
    };
    for (const auto& c : cases) {
        const RGB got = buf.pixel(c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, c.tolerance) << c.name;
        EXPECT_NEAR(got.g, c.expected.g, c.tolerance) << c.name;
        EXPECT_NEAR(got.b, c.expected.b, c.tolerance) << c.name;
    }
    EXPECT_EQ(test::alphaAt(buf, 40, 26), 255) << "untouched cells are rewritten opaque";
}

TEST(Erase, TextMustLeanFurtherThanTheBackgroundDoes)
{
    // White, with a grey mark on the line that lies half way to black. Where grey veins of the same
    // shade cross the background around the line, the mark is taken for a vein and kept; on plain
    // white it is text. A black mark is text either way.
    constexpr RGB Vein{128, 128, 128};
    for (const bool veined : {false, true}) {
        Buf buf = filledBuf(120, 70, White);
        if (veined)
            for (int64_t x = 0; x < 120; ++x) {
                buf.setPixel(x, 18 + (x / 9) % 3, Vein.r, Vein.g, Vein.b);
                buf.setPixel(x, 50 - (x / 7) % 3, Vein.r, Vein.g, Vein.b);
            }
        buf.setPixel(50, 35, Vein.r, Vein.g, Vein.b);
        buf.setPixel(70, 35, 0, 0, 0);
        eraseBlock(buf, lineAt({30, 28, 60, 14}, 10, White, true));
        EXPECT_EQ(buf.pixel(50, 35) == Vein, veined) << "grey mark, veined " << veined;
        EXPECT_NEAR(buf.pixel(70, 35).r, 255, 2) << "black mark, veined " << veined;
        if (veined) {
            EXPECT_EQ(buf.pixel(40, 19), Vein) << "the veins stay";
        }
    }
}

TEST(Erase, DiffusionFillsTheMaskFromItsBoundary)
{
    // Left half dark, right half light, a text blob across the boundary: the repainted cells lie
    // between the two and grow lighter from left to right.
    Buf buf = filledBuf(80, 40, White);
    fillRect(buf, 0, 0, 40, 40, {40, 40, 40});
    fillRect(buf, 36, 18, 8, 4, {255, 0, 0});
    eraseBlock(buf, lineAt({20, 10, 40, 20}, 2, White, true, {255, 0, 0}));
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
        eraseBlock(buf, lineAt({22, 14, 75, 61}, 2, ring, true));
        for (int64_t y = top; y < top + c.side; ++y)
            for (int64_t x = left; x < left + c.side; ++x)
                ASSERT_NEAR(buf.pixel(x, y).r, 200, 1) << c.name << " at (" << x << ", " << y << ")";
    }
}

// Backgrounds as photos and stone give them: the same in a picture and in its text-free twin.
QImage marble(int w, int h)
{
    // Grain: a few slow waves of light and shade over a cream ground.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double grain =
                7 * std::sin(x * 0.31 + y * 0.17) + 5 * std::sin(x * 0.07 - y * 0.45) + 4 * std::sin((x + 2 * y) * 0.9);
            image.setPixel(x, y, qRgb(int(219 + grain), int(212 + grain), int(199 + grain)));
        }
    // Veins: soft dark lines wandering across it, through the text and around it.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 120, 110), 1.2));
    for (const double y0 : {8.0, 31.0, 57.0}) {
        QPainterPath vein({0, y0});
        for (int x = 0; x <= w; x += 8)
            vein.lineTo(x, y0 + 9 * std::sin(x * 0.045 + y0) + 3 * std::sin(x * 0.3));
        painter.drawPath(vein);
    }
    return image;
}

QImage blurredLights(int w, int h)
{
    // A dark plum ground with soft round lights of several colours behind the text, none reaching
    // beyond it: around the block the ground looks flat.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(70, 45, 62));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor colours[] = {{150, 90, 110}, {120, 110, 170}, {210, 150, 100}, {190, 110, 130}};
    for (int i = 0; i < 10; ++i) {
        const QPointF centre(40 + 34 * i, i % 2 ? 27 : 41);
        const double radius = 15 + 2 * (i % 3);
        QColor colour = colours[i % 4];
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, colour);
        glow.setColorAt(0.8, colour);
        colour.setAlpha(0);
        glow.setColorAt(1, colour);
        painter.setBrush(glow);
        painter.drawEllipse(centre, radius, radius);
    }
    return image;
}

// The rectangle around the pixels where `a` and `b` differ by more than `step` in some channel, in
// rows y0 … y1 − 1: a line's ink, as tight as the recogniser's.
Rect inkBox(const QImage& a, const QImage& b, int y0, int y1, int step)
{
    int x0 = a.width(), x1 = -1, top = y1, bottom = y0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > step) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return {double(x0), double(top), double(x1 - x0 + 1), double(bottom - top + 1)};
}

TEST(Erase, TextOnATexturedBackgroundComesOffAndTheTextureStays)
{
    // Two lines of text drawn on a textured background, erased by the renderer as a block with no
    // translation, against the same background without the text. The text's own pixels (those it
    // changes by more than 12, grown by one) must come back close to the twin; the pixels of the
    // area it left alone must come back as they were.
    struct Case {
        const char* name;
        QImage twin;
        QColor ink;
        int pixelSize;
        bool bold;
        // The most mean error per channel allowed on the text's pixels: where a vein or the edge of a
        // light runs under a letter, no fill from around the letter can know its course.
        double inkError;
    } cases[] = {
        {"dark text on marble", marble(400, 70), QColor(43, 33, 24), 16, false, 6},
        {"light text on blurred lights", blurredLights(400, 70), QColor(246, 231, 218), 17, true, 8},
    };
    constexpr int Changed = 12;
    for (const auto& c : cases) {
        QImage picture = c.twin.copy();
        QPainter painter(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(c.pixelSize);
        font.setBold(c.bold);
        painter.setFont(font);
        painter.setPen(c.ink);
        painter.drawText(QPointF(12, 28), QStringLiteral("Ogni lastra viene tagliata seguendo le"));
        painter.drawText(QPointF(12, 52), QStringLiteral("venature naturali della pietra."));
        painter.end();
        TextBlock block;
        block.lines = {{"Ogni lastra viene tagliata seguendo le", inkBox(picture, c.twin, 0, 35, Changed)},
                       {"venature naturali della pietra.", inkBox(picture, c.twin, 35, 70, Changed)}};
        const auto prepared = prepareRender(picture, 1, {block});
        ASSERT_TRUE(prepared) << c.name;
        const Buf& erased = prepared->erased;
        const auto twin = Buf::fromImage(c.twin);
        const auto shot = Buf::fromImage(picture);
        ASSERT_TRUE(twin && shot);

        std::vector<uint8_t> ink(static_cast<size_t>(erased.w * erased.h), 0);
        for (int64_t y = 0; y < erased.h; ++y)
            for (int64_t x = 0; x < erased.w; ++x) {
                const RGB p = shot->pixel(x, y), q = twin->pixel(x, y);
                if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) <= Changed)
                    continue;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && x + dx < erased.w && y + dy >= 0 && y + dy < erased.h)
                            ink[static_cast<size_t>((y + dy) * erased.w + x + dx)] = 1;
            }
        double inkSum = 0, keptSum = 0;
        int64_t inkCount = 0, keptCount = 0;
        for (int64_t y = 0; y < erased.h; ++y)
            for (int64_t x = 0; x < erased.w; ++x) {
                const float error = colourDistance(erased.pixel(x, y), twin->pixel(x, y)) / 3;
                if (ink[static_cast<size_t>(y * erased.w + x)]) {
                    inkSum += error;
                    ++inkCount;
                } else if (shot->pixel(x, y) == twin->pixel(x, y)) {
                    keptSum += error;
                    ++keptCount;
                }
            }
        ASSERT_GT(inkCount, 1000) << c.name;
        EXPECT_LT(inkSum / double(inkCount), c.inkError) << c.name;
        EXPECT_LT(keptSum / double(keptCount), 0.5) << c.name << ": the texture around the letters";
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
