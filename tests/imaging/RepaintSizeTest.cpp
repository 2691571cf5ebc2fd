// Reading a line and drawing the same text back over it: the whole path a user sees (the reader's
// ink-tight rectangles, the style and font measured on them, the repaint) must give the text its
// original size, whatever letters it has.

#include "imaging/Grouping.h"
#include "imaging/Recognizer.h"
#include "imaging/Render.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanfo {
namespace {

// The bounding box of the pixels that differ from `background` by more than a faint edge.
QRect inkBox(const QImage& image, QColor background, QRect within)
{
    constexpr int InkDifference = 150;  // summed over the three channels
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int difference = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                                   std::abs(c.blue() - background.blue());
            if (difference > InkDifference)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST(RepaintSize, TheSameTextComesBackAtItsSize)
{
    struct Case {
        const char* name;
        const char* family;  // as the candidates resolve it
        int pixels;
        bool bold;
        QColor background, ink;
        const char* text;
    } cases[] = {
        {"capitals, ascenders and descenders", "Liberation Sans", 26, false, Qt::white, QColor(30, 30, 30),
         "Check for updates every day"},
        {"no ascender, no descender", "Liberation Sans", 32, false, Qt::white, QColor(30, 30, 30),
         "summer season is over"},
        {"a serif face with descenders", "Liberation Serif", 28, false, Qt::white, QColor(20, 20, 20),
         "Typography is quietly everywhere"},
        {"bold", "Liberation Sans", 26, true, Qt::white, QColor(20, 20, 20), "Save changes"},
        {"light on dark", "Liberation Sans", 26, false, QColor(40, 44, 52), QColor(235, 235, 235),
         "Open the downloads folder"},
        // Drawn by the CJK face the desktop face falls back to, whose lines stand higher.
        {"Japanese", "Noto Sans CJK JP", 28, false, Qt::white, QColor(30, 30, 30), "毎日の散歩を記録して"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough that 5 % of the text's height is more than a pixel.
        QImage page(720, 120, QImage::Format_RGB32);
        page.fill(c.background);
        {
            QPainter p(&page);
            QFont font(c.family);
            font.setPixelSize(c.pixels);
            font.setBold(c.bold);
            p.setFont(font);
            p.setPen(c.ink);
            p.drawText(40, 70, QString::fromUtf8(c.text));
        }
        const QRect original = inkBox(page, c.background, page.rect());

        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_EQ((*lines)[0].text, c.text);
        const auto blocks = groupLines(*lines);
        const auto rendered = renderTranslation(page, 1, blocks, {(*lines)[0].text});
        ASSERT_TRUE(rendered);
        const QImage repainted = rendered->picture->toImage(1);
        const QRect drawn = inkBox(repainted, c.background, page.rect());

        EXPECT_NEAR(drawn.height(), original.height(), 0.05 * original.height());
        EXPECT_NEAR(drawn.width(), original.width(), 0.05 * original.width());
        EXPECT_NEAR(drawn.bottom(), original.bottom(), 0.05 * original.height()) << "on the same baseline";
    }
}

}  // namespace
}  // namespace zanfo
