// A request on a Wayland desktop, end to end, with the real `zanfo` program as a Wayland client on the
// private KWin desktop of with-wayland.sh: this test shows a known picture full-screen, presses the
// shortcut as real keys (the desktop's shortcut portal binds it), drags an area with injected pointer
// moves, and reads the screen back through the Screenshot portal. The translated area must show, in
// place, what `zanfo translate` makes of the same pixels, and the rest of the screen the original.
#include "support/Desktop.h"
#include "support/Pictures.h"
#include "support/Wayland.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zanfo {
namespace {

constexpr int RequestLimitMs = 60000;    // reading and translating a first area, models loading included
const QColor Backdrop(200, 200, 200);    // dimmed by the overlay to about 144
constexpr QPoint PictureOffset(40, 60);  // where the sample lies on the screen under test, logical

// evdev key codes
constexpr int Ctrl = 29, Alt = 56, T = 20, F4 = 62, Escape = 1;

// The screen the test works on: the last one, or the first when ZANFO_TEST_SCREEN is "first".
QScreen& screenUnderTest()
{
    const auto screens = QGuiApplication::screens();
    return qgetenv("ZANFO_TEST_SCREEN") == "first" ? *screens.front() : *screens.back();
}

// A full-screen window on each screen: the backdrop, and on the screen under test the sample picture
// pixel for pixel.
class Board final : public QWidget {
public:
    Board(QScreen* screen, const QImage* picture) : picture_(picture)
    {
        setScreen(screen);
        setGeometry(screen->geometry());
        showFullScreen();
    }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Backdrop);
        if (picture_) {
            QImage shown = *picture_;
            shown.setDevicePixelRatio(devicePixelRatioF());
            painter.drawImage(PictureOffset, shown);
        }
        painted = true;
    }

private:
    const QImage* picture_;
};

class Program {
public:
    explicit Program(const QStringList& arguments = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ZANFO_BINARY, arguments);
    }
    ~Program()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

QImage translatedFile(const QImage& cut, double scale)
{
    return test::translatedFile(ZANFO_BINARY, cut, scale, RequestLimitMs);
}

using test::differingShare;

class WaylandRequest : public testing::Test {
protected:
    void SetUp() override
    {
        sample_ = QImage(ZANFO_SAMPLE_PICTURE).convertToFormat(QImage::Format_RGB32);
        for (QScreen* screen : QGuiApplication::screens())
            boards_.push_back(std::make_unique<Board>(screen, screen == &screen_ ? &sample_ : nullptr));
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto& board : boards_) {
                if (!board->painted)
                    return false;
            }
            return true;
        }));
        parkPointer();
        test::settle(300);
    }

    // The pointer shows in screenshots: it waits in the far corner of the screen under test.
    void parkPointer()
    {
        const QRect g = screen_.geometry();
        test::inject({QString("move:%1,%2").arg(g.right() - 4).arg(g.bottom() - 4)});
    }

    // The program is up with its shortcut bound: its settings window, open at launch, is closed.
    bool startZanfo(std::unique_ptr<Program>& zanfo)
    {
        zanfo = std::make_unique<Program>();
        if (!test::waitUntil([] { return !test::windowTitles("Settings").isEmpty(); }, 20000))
            return false;
        test::pressKeys({Alt, F4});
        return test::waitUntil([] { return test::windowTitles("Settings").isEmpty(); });
    }

    static int overlayWindows() { return int(test::windowTitles("Zanfo selection").size()); }

    bool openOverlayWithShortcut()
    {
        // The desktop may take a moment to bind the shortcut after launch: pressed again if needed.
        for (int tries = 0; tries < 3; ++tries) {
            test::pressKeys({Ctrl, Alt, T});
            if (test::waitUntil([] { return overlayWindows() == int(QGuiApplication::screens().size()); }, 5000))
                return true;
        }
        return false;
    }

    // A logical area over the top of the sample's panel, in global coordinates.
    QRectF area() const
    {
        const QPointF from = QPointF(screen_.geometry().topLeft() + PictureOffset) + QPointF(12, 8);
        return QRectF(from, QSizeF(280, 120));
    }

    void dragOver(const QRectF& logical)
    {
        const QPointF a = logical.topLeft(), b = logical.bottomRight(), mid = (a + b) / 2;
        test::inject({QString("move:%1,%2").arg(a.x()).arg(a.y()), "down",
                      QString("move:%1,%2").arg(mid.x()).arg(mid.y()), QString("move:%1,%2").arg(b.x()).arg(b.y()),
                      "up"});
        parkPointer();
    }

    // The area's device pixels in a desktop screenshot, and the sample's pixels under it.
    QRect devicePixels(const QRectF& logical, const QImage& desktop) const
    {
        QRect bounds;
        for (QScreen* screen : QGuiApplication::screens())
            bounds |= screen->geometry();
        const double density = double(desktop.width()) / bounds.width();
        return QRect(int(std::lround((logical.x() - bounds.x()) * density)),
                     int(std::lround((logical.y() - bounds.y()) * density)), int(logical.width() * density),
                     int(logical.height() * density));
    }
    QImage sampleUnder(const QRectF& logical) const
    {
        const double r = screen_.devicePixelRatio();
        const QPointF inPicture = logical.topLeft() - QPointF(screen_.geometry().topLeft() + PictureOffset);
        return sample_.copy(QRect(int(std::lround(inPicture.x() * r)), int(std::lround(inPicture.y() * r)),
                                  int(logical.width() * r), int(logical.height() * r)));
    }
    QImage onScreen(const QRectF& logical) const
    {
        const QImage desktop = test::portalScreenshot().convertToFormat(QImage::Format_RGB32);
        return desktop.isNull() ? QImage() : desktop.copy(devicePixels(logical, desktop));
    }

    QScreen& screen_ = screenUnderTest();
    QImage sample_;
    std::vector<std::unique_ptr<Board>> boards_;
};

// Run once per ctest entry: at scale 1 and 2, and on either of two outputs (tests/app/CMakeLists.txt).
TEST_F(WaylandRequest, TheTranslatedAreaAppearsInPlace)
{
    std::unique_ptr<Program> zanfo;
    ASSERT_TRUE(startZanfo(zanfo));
    ASSERT_TRUE(openOverlayWithShortcut()) << "one overlay window per output";
    // The overlay shows the frozen screens dimmed.
    const QImage dimmed = onScreen(QRectF(screen_.geometry().topLeft() + QPoint(4, 4), QSizeF(8, 8)));
    ASSERT_FALSE(dimmed.isNull());
    EXPECT_LT(qRed(dimmed.pixel(2, 2)), 170) << "dimmed";

    const QRectF chosen = area();
    dragOver(chosen);
    const double r = screen_.devicePixelRatio();
    const QImage cut = sampleUnder(chosen);
    const QImage reference = translatedFile(cut, r);
    ASSERT_FALSE(reference.isNull());
    EXPECT_GT(differingShare(cut, reference), 0.04) << "the area is repainted";
    QImage shown;
    EXPECT_TRUE(
        test::waitUntil([&] { return differingShare(shown = onScreen(chosen), reference) < 0.02; }, RequestLimitMs))
        << "differing share " << differingShare(shown, reference);
    if (const QByteArray keep = qgetenv("ZANFO_TEST_KEEP"); !keep.isEmpty()) {
        shown.save(keep + "-screen.png");
        reference.save(keep + "-reference.png");
    }
    // Outside the area the screen is the original, undimmed: the picture left of it and the backdrop.
    const QRectF left(chosen.left() - 10, chosen.top(), 8, chosen.height());
    EXPECT_LT(differingShare(onScreen(left), sampleUnder(left)), 0.01);

    // Esc puts the screen back as it was.
    test::pressKeys({Escape});
    EXPECT_TRUE(test::waitUntil([&] { return differingShare(onScreen(chosen), cut) < 0.01; }));
    EXPECT_EQ(test::picturesLeft(), QStringList()) << "no screenshot is left behind";
}

TEST_F(WaylandRequest, CancelsRepeatsAndLeavesNoScreenshotBehind)
{
    std::unique_ptr<Program> zanfo;
    ASSERT_TRUE(startZanfo(zanfo));
    const QRectF chosen = area();
    const QImage cut = sampleUnder(chosen);
    auto overlayGone = [] { return overlayWindows() == 0; };

    // Esc during the selection.
    ASSERT_TRUE(openOverlayWithShortcut());
    test::pressKeys({Escape});
    EXPECT_TRUE(test::waitUntil(overlayGone));

    // Esc while the area is read: the screen comes back and no result appears later.
    ASSERT_TRUE(openOverlayWithShortcut());
    dragOver(chosen);
    test::pressKeys({Escape});
    EXPECT_TRUE(test::waitUntil(overlayGone));
    test::settle(4000);
    EXPECT_LT(differingShare(onScreen(chosen), cut), 0.01) << "no result after Esc";

    // `zanfo --select` opens the selection of the running program; the shortcut during a request
    // changes nothing, and the result comes.
    EXPECT_EQ(QProcess::execute(ZANFO_BINARY, {"--select"}), 0);
    ASSERT_TRUE(test::waitUntil([] { return overlayWindows() == int(QGuiApplication::screens().size()); }));
    dragOver(chosen);
    test::pressKeys({Ctrl, Alt, T});
    EXPECT_TRUE(test::waitUntil([&] { return differingShare(onScreen(chosen), cut) > 0.04; }, RequestLimitMs));
    test::pressKeys({Escape});
    EXPECT_TRUE(test::waitUntil(overlayGone));

    // Ten requests in a row leave no screenshot file behind.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(openOverlayWithShortcut()) << "request " << i;
        dragOver(chosen);
        EXPECT_TRUE(test::waitUntil([&] { return differingShare(onScreen(chosen), cut) > 0.04; }, RequestLimitMs))
            << "request " << i;
        test::pressKeys({Escape});
        EXPECT_TRUE(test::waitUntil(overlayGone)) << "request " << i;
    }
    EXPECT_EQ(test::picturesLeft(), QStringList());
}

// Without a Screenshot portal (and so without the shortcut portal too), `zanfo --select` starts the
// program, which shows the permission alert and no overlay.
TEST(WaylandWithoutPortal, TheAlertAndNoOverlay)
{
    Program zanfo({"--select"});
    QStringList alerts;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            alerts = test::windowTitles("Zanfo");
            return alerts.contains("Zanfo");
        },
        20000));
    EXPECT_TRUE(test::windowTitles("Zanfo selection").isEmpty());
    test::pressKeys({28});  // Return closes the alert
    EXPECT_TRUE(test::waitUntil([] { return !test::windowTitles("Zanfo").contains("Zanfo"); }));
}

}  // namespace
}  // namespace zanfo
