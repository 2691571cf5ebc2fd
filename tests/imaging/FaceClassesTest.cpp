#include "imaging/FaceClasses.h"

#include "imaging/Render.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

FaceVote vote(double size, RGB fg, const char* family, bool bold, double ink)
{
    return {size, 0, fg, {family, bold, false}, ink};
}

TEST(FaceClasses, BlocksThatLookAlikeTakeTheFaceOfMostOfTheirInk)
{
    constexpr RGB Black{20, 20, 20}, Grey{120, 120, 120};
    const std::vector<FaceVote> votes = {
        vote(14, Black, "Arial", false, 300),      // 0: a list of items, mostly matched as Arial
        vote(14.3, Black, "Georgia", false, 200),  // 1: 2 % larger, another face
        vote(13.9, Black, "Arial", false, 100),    // 2
        vote(14, Black, "Georgia", true, 400),     // 3: bold: a class of its own, keeps its face
        vote(14, Grey, "Verdana", false, 50),      // 4: grey: a class of its own
        vote(15, Black, "Georgia", false, 500),    // 5: 7 % larger: a class of its own
        vote(0, Black, "Menlo", false, 10),        // 6: size unknown: alone
        vote(14.4, Black, "Georgia", false, 100),  // 7: within 5 % of both classes: joins the nearer
    };
    EXPECT_EQ(styleClasses(votes), (std::vector<size_t>{0, 0, 0, 1, 2, 3, 4, 0}));
    const auto faces = classFaces(votes);
    const char* expected[] = {"Arial", "Arial", "Arial", "Georgia", "Verdana", "Georgia", "Menlo", "Arial"};
    for (size_t i = 0; i < votes.size(); ++i) {
        EXPECT_EQ(faces[i].family, expected[i]) << i;
        EXPECT_EQ(faces[i].bold, votes[i].font.bold) << i;
    }
}

// A table column of short words in one face: matching each word alone can pick different faces; the
// column is drawn in one.
TEST(FaceClasses, ATableColumnIsDrawnInOneFace)
{
    const char* words[] = {"Status", "Pending", "Shipped", "Refunded", "Delivered", "Cancelled", "Returned", "On hold"};
    QImage page(420, 40 + 32 * 8, QImage::Format_RGB32);
    page.fill(Qt::white);
    std::vector<TextBlock> blocks;
    {
        QPainter p(&page);
        QFont font("Liberation Sans");
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(QColor(40, 40, 40));
        const QFontMetrics metrics(font);
        for (int i = 0; i < 8; ++i) {
            const int baseline = 40 + 32 * i;
            p.drawText(30, baseline, words[i]);
            const QRect ink = metrics.tightBoundingRect(words[i]).translated(30, baseline);
            blocks.push_back(
                {{{words[i], {double(ink.x()), double(ink.y()), double(ink.width()), double(ink.height())}}}});
        }
    }
    const auto buf = Buf::fromImage(page);
    ASSERT_TRUE(buf);
    const std::vector<Style> styles = measureStyles(*buf, blocks);
    for (size_t i = 1; i < styles.size(); ++i) {
        EXPECT_EQ(styles[i].font.family, styles[0].font.family) << words[i] << " against " << words[0];
        EXPECT_EQ(styles[i].font.bold, styles[0].font.bold) << words[i] << " against " << words[0];
    }
}

}  // namespace
}  // namespace zanfo
