// The screens grabbed through memory shared with a real X server (two screens, run at ratio 1 and 2):
// the same pixels as Qt's own grab, screen by screen and for any part of the root window.
#include "capture/X11ScreenGrab.h"

#include "capture/ScreenCapture.h"
#include "support/Desktop.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace zanfo {
namespace {

// The root window's size in the server's pixels.
QSize rootSize()
{
    const QString info = test::toolOutput("xwininfo", {"-root"});
    const auto value = [&](const QString& key) {
        const QRegularExpressionMatch m = QRegularExpression(key + R"(:\s*(\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return {value("Width"), value("Height")};
}

// The pattern's pixel at (x, y): distinct over any few hundred pixels.
QRgb patternPixel(int x, int y)
{
    return qRgb((x * 7) % 256, (y * 5) % 256, (x / 256 + y / 256 * 16) % 256);
}

// The root window shows the pattern, in the server's own pixels.
void showPatternOnRoot()
{
    QImage pattern(rootSize(), QImage::Format_RGB32);
    ASSERT_FALSE(pattern.isNull());
    for (int y = 0; y < pattern.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pattern.scanLine(y));
        for (int x = 0; x < pattern.width(); ++x)
            row[x] = patternPixel(x, y);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("pattern.png");
    ASSERT_TRUE(pattern.save(file));
    // `display` sets the background, then ends with 1.
    test::runTool("display", {"-window", "root", file});
    test::settle(200);
}

// How many pixels of `picture`, taken at `origin` on the root window, differ from the pattern.
qsizetype offPattern(const QImage& picture, QPoint origin)
{
    qsizetype count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            count += row[x] != patternPixel(origin.x() + x, origin.y() + y);
    }
    return count;
}

// How many pixels of `a` and `b` differ, or -1 when their sizes or formats do.
qsizetype differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return -1;
    qsizetype count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += ra[x] != rb[x];
    }
    return count;
}

TEST(X11ScreenGrab, EachScreenComesOutAsQtsOwnGrabGivesIt)
{
    ASSERT_NE(X11ScreenGrab::shared(), nullptr) << "the private X server shares memory";
    showPatternOnRoot();
    FrozenScreens::prepareGrab();
    const FrozenScreens frozen = FrozenScreens::grab();
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(frozen.screens().size(), size_t(screens.size()));
    ASSERT_GE(screens.size(), 2) << "the test runs on two screens";
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QImage byQt = screens[i]->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage& picture = frozen.screens()[size_t(i)].picture;
        EXPECT_EQ(picture.size(), (QSizeF(screens[i]->geometry().size()) * screens[i]->devicePixelRatio()).toSize());
        EXPECT_EQ(differingPixels(picture, byQt), 0) << screens[i]->name().toStdString();
        // Qt keeps a screen's corner where the server has it.
        EXPECT_EQ(offPattern(picture, screens[i]->geometry().topLeft()), 0) << screens[i]->name().toStdString();
    }
}

TEST(X11ScreenGrab, AnyPartOfTheRootComesOutWhateverTheGrabsBefore)
{
    X11ScreenGrab* grab = X11ScreenGrab::shared();
    ASSERT_NE(grab, nullptr);
    showPatternOnRoot();
    const QSize root = rootSize();
    // Small, then the whole root (the segment grows), then small again in what the larger one left.
    for (const QRect part : {QRect(3, 5, 40, 30), QRect(QPoint(0, 0), root), QRect(257, 129, 301, 77)}) {
        const auto picture = grab->grab(part);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->size(), part.size());
        EXPECT_EQ(picture->format(), QImage::Format_RGB32);
        EXPECT_EQ(offPattern(*picture, part.topLeft()), 0);
    }
    // Beyond the root window, or empty: nothing, and the next grab still works.
    EXPECT_FALSE(grab->grab(QRect(QPoint(root.width() - 10, 0), QSize(20, 20))).has_value());
    EXPECT_FALSE(grab->grab(QRect()).has_value());
    const auto after = grab->grab(QRect(0, 0, 10, 10));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(offPattern(*after, {0, 0}), 0);
}

// Each picture is memory the server wrote into: a later grab never writes over a picture still held.
TEST(X11ScreenGrab, APictureKeepsItsPixelsWhileLaterOnesAreTaken)
{
    X11ScreenGrab* grab = X11ScreenGrab::shared();
    ASSERT_NE(grab, nullptr);
    showPatternOnRoot();
    // Pictures held until no segment is left: then no grab, and the caller takes Qt's instead.
    std::vector<QRect> parts;
    std::vector<QImage> held;
    for (int i = 0; i < 16; ++i) {
        const QRect part(37 * i, 23 * i, 64, 48);
        auto picture = grab->grab(part);
        if (!picture)
            break;
        parts.push_back(part);
        held.push_back(*picture);
    }
    ASSERT_GE(held.size(), 3u) << "two screens and a grab beside them";
    ASSERT_LT(held.size(), 16u) << "the segments are bounded";
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(offPattern(held[i], parts[i].topLeft()), 0) << i;
    // A picture let go, copies and all, gives its segment back.
    QImage copy = held.front();
    held.erase(held.begin());
    EXPECT_FALSE(grab->grab(QRect(500, 500, 64, 48)).has_value());
    copy = QImage();
    const auto again = grab->grab(QRect(500, 500, 64, 48));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(offPattern(*again, {500, 500}), 0);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(offPattern(held[i], parts[i + 1].topLeft()), 0) << i;
}

}  // namespace
}  // namespace zanfo
