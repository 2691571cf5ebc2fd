// The selection overlay on a real X server: drags and keys sent with xdotool, the frozen screen shown
// dimmed with the selection undimmed, and the area cut from the frozen picture.
#include "capture/ScreenOverlay.h"

#include "capture/CapturePermission.h"
#include "core/UiText.h"
#include "support/Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

// A frozen screen of the given geometry: a picture of distinct pixels (x in red, y in green).
FrozenScreen patternScreen(const std::string& name, QRect geometry, double ratio)
{
    // The picture is in device pixels while the geometry is not: 960 x 540 at ratio 2 gives 1920 x
    // 1080. Fractions are truncated.
    QImage picture(static_cast<int>(geometry.width() * ratio), static_cast<int>(geometry.height() * ratio),
                   QImage::Format_RGB32);
    // Red and green repeat after 256 pixels, so blue carries the number of the 256-pixel block:
    // (300, 600) becomes red 44, green 88, blue 1 + 2 * 16 = 33. No two pixels match while both
    // coordinates stay below 4096.
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = qRgb(x % 256, y % 256, (x / 256 + y / 256 * 16) % 256);
    }
    return {name, geometry, ratio, picture};
}

// The pattern stands in for a grab of the real primary screen. It takes that screen's name and
// geometry, so an area selected on it can be checked against the name Qt reports. The ratio is
// fixed at 1, which makes picture pixels and pointer coordinates the same.
FrozenScreens screenAsItIs()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return FrozenScreens({patternScreen(screen->name().toStdString(), screen->geometry(), 1.0)});
}

// Runs one overlay until it completes, with the xdotool commands given.
struct Outcome {
    // Tells a cancelled selection (completed, no area) from one whose callback never ran.
    bool completed = false;
    std::optional<Area> area;
    // Sampled inside the callback, since by the time select() returns the order of the two events
    // is lost.
    bool windowsGoneFirst = false;
};

// Opens a fresh overlay, waits until it can take input, plays the commands and returns what the
// callback received. The overlay is local, so nothing of it carries over from one case to the
// next.
Outcome select(const QStringList& commands)
{
    ScreenOverlay overlay(screenAsItIs);
    Outcome run;
    // The callback writes to locals by reference, so the wait for completion below has to run
    // while both are still in scope.
    overlay.begin([&](std::optional<Area> area) {
        run.completed = true;
        run.area = area;
        run.windowsGoneFirst = overlay.windows().empty();
    });
    // Visible only means that show() was called; exposed means the window system has it on the
    // screen. Input sent earlier could go to whatever lies beneath. The tests for an empty list
    // and a null handle come first because both are dereferenced afterwards.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto windows = overlay.windows();
        return !windows.empty() && windows.front()->isVisible() && windows.front()->windowHandle() &&
               windows.front()->windowHandle()->isExposed();
    }));
    test::settle(100);  // the keyboard grab follows the mapping
    EXPECT_TRUE(test::runTool("xdotool", commands));
    // A timeout is not reported here: completed stays false and the caller fails with the name of
    // its case.
    test::waitUntil([&] { return run.completed; }, 5000);
    return run;
}

QStringList drag(int x0, int y0, int x1, int y1)
{
    // One xdotool run plays the whole chain, with the button held from the first point to the
    // last. The stop halfway makes the pointer move in two steps: from (200, 300) to (213, 313) it
    // passes (206, 306).
    return {"mousemove",
            QString::number(x0),
            QString::number(y0),
            "mousedown",
            "1",
            "mousemove",
            QString::number((x0 + x1) / 2),
            QString::number((y0 + y1) / 2),
            "mousemove",
            QString::number(x1),
            QString::number(y1),
            "mouseup",
            "1"};
}

TEST(ScreenOverlay, SelectionRectangleAndItsMinimumSize)
{
    // The corners come in any order. Here the second one is higher, so the top is 5 and the height
    // 20 - 5 = 15; swapping the corners must give the same rectangle.
    EXPECT_EQ(selectionRect({10, 20}, {40, 5}), QRectF(10, 5, 30, 15));
    EXPECT_EQ(selectionRect({40, 5}, {10, 20}), QRectF(10, 5, 30, 15));
    // Both sides have to pass the limit on their own: 12 fails even beside 100, while 12.5 is
    // enough. The sizes are compared as fractions, not rounded first.
    struct Case {
        double w, h;
        bool selects;
    } cases[] = {{13, 13, true}, {12, 100, false}, {100, 12, false}, {12.5, 13, true}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isSelection(QRectF(0, 0, c.w, c.h)), c.selects) << c.w << " x " << c.h;
}

TEST(ScreenOverlay, DragsDeliverOrCancel)
{
    const std::string screen = QGuiApplication::primaryScreen()->name().toStdString();
    struct Case {
        const char* name;
        QStringList commands;
        // No value means that the overlay must still complete, but without an area.
        std::optional<Rect> area;
    } cases[] = {
        {"13 x 13", drag(200, 300, 213, 313), Rect{200, 300, 13, 13}},
        {"12 x 100", drag(200, 300, 212, 400), std::nullopt},
        {"100 x 12", drag(200, 300, 300, 312), std::nullopt},
        {"reverse drag", drag(500, 400, 300, 250), Rect{300, 250, 200, 150}},
        {"single click", {"mousemove", "600", "600", "click", "1"}, std::nullopt},
        {"Esc", {"key", "Escape"}, std::nullopt},
        {"Esc with a modifier", {"key", "shift+Escape"}, std::nullopt},
        {"Esc with the button held",
         {"mousemove", "100", "100", "mousedown", "1", "mousemove", "300", "300", "key", "Escape", "mouseup", "1"},
         std::nullopt},
        {"other keys, then a drag", QStringList{"key", "a", "Return", "space"} + drag(10, 10, 60, 70),
         Rect{10, 10, 50, 60}},
    };
    // The cases share one X server and its pointer, so each list that presses the button also
    // releases it, even after Escape. A button left down would spoil the next drag.
    for (const Case& c : cases) {
        const Outcome run = select(c.commands);
        ASSERT_TRUE(run.completed) << c.name;
        EXPECT_TRUE(run.windowsGoneFirst) << c.name << ": the overlay left the screen before completing";
        // Stops the test on a mismatch, because the lines below dereference both areas.
        ASSERT_EQ(run.area.has_value(), c.area.has_value()) << c.name;
        if (c.area) {
            EXPECT_EQ(run.area->rect, *c.area) << c.name;
            EXPECT_EQ(run.area->screen, screen) << c.name;
        }
    }
}

// The screen as shown now, in device pixels.
QImage shownScreen()
{
    // Window 0 stands for the whole screen. The fixed format lets two grabs be compared with ==
    // and matches the format of the pattern pictures.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

struct Probe {
    const char* name;
    QPoint at;
    bool dimmed;
};

// Reads both pictures at the same coordinates, which is only right when the original has ratio 1
// and the screen starts at the picture's corner.
void expectShown(const QImage& shown, const QImage& original, const std::vector<Probe>& probes, const char* round)
{
    for (const Probe& p : probes) {
        const QColor was(original.pixel(p.at)), is(shown.pixel(p.at));
        // Dimming lays 28 % black over the picture, leaving 72 % of each channel: 200 becomes 144.
        // The tolerance of 2 below absorbs rounding.
        const double factor = p.dimmed ? 1 - 0.28 : 1;
        EXPECT_NEAR(is.red(), was.red() * factor, 2) << round << ", " << p.name;
        EXPECT_NEAR(is.green(), was.green() * factor, 2) << round << ", " << p.name;
        EXPECT_NEAR(is.blue(), was.blue() * factor, 2) << round << ", " << p.name;
    }
}

// Two selections on one overlay: its windows are kept between them, and the second shows its own
// frozen picture, with nothing left of the first one's selection.
TEST(ScreenOverlay, ShowsTheFrozenScreenDimmedWithTheSelectionClear)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    FrozenScreens first({patternScreen(screen->name().toStdString(), screen->geometry(), 1.0)});
    // QImage shares its pixels until one copy is written to; invertPixels() detaches this one, so
    // the first round's picture stays as it was.
    QImage inverted = first.screens().front().picture;
    inverted.invertPixels();
    FrozenScreens second({{screen->name().toStdString(), screen->geometry(), 1.0, inverted}});
    int rounds = 0;
    // The function reads rounds when it is called, so setting it to 1 later is enough to hand out
    // the second picture.
    ScreenOverlay overlay([&] { return rounds == 0 ? first : second; });
    const auto open = [&] {
        bool completed = false;
        overlay.begin([&](std::optional<Area>) { completed = true; });
        EXPECT_TRUE(test::waitUntil([&] {
            const auto windows = overlay.windows();
            return !windows.empty() && windows.front()->windowHandle() && windows.front()->windowHandle()->isExposed();
        }));
        test::settle(200);
        return completed;
    };

    open();
    // Kept to compare with the window of the second round, which must be the same object.
    SelWindow* window = overlay.windows().front();
    EXPECT_EQ(window->windowTitle(), "Zanfo selection");
    // The button stays down on purpose: releasing it would end the selection and take the overlay
    // away before it can be grabbed.
    ASSERT_TRUE(test::runTool("xdotool", {"mousemove", "100", "100", "mousedown", "1", "mousemove", "300", "200"}));
    ASSERT_TRUE(test::waitUntil([&] { return overlay.windows().front()->selection().has_value(); }));
    // The selection is set before its repaint has reached the screen, hence the extra pause before
    // the grab.
    test::settle(200);
    QImage shown = shownScreen();
    // The selection spans (100, 100) to (300, 200). The point (103, 103) lies just within the
    // frame, and (900, 150) is on the selection's own rows, which must be dimmed beside it.
    expectShown(shown, first.screens().front().picture,
                {{"inside", {200, 150}, false},
                 {"inside, near a corner", {103, 103}, false},
                 {"outside", {50, 600}, true},
                 {"outside, right", {900, 150}, true}},
                "first");
    // The frame: white on the selection's edge, blue one pixel outside it.
    EXPECT_EQ(QColor(shown.pixel(100, 150)), QColor(Qt::white));
    // The selection's left edge is x = 100, so the blue line falls on x = 99. Row 150 is halfway
    // down, away from the corners.
    EXPECT_EQ(QColor(shown.pixel(99, 150)), QColor(10, 132, 255));
    ASSERT_TRUE(test::runTool("xdotool", {"mouseup", "1"}));
    EXPECT_TRUE(test::waitUntil([&] { return overlay.windows().empty(); }));
    EXPECT_TRUE(overlay.frozen() == nullptr) << "the overlay keeps the frozen screens after its selection";

    // From here on the overlay is given the inverted picture.
    rounds = 1;
    open();
    ASSERT_EQ(overlay.windows().size(), 1u);
    EXPECT_EQ(overlay.windows().front(), window) << "the window was not kept for the next selection";
    // A reused window has to forget its old selection when it opens, before any new drag.
    EXPECT_FALSE(window->selection().has_value());
    // The probes sit where leftovers would show. At (200, 150) the inverted red is 55, dimmed to
    // about 40; the first picture would give 200 clear or 144 dimmed.
    expectShown(shownScreen(), inverted,
                {{"where the first selection was", {200, 150}, true},
                 {"on the first frame", {100, 150}, true},
                 {"elsewhere", {900, 600}, true}},
                "second");
    ASSERT_TRUE(test::runTool("xdotool", {"mousemove", "400", "300", "mousedown", "1", "mousemove", "500", "400"}));
    ASSERT_TRUE(test::waitUntil([&] { return overlay.windows().front()->selection().has_value(); }));
    test::settle(200);
    expectShown(shownScreen(), inverted, {{"inside", {450, 350}, false}, {"outside", {200, 150}, true}}, "second");
    // Also lets go of the button for the tests that follow.
    ASSERT_TRUE(test::runTool("xdotool", {"mouseup", "1"}));
    EXPECT_TRUE(test::waitUntil([&] { return overlay.windows().empty(); }));
}

// The window prepared before the first selection never shows, and it is the one that first selection
// opens, showing its frozen screen.
TEST(ScreenOverlay, APreparedWindowStaysOffTheScreenAndServesTheFirstSelection)
{
    // One copy serves both as the overlay's source and as the picture expected on the screen at
    // the end.
    const FrozenScreens frozen = screenAsItIs();
    ScreenOverlay overlay([&] { return frozen; });
    test::settle(200);  // what earlier tests showed has left the screen
    const QImage before = shownScreen();
    overlay.prepare();
    test::settle(300);
    // The search goes through Qt's own list of top-level widgets, which includes hidden ones. A
    // window left over by another overlay would be counted too and fail the size check.
    std::vector<SelWindow*> prepared;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SelWindow*>(widget))
            prepared.push_back(window);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_FALSE(prepared.front()->isVisible());
    EXPECT_TRUE(shownScreen() == before) << "the prepared window was drawn on the screen";

    bool completed = false;
    overlay.begin([&](std::optional<Area>) { completed = true; });
    ASSERT_TRUE(test::waitUntil([&] {
        const auto windows = overlay.windows();
        return !windows.empty() && windows.front()->windowHandle() && windows.front()->windowHandle()->isExposed();
    }));
    EXPECT_EQ(overlay.windows().front(), prepared.front());
    test::settle(200);
    // Nothing is selected yet, so any point must be dimmed.
    expectShown(shownScreen(), frozen.screens().front().picture, {{"anywhere", {300, 200}, true}}, "prepared");
    // Ends the selection while the flag its callback refers to still exists.
    ASSERT_TRUE(test::runTool("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(test::waitUntil([&] { return completed; }));
}

TEST(ScreenOverlay, AnAreaIsCutFromItsOwnScreenAtItsRatio)
{
    // The two screens differ in vertical offset and ratio, so a crop that forgets either one, or
    // takes the wrong screen, lands on other pixels.
    const FrozenScreens screens(
        {patternScreen("LEFT", QRect(0, 56, 1280, 1024), 1.0), patternScreen("RIGHT", QRect(1280, 0, 960, 540), 2.0)});
    struct Case {
        const char* name;
        // The area is in desktop coordinates, and its screen's corner is subtracted before
        // scaling: (1290 - 1280) * 2 = 20 and 20 * 2 = 40. The width 100.7 * 2 = 201.4 becomes
        // 201.
        Area area;
        QRect pixels;  // in the screen's picture
        double scale;
    } cases[] = {
        {"left screen", {{10, 66, 100, 50}, "LEFT"}, {10, 10, 100, 50}, 1.0},
        {"right screen at ratio 2", {{1290, 20, 100, 50}, "RIGHT"}, {20, 40, 200, 100}, 2.0},
        {"fractional size is truncated", {{1290, 20, 100.7, 50.2}, "RIGHT"}, {20, 40, 201, 100}, 2.0},
    };
    for (const Case& c : cases) {
        const auto capture = screens.crop(c.area);
        ASSERT_TRUE(capture.ok()) << c.name << ": " << capture.error();
        EXPECT_EQ(capture->scale, c.scale) << c.name;
        const FrozenScreen& screen = c.area.screen == "LEFT" ? screens.screens()[0] : screens.screens()[1];
        EXPECT_EQ(capture->picture, screen.picture.copy(c.pixels)) << c.name;
    }
    // The message depends on the interface language, so either wording is accepted.
    const auto missing = screens.crop({{0, 0, 50, 50}, "HDMI-9"});
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error() == "Screen not found" || missing.error() == "Écran introuvable") << missing.error();
}

// A desktop picture such as the Screenshot portal gives: every screen's pixels side by side, each
// screen painted in its own colour with a mark at its top-left corner.
QImage desktopPicture(const std::vector<FrozenScreen>& layout, double density)
{
    // Starts as a null rectangle, which a union ignores, so the result is just the box around the
    // screens.
    QRect bounds;
    for (const FrozenScreen& screen : layout)
        bounds |= screen.geometry;
    QImage desktop((QSizeF(bounds.size()) * density).toSize(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Black also marks what belongs to no screen, such as the
    // strip under a shorter one, so a cut that reaches too far is noticed.
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    // One colour for each screen: the layout may hold two at most.
    const QColor colours[] = {Qt::red, Qt::blue};
    for (std::size_t i = 0; i < layout.size(); ++i) {
        // Moves the layout so that its top-left corner is the picture's (0, 0), even when a screen
        // has negative coordinates.
        const QRectF at = QRectF(layout[i].geometry.translated(-bounds.topLeft()));
        painter.fillRect(QRectF(at.topLeft() * density, at.size() * density), colours[i]);
        painter.fillRect(QRectF(at.topLeft() * density, QSizeF(10, 10) * density), Qt::white);
    }
    return desktop;
}

TEST(ScreenOverlay, ADesktopPictureIsCutIntoItsScreens)
{
    struct Case {
        const char* name;
        // The density is the desktop picture's pixels per unit of geometry. In the mixed case it
        // is 2 for both screens, so the screen at ratio 1 has to be scaled down.
        double firstRatio, secondRatio, density;
    } cases[] = {
        {"ratio 1", 1, 1, 1},
        {"ratio 2", 2, 2, 2},
        {"mixed ratios, picture at the larger", 1, 2, 2},
    };
    for (const Case& c : cases) {
        // The pictures are left empty: the layout only says where each screen is and at which
        // ratio its picture is wanted.
        const std::vector<FrozenScreen> layout = {{"LEFT", QRect(0, 0, 640, 360), c.firstRatio, {}},
                                                  {"RIGHT", QRect(640, 0, 400, 300), c.secondRatio, {}}};
        const FrozenScreens screens = FrozenScreens::cut(desktopPicture(layout, c.density), layout);
        ASSERT_EQ(screens.screens().size(), 2u) << c.name;
        for (std::size_t i = 0; i < 2; ++i) {
            const FrozenScreen& screen = screens.screens()[i];
            const QImage& picture = screen.picture;
            // In the mixed case LEFT covers 1280 x 720 pixels of the desktop picture but comes out
            // as 640 x 360, and RIGHT as 800 x 600.
            ASSERT_EQ(picture.size(), (QSizeF(layout[i].geometry.size()) * screen.ratio).toSize()) << c.name;
            const QRgb own = i == 0 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            EXPECT_EQ(picture.pixel(picture.width() - 2, picture.height() - 2), own) << c.name << " " << screen.name;
            EXPECT_EQ(picture.pixel(int(4 * screen.ratio), int(4 * screen.ratio)), qRgb(255, 255, 255))
                << c.name << " " << screen.name << ": its own top-left corner";
            // The mark is 10 units wide, so 4 is inside it and 12 just past it. Together they
            // catch both a shifted cut and a wrong scale.
            EXPECT_EQ(picture.pixel(int(12 * screen.ratio), int(4 * screen.ratio)), own)
                << c.name << " " << screen.name;
        }
    }
}

TEST(CapturePermission, EachKindOfSessionHasItsWayToTheScreen)
{
    // The xcb platform gives X11 or XWayland whether or not a portal is offered, and a Wayland
    // display outweighs a session type of x11. The portal only decides between the two rows on the
    // wayland platform.
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        const char* platform;
        bool portal;
        CaptureAccess access;
    } cases[] = {
        {"x11", nullptr, "xcb", false, CaptureAccess::X11},
        {nullptr, nullptr, "xcb", true, CaptureAccess::X11},
        {"wayland", nullptr, "xcb", true, CaptureAccess::XWayland},
        {"x11", "wayland-0", "xcb", true, CaptureAccess::XWayland},
        {"wayland", "wayland-0", "wayland", true, CaptureAccess::Portal},
        {"wayland", "wayland-0", "wayland", false, CaptureAccess::MissingPortal},
        {"x11", "", "offscreen", true, CaptureAccess::None},
    };
    for (const Case& c : cases) {
        // The plus turns each lambda into a plain function pointer; without it the two branches
        // would have unrelated types.
        auto offered = c.portal ? +[] { return true; } : +[] { return false; };
        EXPECT_EQ(captureAccessFor({c.sessionType, c.waylandDisplay, c.platform}, offered), c.access)
            << (c.sessionType ? c.sessionType : "(none)") << " " << (c.waylandDisplay ? c.waylandDisplay : "(none)")
            << " " << c.platform << (c.portal ? " with a portal" : "");
    }
    EXPECT_TRUE(hasCapturePermission()) << "the test's private X server";
}

TEST(CapturePermission, TheAlertTellsTheUserToChooseAnX11Session)
{
    // Copied while the alert is open, so that the checks below don't need the box to outlive the
    // call.
    QString title, text, informative;
    // Read and closed from inside the alert's own event loop, as soon as it exists.
    QTimer::singleShot(0, [&] {
        QMessageBox* alert = nullptr;
        test::waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    alert = box;
            }
            return alert != nullptr;
        });
        if (!alert)
            return;
        title = alert->windowTitle();
        text = alert->text();
        informative = alert->informativeText();
        // Ends the alert's event loop, which lets showPermissionAlert() return.
        alert->accept();
    });
    // Blocks until the alert is closed, so the timer that closes it has to be set beforehand.
    showPermissionAlert(PermissionProblem::NoCapture);
    EXPECT_EQ(title, "Zanfo");
    EXPECT_EQ(text.toStdString(), uiText("Autorisation requise", "Permission needed"));
    EXPECT_EQ(informative.toStdString(),
              uiText("La capture d’écran n’est pas disponible dans cette session. Choisis une session X11 (Xorg) "
                     "à l’écran de connexion, puis relance l’app.",
                     "Screen capture is not available in this session. Choose an X11 (Xorg) session on the login "
                     "screen, then relaunch the app."));
}

}  // namespace
}  // namespace zanfo
