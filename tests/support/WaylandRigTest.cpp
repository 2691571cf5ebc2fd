// The Wayland desktop of with-wayland.sh, for what the program's tests rely on: the portal's screenshot
// holds every output's pixels at their places and leaves no file, injected input reaches a window on
// the second output at its logical coordinates, and a desktop without a portal backend refuses a
// screenshot at once instead of leaving the caller waiting.
#include "support/Desktop.h"
#include "support/Wayland.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zanfo::test {
namespace {

// A full-screen window with a known picture: its output's colour, and a yellow marker whose place
// differs from output to output. It records the pointer's press and release and a key chord.
class Board : public QWidget {
public:
    Board(int index, QScreen* screen) : index_(index)
    {
        setScreen(screen);
        setGeometry(screen->geometry());
    }

    static QColor colour(int index) { return index == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255); }
    static QRect marker(int index) { return QRect(100 + 300 * index, 100, 200, 150); }

    bool painted = false;
    std::optional<QPoint> pressedAt;
    std::optional<QPoint> releasedAt;
    std::optional<Qt::KeyboardModifiers> chordOnT;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colour(index_));
        painter.fillRect(marker(index_), QColor(255, 255, 0));
        painted = true;
    }
    void mousePressEvent(QMouseEvent* event) override { pressedAt = event->position().toPoint(); }
    void mouseReleaseEvent(QMouseEvent* event) override { releasedAt = event->position().toPoint(); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_T)
            chordOnT = event->modifiers();
    }

private:
    int index_;
};

class WaylandRig : public testing::Test {
protected:
    void SetUp() override
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        for (int i = 0; i < 2; ++i) {
            boards_.push_back(std::make_unique<Board>(i, screens[i]));
            boards_.back()->showFullScreen();
        }
        ASSERT_TRUE(waitUntil([&] { return boards_[0]->painted && boards_[1]->painted; }));
        // The screenshot shows the pointer: it waits in a corner no test looks at.
        ASSERT_TRUE(inject({"move:1270,710"}));
        settle();
    }

    std::vector<std::unique_ptr<Board>> boards_;
};

TEST_F(WaylandRig, TheScreenshotHoldsEveryOutputAtItsPlaceAndLeavesNoFile)
{
    const qreal scale = boards_[0]->devicePixelRatioF();
    const QImage shot = portalScreenshot();
    ASSERT_FALSE(shot.isNull());
    // The two outputs side by side, at their device pixels.
    EXPECT_EQ(shot.size(), QSize(2 * 1280, 720) * scale);
    for (int i = 0; i < 2; ++i) {
        const QPoint origin = QGuiApplication::screens()[i]->geometry().topLeft() * scale;
        const QRect marker(Board::marker(i).topLeft() * scale, Board::marker(i).size() * scale);
        const auto at = [&](QPoint device) { return shot.pixelColor(origin + device); };
        // The marker's corners to the device pixel: inside yellow, just outside the output's colour.
        EXPECT_EQ(at(marker.topLeft()), QColor(255, 255, 0)) << "output " << i;
        EXPECT_EQ(at(marker.bottomRight()), QColor(255, 255, 0)) << "output " << i;
        EXPECT_EQ(at(marker.topLeft() - QPoint(1, 1)), Board::colour(i)) << "output " << i;
        EXPECT_EQ(at(marker.bottomRight() + QPoint(1, 1)), Board::colour(i)) << "output " << i;
        EXPECT_EQ(at(QPoint(640, 500) * scale), Board::colour(i)) << "output " << i;
    }
    EXPECT_EQ(picturesLeft(), QStringList());
}

TEST_F(WaylandRig, InjectedInputReachesTheWindowOnTheSecondOutput)
{
    Board& second = *boards_[1];
    ASSERT_EQ(second.screen()->geometry().topLeft(), QPoint(1280, 0));
    ASSERT_TRUE(inject({"move:1480,150", "down", "move:1700,300", "move:1880,400", "up"}));
    ASSERT_TRUE(waitUntil([&] { return second.releasedAt.has_value(); }));
    EXPECT_EQ(second.pressedAt, QPoint(200, 150));
    EXPECT_EQ(second.releasedAt, QPoint(600, 400));
    EXPECT_FALSE(boards_[0]->pressedAt);
    // The click made it the active window; Ctrl+Alt+T goes there.
    ASSERT_TRUE(pressKeys({29, 56, 20}));
    ASSERT_TRUE(waitUntil([&] { return second.chordOnT.has_value(); }));
    EXPECT_EQ(*second.chordOnT, Qt::ControlModifier | Qt::AltModifier);
}

TEST(WaylandRigWithoutPortal, TheScreenshotIsRefusedAtOnce)
{
    QDBusMessage introspect =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.DBus.Introspectable", "Introspect");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect, QDBus::Block, 15000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The portal runs, with only the interfaces it serves without a backend.
    const QString interfaces = reply.arguments().value(0).toString();
    EXPECT_TRUE(interfaces.contains("org.freedesktop.portal.NetworkMonitor"));
    EXPECT_FALSE(interfaces.contains("org.freedesktop.portal.Screenshot"));
    EXPECT_FALSE(interfaces.contains("org.freedesktop.portal.GlobalShortcuts"));

    const int limitMs = 10000;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(portalScreenshot(limitMs).isNull());
    EXPECT_LT(timer.elapsed(), limitMs);
    EXPECT_EQ(picturesLeft(), QStringList());
}

}  // namespace
}  // namespace zanfo::test
