// A request on screen, end to end, with the real `zanfo` program on a private X server: a known
// picture is shown by this test (another program, for zanfo), the shortcut is pressed and an area
// dragged with xdotool, and the result window must lie exactly over the area and show what
// `zanfo translate` makes of the same pixels.
#include "support/Desktop.h"
#include "support/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace zanfo {
namespace {

constexpr int RequestLimitMs = 60000;  // reading and translating a first area, models loading included

QStringList visibleWindows(const QString& name)
{
    return test::toolOutput("xdotool", {"search", "--onlyvisible", "--name", name}).split('\n', Qt::SkipEmptyParts);
}

QRect geometryOf(const QString& window)
{
    QRect g;
    for (const QString& line : test::toolOutput("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X="))
            g.moveLeft(value);
        else if (line.startsWith("Y="))
            g.moveTop(value);
        else if (line.startsWith("WIDTH="))
            g.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            g.setHeight(value);
    }
    return g;
}

// Logical (Qt) coordinates on a screen to X device pixels: a screen keeps its native origin.
QPoint toDevice(const QScreen& screen, QPointF logical)
{
    const QPoint origin = screen.geometry().topLeft();
    const double r = screen.devicePixelRatio();
    return {origin.x() + static_cast<int>(std::lround((logical.x() - origin.x()) * r)),
            origin.y() + static_cast<int>(std::lround((logical.y() - origin.y()) * r))};
}

// The sample screenshot, shown pixel for pixel by this process at a place on a screen.
class KnownPicture {
public:
    KnownPicture(QScreen& screen, QPoint offset) : picture_(ZANFO_SAMPLE_PICTURE)
    {
        const double r = screen.devicePixelRatio();
        QPixmap pixmap = QPixmap::fromImage(picture_);
        pixmap.setDevicePixelRatio(r);
        label_.setPixmap(pixmap);
        label_.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        label_.setWindowTitle("Known picture");
        label_.setContentsMargins(0, 0, 0, 0);
        const QPoint at = screen.geometry().topLeft() + offset;
        label_.setGeometry(QRect(at, (QSizeF(picture_.size()) / r).toSize()));
        label_.show();
        test::waitUntil([&] { return label_.windowHandle() && label_.windowHandle()->isExposed(); });
        test::settle(200);
        topLeft_ = label_.geometry().topLeft();
    }
    const QImage& picture() const { return picture_; }
    QPoint topLeft() const { return topLeft_; }

private:
    QImage picture_;
    QLabel label_;
    QPoint topLeft_;
};

class Program {
public:
    Program(const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : environment)
            env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ZANFO_BINARY, {});
    }
    ~Program()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

bool started(Program&)
{
    return test::waitUntil([] { return !visibleWindows("^(Zanfo Settings|Réglages Zanfo)$").isEmpty(); });
}

void closeSettingsWindow()
{
    const QStringList windows = visibleWindows("^(Zanfo Settings|Réglages Zanfo)$");
    if (windows.isEmpty())
        return;
    test::runTool("xdotool", {"windowactivate", "--sync", windows[0], "key", "alt+F4"});
    test::waitUntil([] { return visibleWindows("^(Zanfo Settings|Réglages Zanfo)$").isEmpty(); });
    test::settle(200);
}

bool overlayShown()
{
    return !visibleWindows("^Zanfo selection$").isEmpty();
}

bool dragOver(QPoint from, QPoint to)
{
    return test::runTool("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                                     "1", "mousemove", QString::number((from.x() + to.x()) / 2),
                                     QString::number((from.y() + to.y()) / 2), "mousemove", QString::number(to.x()),
                                     QString::number(to.y()), "mouseup", "1"});
}

QImage translatedFile(const QImage& cut, double scale)
{
    return test::translatedFile(ZANFO_BINARY, cut, scale, RequestLimitMs);
}

using test::differingShare;

// The screen the test works on: the last one, or the first when ZANFO_TEST_SCREEN is "first".
QScreen& screenUnderTest()
{
    const auto screens = QGuiApplication::screens();
    return qgetenv("ZANFO_TEST_SCREEN") == "first" ? *screens.front() : *screens.back();
}

// Runs once per ctest entry: ratio 1, ratio 2, on the second of two screens, and on either of two
// screens of different ratios (tests/app/CMakeLists.txt).
TEST(Request, TheResultLiesExactlyOverTheDraggedAreaAndShowsItsTranslation)
{
    QScreen& screen = screenUnderTest();
    const double r = screen.devicePixelRatio();
    KnownPicture shown(screen, {40, 60});
    Program zanfo;
    ASSERT_TRUE(started(zanfo));
    // The settings window opens at launch, possibly over the picture: it goes before the test starts,
    // so the picture the overlay freezes does not depend on how fast the picture repaints.
    closeSettingsWindow();

    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    ASSERT_TRUE(test::waitUntil(overlayShown)) << "the overlay opens on the shortcut";
    // A logical area over the top of the sample's panel, from its title to its first rows.
    const QPointF from = QPointF(shown.topLeft()) + QPointF(12, 8);
    const QPointF to = from + QPointF(280, 120);
    const QPoint a = toDevice(screen, from), b = toDevice(screen, to);
    ASSERT_TRUE(dragOver(a, b));

    QStringList results;
    ASSERT_TRUE(
        test::waitUntil([&] { return !(results = visibleWindows("^Zanfo result$")).isEmpty(); }, RequestLimitMs));
    const QRect device(a, b - QPoint(1, 1));
    EXPECT_EQ(geometryOf(results[0]), device) << "exactly over the dragged area";
    test::settle(300);

    const QPoint origin = screen.geometry().topLeft();
    const QImage onScreen =
        screen.grabWindow(0, (from.x() - origin.x()), (from.y() - origin.y()), to.x() - from.x(), to.y() - from.y())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QPoint inPicture = toDevice(screen, from) - toDevice(screen, shown.topLeft());
    const QImage cut = shown.picture().copy(QRect(inPicture, device.size())).convertToFormat(QImage::Format_RGB32);
    const QImage reference = translatedFile(cut, r);
    ASSERT_FALSE(reference.isNull());
    EXPECT_EQ(onScreen.size(), reference.size());
    // Pixel-exact with one ratio for the whole desktop; with per-screen ratios Qt places glyphs a
    // fraction of a pixel differently on screen than in the command: about 2 % of this area's pixels,
    // its title and line drawn at their source's size.
    EXPECT_LT(differingShare(onScreen, reference), 0.03);
    if (const QByteArray keep = qgetenv("ZANFO_TEST_KEEP"); !keep.isEmpty()) {
        onScreen.save(keep + "-screen.png");
        reference.save(keep + "-reference.png");
        cut.save(keep + "-cut.png");
    }
    EXPECT_GT(differingShare(cut, reference), 0.04) << "the area was repainted";

    // The shortcut while the result shows hides it and opens the overlay; Esc cancels, and the next
    // press opens the overlay again: nothing was left busy.
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    EXPECT_TRUE(test::waitUntil(overlayShown));
    EXPECT_TRUE(visibleWindows("^Zanfo result$").isEmpty());
    ASSERT_TRUE(test::runTool("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(test::waitUntil([] { return !overlayShown(); }));
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    EXPECT_TRUE(test::waitUntil(overlayShown));
    ASSERT_TRUE(test::runTool("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(test::waitUntil([] { return !overlayShown(); }));
}

// Under Wayland (its X11 server included) the screen cannot be read: the shortcut shows the alert and
// opens no overlay.
TEST(Request, AWaylandSessionGetsTheAlertAndNoOverlay)
{
    Program zanfo({"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(started(zanfo));
    closeSettingsWindow();
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    QStringList alerts;
    ASSERT_TRUE(test::waitUntil([&] { return !(alerts = visibleWindows("^Zanfo$")).isEmpty(); }));
    test::settle();
    EXPECT_FALSE(overlayShown());
    // Its texts are checked where it is made (tests/capture); here it closes with Return.
    ASSERT_TRUE(test::runTool("xdotool", {"windowactivate", "--sync", alerts[0], "key", "Return"}));
    EXPECT_TRUE(test::waitUntil([] { return visibleWindows("^Zanfo$").isEmpty(); }));
}

}  // namespace
}  // namespace zanfo
