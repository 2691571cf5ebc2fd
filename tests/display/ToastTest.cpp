// The status toast on a real X server with a window manager: the one-toast slot and each toast's own
// deadline, its size and place, and that it never takes the focus or the clicks meant for the window
// below it.
#include "display/Toast.h"

#include "support/Desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace zanfo {
namespace {

// Drives showToast and hideToast and checks the outcome from two sides: the Qt widget, and what
// the X server reports or displays. Both calls only post their work, so a test has to let the
// event loop run before it looks, usually through waitForToast. The slot read by currentToast is
// shared by all the tests in the process, which is why the fixture empties it after each one. Qt
// geometry is in logical pixels and X geometry in device pixels, and screenRatio converts where
// the two are compared.
qreal screenRatio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// A null toast, or one without a label, gives a null string, so callers can compare texts without
// checking the pointer first.
QString toastText(const QWidget* toast)
{
    const auto* label = toast ? toast->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
}

// Waits until the posted show has run and the toast with `text` is on the X server's screen.
QWidget* waitForToast(const QString& text)
{
    // The text tells the new toast from an older one that holds the slot until the posted show
    // runs. The slot is read again on each poll, so no pointer to a replaced toast is kept.
    const bool shown = test::waitUntil([&] {
        QWidget* toast = currentToast();
        return toast && toastText(toast) == text && test::xWindowInfo(toast->winId()).viewable;
    });
    // Null after a timeout, so callers assert on the result before they use it.
    return shown ? currentToast() : nullptr;
}

// A deadline lets go of its toast when it has run; the toast is freed once the slot has let go too.
bool waitUntilFreed(const QPointer<QWidget>& toast, int limitMs = 10000)
{
    // QPointer turns null when the widget is destroyed, where a raw pointer would dangle. The
    // default limit leaves ample room for the 1 s and 2 s deadlines waited for here.
    return test::waitUntil([&] { return toast.isNull(); }, limitMs);
}

// An ordinary window that counts the mouse presses it receives; painted white.
class PressRecorder final : public QWidget {
public:
    // Nothing resets the count, so a test compares it with the total since the window was made.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // A fixed white, whatever the desktop theme, gives the pixel checks a known colour.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Another X client that owns the compositor selection, as a running compositor does.
class FakeCompositor {
public:
    // It opens its own connection instead of using Qt's, so the X server sees a separate client.
    // The null display name means the one in DISPLAY, and the default screen's number comes back
    // in `screen`.
    FakeCompositor()
    {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t owner = xcb_generate_id(connection_);
        // A selection needs a window as its owner. This one is input-only and never mapped, so
        // nothing of it appears on screen.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, root->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // On screen 0 this gives "_NET_WM_CM_S0", the selection whose owner is taken to be that
        // screen's compositing manager.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        auto* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, name.size(), name.constData()), nullptr);
        xcb_set_selection_owner(connection_, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        roundTrip();
    }
    // Closing the connection makes the server destroy the owner window and release the selection,
    // so later tests are without this compositor again.
    ~FakeCompositor() { xcb_disconnect(connection_); }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

private:
    // A round trip, so the selection is owned before the toast asks.
    void roundTrip() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_ = nullptr;
};

class ToastTest : public ::testing::Test {
protected:
    // A toast with a 30 s duration would otherwise outlive its test and hold the slot in the next
    // one. hideToast only posts, hence the wait.
    void TearDown() override
    {
        hideToast();
        EXPECT_TRUE(test::waitUntil([] { return currentToast() == nullptr; }));
    }
};

TEST_F(ToastTest, ShowAndHideArePostedEvenFromTheMainThreadAndRunInOrder)
{
    struct Case {
        const char* name;
        bool hideFirst;
        bool toastAfter;
    } cases[] = {
        {"show then hide", false, false},
        {"hide then show", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hideFirst)
            hideToast();
        // 30 s is far longer than the test takes, so an empty slot can only come from the hide and
        // not from the deadline.
        showToast("Lecture du texte…", 30, QRectF(400, 300, 200, 100));
        if (!c.hideFirst)
            hideToast();
        EXPECT_EQ(currentToast(), nullptr) << "nothing runs before the caller's step ends";
        // Runs both posted calls in the order they were made: show then hide ends with an empty
        // slot, hide then show ends with a toast.
        test::settle();
        EXPECT_EQ(currentToast() != nullptr, c.toastAfter);
        // The next case expects an empty slot right after its calls, so this case's toast has to
        // be gone first.
        hideToast();
        ASSERT_TRUE(test::waitUntil([] { return currentToast() == nullptr; }));
    }
}

TEST_F(ToastTest, ANewToastReplacesTheOldOneWhoseDeadlineThenLeavesItAlone)
{
    showToast("first", 2.0, std::nullopt);
    const QPointer<QWidget> first = waitForToast("first");
    ASSERT_TRUE(first);

    showToast("second", 30, std::nullopt);
    QWidget* second = waitForToast("second");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.data()) << "every toast is a new window";
    // The replaced toast is hidden but not yet freed, because its deadline still holds it. That is
    // what lets its window be queried below.
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible()) << "the first toast goes as soon as the second shows";
    EXPECT_FALSE(test::xWindowInfo(first->winId()).viewable);

    // The slot check that follows means something only once the old deadline has run, and the
    // freed widget is the sign of that.
    ASSERT_TRUE(waitUntilFreed(first)) << "the first toast's deadline has run";
    EXPECT_EQ(currentToast(), second);
    EXPECT_TRUE(test::xWindowInfo(second->winId()).viewable);
}

TEST_F(ToastTest, HidingLeavesNothingForALaterDeadline)
{
    hideToast();  // with no toast on screen: nothing happens
    test::settle();
    EXPECT_EQ(currentToast(), nullptr);

    showToast("hidden early", 1.0, std::nullopt);
    const QPointer<QWidget> early = waitForToast("hidden early");
    ASSERT_TRUE(early);
    hideToast();
    ASSERT_TRUE(test::waitUntil([] { return currentToast() == nullptr; }));
    EXPECT_FALSE(test::xWindowInfo(early->winId()).viewable);

    showToast("shown after the hide", 30, std::nullopt);
    QWidget* later = waitForToast("shown after the hide");
    ASSERT_TRUE(later);
    ASSERT_TRUE(waitUntilFreed(early)) << "the hidden toast's deadline has run";
    EXPECT_EQ(currentToast(), later) << "an old deadline never takes a newer toast down";
}

TEST_F(ToastTest, AFractionalDurationIsHonoured)
{
    // Chosen to tell roundings apart: a duration cut to 1 s fails the check at 1200 ms, while one
    // rounded up to 2 s still passes the limit of 3000 ms.
    constexpr double Seconds = 1.6;
    constexpr int StillThereMs = 1200;  // past a duration cut to whole seconds
    constexpr int GoneByMs = 3000;      // generous: only a duration stretched to 3 s or more fails
    showToast("1.6 s", Seconds, std::nullopt);
    ASSERT_TRUE(waitForToast("1.6 s"));
    QElapsedTimer shown;
    // The clock starts when the toast is seen on the server, which may be a little after its
    // deadline began; 1600 - 1200 leaves 400 ms for that.
    shown.start();

    test::settle(StillThereMs);
    EXPECT_NE(currentToast(), nullptr) << "still there after " << StillThereMs << " ms";
    // Only the rest of the limit is waited for: about 1800 ms if the settle took 1200.
    EXPECT_TRUE(test::waitUntil([] { return currentToast() == nullptr; }, GoneByMs - int(shown.elapsed())))
        << "gone " << GoneByMs << " ms after it showed";
}

TEST_F(ToastTest, PlaceIsTheAnchorsCentreOrTheTopOfThePrimaryScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        // The left-edge anchor runs from 4 px outside the screen to 6 px inside, so its centre is
        // 1 px inside and a toast centred there must cross the edge.
        std::optional<QRectF> anchor;
    } cases[] = {
        {"anchor larger than the toast", QRectF(300, 200, 600, 400)},
        {"anchor smaller than the toast, at the screen's left edge", QRectF(screen.left() - 4, 500, 10, 6)},
        {"anchor at the bottom-right corner", QRectF(screen.right() - 3, screen.bottom() - 3, 8, 8)},
        {"no anchor", std::nullopt},
    };
    const qreal ratio = screenRatio();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showToast(c.name, 30, c.anchor);
        QWidget* toast = waitForToast(c.name);
        ASSERT_TRUE(toast);
        const QRect placed = toast->geometry();
        const test::XWindowInfo onServer = test::xWindowInfo(toast->winId());
        EXPECT_EQ(onServer.geometry.topLeft(), (QPointF(placed.topLeft()) * ratio).toPoint())
            << "the X server has it where it was put: nothing moved or clamped it";
        EXPECT_EQ(onServer.geometry.size(), placed.size() * ratio);

        // QRect::center works on whole pixels and would be off: for a left of 0 and a width of 100
        // it gives 49, while QRectF gives 50.
        const QPointF centre = QRectF(placed).center();
        if (c.anchor) {
            // Half a pixel is allowed because a toast sits on whole pixels: 101 px centred on 600
            // would start at 549.5, so its real centre is 599.5 or 600.5.
            EXPECT_LE(std::abs(centre.x() - c.anchor->center().x()), 0.5);
            EXPECT_LE(std::abs(centre.y() - c.anchor->center().y()), 0.5);
            // True for the two small anchors at the screen's edges, 10 and 8 px wide.
            if (c.anchor->width() < placed.width()) {
                EXPECT_FALSE(screen.contains(placed)) << "it reaches beyond the screen's edge";
            }
        } else {
            EXPECT_LE(std::abs(centre.x() - QRectF(screen).center().x()), 0.5);
            // Top plus height is used because QRect::bottom() is one less than that sum.
            EXPECT_EQ(placed.top() + placed.height(), screen.top() + 120) << "bottom edge 120 px below the top";
        }
    }
}

TEST_F(ToastTest, SizeIsTheFittedLabelWithItsMarginsAndTextIsNeverWrapped)
{
    const QString longText = QString("Une phrase assez longue pour dépasser toute largeur raisonnable. ").repeated(4);
    struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"short", "OK"},
        {"progress message", "Reading the text…"},
        {"longer than the screen is wide", longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showToast(c.text.toStdString(), 30, QRectF(600, 400, 100, 100));
        QWidget* toast = waitForToast(c.text);
        ASSERT_TRUE(toast);
        const auto* label = toast->findChild<QLabel*>();
        ASSERT_TRUE(label);

        EXPECT_EQ(label->font().pixelSize(), 13);
        EXPECT_EQ(label->font().weight(), QFont::Medium);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(label->size(), label->sizeHint()) << "fitted to its text";
        EXPECT_EQ(label->pos(), QPoint(14, 8));
        // The margins count on both sides: 14 + 14 = 28 across and 8 + 8 = 16 down.
        EXPECT_EQ(toast->size(), label->size() + QSize(28, 16));

        const QFontMetrics metrics(label->font());
        // Measured with the label's own font, so a label that was wrapped or capped at the
        // screen's width would come out narrower than this.
        EXPECT_GE(label->width(), metrics.horizontalAdvance(c.text)) << "the whole text on one line";
        EXPECT_LT(label->height(), 2 * metrics.lineSpacing()) << "a single line";
    }
}

TEST_F(ToastTest, WindowIsNamedAndLeftAloneByTheWindowManager)
{
    showToast("named", 30, std::nullopt);
    QWidget* toast = waitForToast("named");
    ASSERT_TRUE(toast);
    const test::XWindowInfo info = test::xWindowInfo(toast->winId());
    EXPECT_EQ(info.name, "Zanfo toast");
    // Override-redirect tells the window manager not to manage the window, so it neither places
    // nor decorates it.
    EXPECT_TRUE(info.overrideRedirect);
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ToastTest, NeverTakesTheFocusAndClicksReachTheWindowBelow)
{
    PressRecorder below;
    below.setWindowTitle("Below the toast");
    below.setGeometry(400, 300, 500, 300);
    below.show();
    below.activateWindow();
    // The window below must hold the focus before the toast shows, or finding it active later
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&below));

    // Anchored to the window's own rectangle, the toast is centred near (650, 450), well inside
    // it, so a click on the toast is also over the window.
    showToast("click through me", 30, QRectF(below.geometry()));
    QWidget* toast = waitForToast("click through me");
    ASSERT_TRUE(toast);
    // Gives a focus change, if the toast caused one, time to arrive before the checks.
    test::settle();
    EXPECT_EQ(QApplication::activeWindow(), &below) << "the toast does not take the focus";
    // Asks from outside Qt as well, since Qt's idea of the active window covers only this
    // application.
    EXPECT_EQ(test::toolOutput("xdotool", {"getactivewindow"}).trimmed(), QString::number(below.winId()));

    // xdotool takes device pixels, so the logical centre is scaled first.
    const QPoint centre = (QPointF(toast->geometry().center()) * screenRatio()).toPoint();
    ASSERT_TRUE(test::runTool("xdotool",
                              {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    EXPECT_TRUE(test::waitUntil([&] { return below.presses == 1; })) << "the click went through the toast";
    test::settle();
    EXPECT_EQ(QApplication::activeWindow(), &below);
    EXPECT_FALSE(toast->isActiveWindow());
}

TEST_F(ToastTest, WithoutACompositorItIsOpaqueWithRoundedCorners)
{
    PressRecorder below;  // white, so the cut corners show
    below.setGeometry(400, 300, 500, 300);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    showToast("opaque", 30, QRectF(below.geometry()));
    QWidget* toast = waitForToast("opaque");
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(toast->mask().contains(QPoint(0, 0))) << "the corner is cut";
    // Needed beside the corner check: a widget with no mask returns an empty region, which does
    // not contain the corner either.
    EXPECT_TRUE(toast->mask().contains(toast->rect().center()));

    // Above the label, between the corners: the dark background. In the corner: the white window below.
    const QRect place = toast->geometry();
    const QColor dark(46, 46, 46);
    // The label starts 8 px down, so 2 px down at mid-width is background without text.
    const QPoint edge(place.width() / 2, 2);
    // Window 0 grabs the screen itself, so the image shows what is really visible, including the
    // window behind the cut corners. It is grabbed afresh on each call and indexed in device
    // pixels.
    auto pixelAt = [&](QPoint inside) {
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                                .toImage();
        return shot.pixelColor((QPointF(inside) * shot.devicePixelRatio()).toPoint());
    };
    // Polled because a window can be viewable before its first paint has reached the screen.
    EXPECT_TRUE(test::waitUntil([&] { return pixelAt(edge) == dark; })) << pixelAt(edge).name().toStdString();
    EXPECT_EQ(pixelAt(QPoint(0, 0)), QColor(Qt::white));
}

TEST_F(ToastTest, WithACompositorItIsTranslucentWithoutAMask)
{
    // Made before the toast is asked for, and destroyed at the end of the test body, before
    // TearDown runs.
    const FakeCompositor compositor;
    showToast("translucent", 30, std::nullopt);
    QWidget* toast = waitForToast("translucent");
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(toast->mask().isEmpty()) << "the rounded corners are painted, not cut";
}

TEST_F(ToastTest, ShowsWhenAskedFromAnotherThread)
{
    std::thread worker([] { showToast("from a worker", 30, QRectF(100, 100, 300, 200)); });
    // The main thread runs no events while it waits here, so showToast has to return without
    // waiting for the toast to show, or the join would never end.
    worker.join();
    EXPECT_TRUE(waitForToast("from a worker"));
}

}  // namespace
}  // namespace zanfo
