// The result window on a real X server with a window manager, driven with xdotool and read back with
// xwininfo, xclip and screen grabs: where it lands, what it shows, the keys and clicks that close it,
// copying, saving, and staying on every workspace above other windows.
#include "display/ResultWindow.h"

#include "core/UiText.h"
#include "support/Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zanfo {
namespace {

qreal screenRatio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// Logical (Qt) to device (X server) pixels.
QPoint toDevice(const QPoint& point)
{
    // Scales in floating point and rounds once at the end: (37, 111) at a ratio of 1.5 is (55.5,
    // 166.5) and becomes (56, 167).
    return (QPointF(point) * screenRatio()).toPoint();
}

// Scales the corner and the size apart. Scaling two corners would go wrong, because a QRect's
// right edge is left + width - 1: at ratio 2, 200 to 599 would become 400 to 1198, which is 799
// pixels wide instead of 800.
QRect toDevice(const QRect& rect)
{
    return QRect(toDevice(rect.topLeft()), rect.size() * screenRatio());
}

QString activeXWindow()
{
    // xdotool prints the id in decimal with a line break; once trimmed, it compares with
    // QString::number of a window id.
    return test::toolOutput("xdotool", {"getactivewindow"}).trimmed();
}

// A picture in which every pixel differs from its neighbours, so that any shift or scaling shows.
QImage patternPicture(const QSize& logicalSize, qreal ratio)
{
    QImage picture(logicalSize * ratio, QImage::Format_RGB32);
    // One step right adds 7 to red and one step down adds 11 to green, modulo 256: (1, 0) holds
    // (7, 0, 5) and (0, 1) holds (0, 11, 10).
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 7 % 256, y * 11 % 256, (x + 2 * y) * 5 % 256);
    }
    // Leaves the pixels alone and changes only the logical size at which Qt draws them: 320 by 240
    // pixels at ratio 2 cover 160 by 120.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// "" when both hold the same pixels (whatever their ratio or format), else what differs.
std::string pixelDifference(const QImage& seen, const QImage& expected)
{
    // Must come first: the loops take their bounds from one picture and index both, so a smaller
    // second one would be read past its end.
    if (seen.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(seen.width())
            .arg(seen.height())
            .arg(expected.width())
            .arg(expected.height())
            .toStdString();
    // Brings both to 32-bit pixels with an opaque alpha byte, so that whole pixels can be compared
    // even when one picture comes from a PNG in another format.
    const QImage a = seen.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] != lineB[x])
                return QString("first difference at (%1, %2)").arg(x).arg(y).toStdString();
        }
    }
    return {};
}

// The screen's pixels under a logical rectangle, at device resolution.
QImage screenAt(const QRect& area)
{
    // Window 0 is the whole screen, so the grab holds whatever is on top at that place, including
    // a window that covers the one under test.
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Runs an X tool while the event loop goes on: this process owns the clipboard and must answer it.
QByteArray outputWhileServing(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // start() leaves the NotRunning state at once, so the wait cannot end before the launch. A
    // tool that cannot be started returns to that state and gives empty output.
    test::waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 20000);
    return tool.readAllStandardOutput();
}

// Asks through the X server, so the tests see what another program would be given in this format;
// empty when the format is not on offer.
QByteArray clipboardAs(const char* type)
{
    return outputWhileServing("xclip", {"-selection", "clipboard", "-t", type, "-o"});
}

// The keys go to whichever window has the focus, so a test first waits until its window is active.
bool press(const QString& keys)
{
    return test::runTool("xdotool", {"key", keys});
}

// Moves the real pointer and clicks with an X button number, 1 for left and 3 for right. The point
// is in Qt's logical pixels and is converted, since xdotool works in device pixels.
bool clickAt(const QPoint& logicalGlobal, int button)
{
    const QPoint at = toDevice(logicalGlobal);
    // No --sync: it waits for the pointer to move, forever when it is there already. The server
    // handles the move before the click anyway, both coming from the one xdotool connection.
    return test::runTool(
        "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
}

// Picks the expected label with uiText, so the tests hold in French and in English.
QString ui(const char* french, const char* english)
{
    return QString::fromUtf8(uiText(french, english));
}

// Gives null when no popup is open or the popup is not a menu, so callers check the result before
// using it.
QMenu* waitForMenu()
{
    QMenu* menu = nullptr;
    test::waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return menu;
}

// Clicks the middle of the first item whose text is exactly the title; false when there is none or
// the click could not be sent. Item positions are relative to the menu, hence the mapping to the
// screen.
bool chooseItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()), 1);
    }
    return false;
}

// Sends a key press and release straight to the window through the X server, as another program
// may. Needed for Alt+Escape: the window manager grabs it, so from the keyboard it never reaches a
// window.
bool sendKeyToWindow(WId window, xcb_keycode_t key, uint16_t modifierState)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null on failure; the error has to be asked for, and the
    // connection object must be released even then.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t target = static_cast<xcb_window_t>(window);
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = key;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = target;
        event.child = XCB_WINDOW_NONE;
        // X reports modifiers as a state beside the key, so no separate press of Alt is needed.
        event.state = modifierState;
        event.same_screen = 1;
        // The server passes a sent event to the clients that chose this kind of event on the
        // window, so press and release each need their own mask.
        const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(connection, 0, target, mask, reinterpret_cast<const char*>(&event));
    }
    // The reply comes only after the server has handled the requests before it, so both events are
    // out before the connection closes. The reply is allocated with malloc and belongs to the
    // caller.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return true;
}

// Another program's window, managed by the window manager, that can hold the focus.
class OtherProgramWindow {
public:
    OtherProgramWindow()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // The server itself fills the window with this colour, so no drawing code is needed.
        const uint32_t background[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 50, 50, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, background);
        xcb_map_window(connection_, window_);
        // xcb keeps requests in a buffer; without the flush the window might not appear.
        xcb_flush(connection_);
    }
    // The server destroys a client's windows when its connection closes, so the window needs no
    // call of its own.
    ~OtherProgramWindow() { xcb_disconnect(connection_); }
    // A copy would close the same connection a second time.
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Decimal, the form xdotool accepts and prints, so it can be compared with activeXWindow().
    QString id() const { return QString::number(window_); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

// An ordinary window of this program, painted black.
class PlainWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// Common ground for the window tests: open() shows a result window and waits for the focus, the
// test acts on it, and expectClosedOnce() checks the outcome through the count that onClose keeps.
class ResultWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that stopped early may have left a dialog open; it is closed while the window it
        // belongs to still exists.
        if (auto* modal = QApplication::activeModalWidget())
            modal->close();
        window.reset();
    }

    // Opens a result window over `frame` and waits until it has the focus. The picture has the
    // screen's ratio unless the test asks for another.
    void open(const QRect& frame, qreal pictureRatio = screenRatio())
    {
        window = std::make_unique<ResultWindow>(patternPicture(frame.size(), pictureRatio), frame);
        // The callback refers to the fixture, which outlives the window because TearDown destroys
        // the window first.
        window->onClose = [this] { ++closes; };
        // A failed ASSERT leaves only open(), so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. Nothing here shows the window: constructing it
        // has to be enough.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void expectClosedOnce()
    {
        EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
        // Qt may already count the window as hidden while the server still shows it, so both are
        // asked.
        EXPECT_TRUE(test::waitUntil([&] { return !test::xWindowInfo(window->winId()).viewable; }));
        // Leaves time for a second onClose, which the exact count would then reveal.
        test::settle();
        EXPECT_EQ(closes, 1);
    }

    std::unique_ptr<ResultWindow> window;
    int closes = 0;
};

TEST_F(ResultWindowTest, LandsExactlyOnTheFrame)
{
    const QRect screen = screenRect();
    // One frame in the open, two in opposite corners of the screen, and one with odd numbers.
    // right() is the last pixel inside: on a screen 1920 wide starting at 0 it is 1919, so the
    // third frame starts at 1620 and its 300 pixels end exactly at the edge.
    const QRect frames[] = {
        {200, 150, 400, 250},
        {screen.topLeft(), QSize(300, 200)},
        {screen.right() - 299, screen.bottom() - 199, 300, 200},
        {37, 111, 123, 77},
    };
    for (const QRect& frame : frames) {
        SCOPED_TRACE(QString("frame %1,%2 %3x%4")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height())
                         .toStdString());
        ASSERT_NO_FATAL_FAILURE(open(frame));
        const QRect expected = toDevice(frame);
        EXPECT_TRUE(test::waitUntil([&] { return test::xWindowInfo(window->winId()).geometry == expected; }))
            << "the client area is exactly the frame: no decoration, no gravity offset";
        test::settle();
        EXPECT_EQ(test::xWindowInfo(window->winId()).geometry, expected) << "and the window manager leaves it there";
        // Qt's own view, in logical pixels, must agree with the device pixels the server reported.
        EXPECT_EQ(window->geometry(), frame);
        window.reset();
    }
}

TEST_F(ResultWindowTest, IsNamedFramelessAndAboveOthers)
{
    ASSERT_NO_FATAL_FAILURE(open({300, 200, 320, 240}));
    EXPECT_EQ(test::xWindowInfo(window->winId()).name, "Zanfo result");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // windowType() leaves out the hint flags checked above, so the comparison is with the bare
    // type.
    EXPECT_EQ(window->windowType(), Qt::Tool);
}

TEST_F(ResultWindowTest, ShowsThePicturePixelForPixel)
{
    const QRect frame(300, 200, 320, 240);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    // Painting can lag behind activation, so the comparison is repeated until it matches. The
    // message is worked out only on failure, from a new grab.
    EXPECT_TRUE(test::waitUntil([&] { return pixelDifference(screenAt(frame), window->picture()).empty(); }))
        << pixelDifference(screenAt(frame), window->picture());
}

TEST_F(ResultWindowTest, StaysAboveAWindowActivatedAfterItAndPresentTakesTheFocusBack)
{
    const QRect frame(300, 200, 320, 240);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    PlainWindow other;
    // Reaches 50 pixels beyond the frame on each side, (250, 150, 420, 340), so if it came out on
    // top it would hide the whole result window.
    other.setGeometry(frame.adjusted(-50, -50, 50, 50));
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    test::settle();
    // Compared once, after settling: a repeated check could pass on a moment before the other
    // window was raised.
    EXPECT_EQ(pixelDifference(screenAt(frame), window->picture()), "");

    window->present();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The window manager must agree too, as Qt's own view alone would not prove where the keys go.
    EXPECT_TRUE(test::waitUntil([&] { return activeXWindow() == QString::number(window->winId()); }));
}

TEST_F(ResultWindowTest, TakesTheFocusFromAnotherProgram)
{
    const OtherProgramWindow other;
    ASSERT_TRUE(test::waitUntil([&] {
        // Asked again on each try, because the window manager may not have taken charge of the new
        // window yet.
        test::runTool("xdotool", {"windowactivate", other.id()});
        return activeXWindow() == other.id();
    }));
    ASSERT_NO_FATAL_FAILURE(open({300, 200, 320, 240}));
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    EXPECT_TRUE(test::waitUntil([&] { return activeXWindow() == QString::number(window->winId()); }));

    ASSERT_TRUE(press("Escape")) << "the first key already reaches it";
    expectClosedOnce();
}

TEST_F(ResultWindowTest, EscapeClosesWhateverModifiersAreHeld)
{
    // A raw key event carries a keycode, not a name such as xdotool accepts.
    constexpr xcb_keycode_t EscapeKey = 9;
    struct Case {
        const char* keys;
        // Alt+Escape is the window manager's; it is sent to the window with this modifier state instead.
        uint16_t sentWithState;
    } cases[] = {
        {"Escape", 0},
        {"ctrl+Escape", 0},
        {"shift+Escape", 0},
        {"alt+Escape", XCB_MOD_MASK_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // expectClosedOnce() wants a count of exactly 1, so each case starts from zero.
        closes = 0;
        ASSERT_NO_FATAL_FAILURE(open({300, 200, 320, 240}));
        if (c.sentWithState)
            ASSERT_TRUE(sendKeyToWindow(window->winId(), EscapeKey, c.sentWithState));
        else
            ASSERT_TRUE(press(c.keys));
        expectClosedOnce();
        window.reset();
    }
}

TEST_F(ResultWindowTest, LeftClickClosesAndTheWindowCanBePresentedAgain)
{
    const QRect frame(300, 200, 320, 240);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    ASSERT_TRUE(clickAt(frame.center(), 1));
    expectClosedOnce();

    // Closing only hides the window: the same object must come back, and on the same frame.
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(test::waitUntil([&] { return test::xWindowInfo(window->winId()).geometry == toDevice(frame); }));
    window->orderOut();
    EXPECT_TRUE(test::waitUntil([&] { return !test::xWindowInfo(window->winId()).viewable; }));
    test::settle();
    // Still the 1 from the click above.
    EXPECT_EQ(closes, 1) << "orderOut is not a close gesture";
}

TEST_F(ResultWindowTest, ContextMenuIsBuiltAfreshAndItsCloseItemCloses)
{
    const QRect frame(300, 200, 320, 240);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    ASSERT_TRUE(clickAt(frame.center(), 3));
    // A QPointer turns null when the menu is deleted, which is how the test sees below that it is
    // gone.
    const QPointer<QMenu> first = waitForMenu();
    ASSERT_TRUE(first);

    // The empty string marks the separator, matching how the titles are collected below.
    const QStringList expected = {ui("Copier l’image (Ctrl+C)", "Copy Image (Ctrl+C)"),
                                  ui("Enregistrer en PNG…", "Save as PNG…"), "", ui("Fermer (Échap)", "Close (Esc)")};
    QStringList titles;
    for (const QAction* action : first->actions()) {
        titles << (action->isSeparator() ? "" : action->text());
        // The keys named in the titles are only text; the actions carry no shortcut of their own.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_EQ(titles, expected);

    ASSERT_TRUE(press("Escape"));  // closes the menu, not the window
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); })) << "a menu lives only while it is open";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closes, 0);

    // The first menu has been deleted by now, so this click has to produce another.
    ASSERT_TRUE(clickAt(frame.center(), 3));
    QMenu* second = waitForMenu();
    ASSERT_TRUE(second);
    ASSERT_TRUE(chooseItem(second, ui("Fermer (Échap)", "Close (Esc)")));
    expectClosedOnce();
}

// Starts each test with a known text on the clipboard, so that a copy can be told from no copy at
// all.
class ResultCopyTest : public ResultWindowTest {
protected:
    static constexpr char Marker[] = "clipboard before";

    void SetUp() override
    {
        QGuiApplication::clipboard()->setText(Marker);
        // Reads the marker back through the X server, to be sure that it is really on offer before
        // the test relies on it.
        ASSERT_EQ(clipboardAs("UTF8_STRING"), Marker);
    }
};

TEST_F(ResultCopyTest, CtrlCAndTheMenuItemCopyThePictureAtFullSize)
{
    // Twice the frame's pixels whatever the screen: the copy must keep every one of them.
    constexpr qreal PictureRatio = 2;
    const QRect frame(300, 200, 160, 120);
    struct Case {
        const char* name;
        const char* keys;  // nullptr: through the context menu
    } cases[] = {
        {"Ctrl+C", "ctrl+c"},
        {"menu item", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for every case; otherwise the picture copied by the first would let the second
        // pass without copying.
        QGuiApplication::clipboard()->setText(Marker);
        ASSERT_NO_FATAL_FAILURE(open(frame, PictureRatio));
        if (c.keys) {
            ASSERT_TRUE(press(c.keys));
        } else {
            ASSERT_TRUE(clickAt(frame.center(), 3));
            QMenu* menu = waitForMenu();
            ASSERT_TRUE(menu);
            ASSERT_TRUE(chooseItem(menu, ui("Copier l’image (Ctrl+C)", "Copy Image (Ctrl+C)")));
        }
        QImage copied;
        EXPECT_TRUE(test::waitUntil([&] {
            // Until the window has handled the key or click, the clipboard offers no PNG, the
            // image stays null and the wait goes on.
            copied = QImage::fromData(clipboardAs("image/png"), "PNG");
            return !copied.isNull();
        })) << "a PNG on the clipboard";
        // PNG loses nothing, so the 320 by 240 pixels must match exactly; a copy shrunk to the
        // frame would already differ in size.
        EXPECT_EQ(pixelDifference(copied, window->picture()), "");
        EXPECT_TRUE(window->isVisible()) << "copying leaves the window open";
        EXPECT_EQ(closes, 0);
        window.reset();
    }
}

TEST_F(ResultCopyTest, OtherKeysLeaveTheClipboardAlone)
{
    const char* keys[] = {"ctrl+shift+c", "c", "shift+c", "alt+c"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(open({300, 200, 160, 120}));
        ASSERT_TRUE(press(key));
        // There is no event to wait for when nothing should happen, so a wrong copy is given time
        // to show.
        test::settle();
        // TARGETS is the list of formats the clipboard's owner offers.
        EXPECT_FALSE(clipboardAs("TARGETS").contains("image/png"));
        EXPECT_EQ(clipboardAs("UTF8_STRING"), Marker);
        EXPECT_TRUE(window->isVisible());
        window.reset();
    }
}

// Adds the steps through the save dialog, in the order the tests use them: openSaveDialog(),
// answerReplaceWithYes() if the file exists, typeName(), and then a key to confirm or cancel.
class ResultSaveTest : public ResultWindowTest {
protected:
    // Opens the dialog through the context menu and waits until its file name field has the focus.
    QFileDialog* openSaveDialog(const QRect& frame)
    {
        if (!clickAt(frame.center(), 3))
            return nullptr;
        QMenu* menu = waitForMenu();
        if (!menu || !chooseItem(menu, ui("Enregistrer en PNG…", "Save as PNG…")))
            return nullptr;
        QFileDialog* dialog = nullptr;
        test::waitUntil([&] {
            dialog = window->findChild<QFileDialog*>();
            // All three are needed before typing: xdotool's keys go to the focus, and any typed
            // too early would land elsewhere.
            return dialog && QApplication::activeWindow() == dialog && nameField(dialog)->hasFocus();
        });
        return dialog;
    }

    // The name under which Qt's own file dialog keeps its file name field.
    static QLineEdit* nameField(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }

    static bool typeName(QFileDialog* dialog, const QString& path)
    {
        // Ctrl+A selects the proposed name so that typing replaces it. The wait makes sure that
        // the whole path has arrived before the caller presses another key.
        return press("ctrl+a") && test::runTool("xdotool", {"type", "--delay", "10", path}) &&
               test::waitUntil([&] { return nameField(dialog)->text() == path; });
    }

    // Answers the question about replacing a file as soon as it comes, from inside its own event loop.
    // The button is pressed in process: a click sent through the X server before the question is
    // mapped would be lost, and the question's own event loop would then never end.
    void answerReplaceWithYes()
    {
        // Owned by the window, so it goes away with it even if the question never comes.
        auto* watcher = new QTimer(window.get());
        QObject::connect(watcher, &QTimer::timeout, [watcher] {
            // Until the question opens, the modal widget is the file dialog; the cast then gives
            // null and the timer tries again.
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible())
                return;
            // Stopped before the click, so that no later tick answers another question.
            watcher->stop();
            question->button(QMessageBox::Yes)->click();
        });
        watcher->start(50);
    }

    // Removes itself and the files saved in it when the fixture is destroyed.
    QTemporaryDir folder;
};

TEST_F(ResultSaveTest, ConfirmingWritesThePictureAtFullSize)
{
    constexpr qreal PictureRatio = 2;  // twice the frame's pixels: the file must keep every one
    const QRect frame(300, 200, 160, 120);
    struct Case {
        const char* name;
        bool fileExists;
    } cases[] = {
        {"new file", false},
        {"existing file replaced", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is inserted as a number, giving saved-0.png and saved-1.png, so the second case
        // does not find the first one's picture.
        const QString path = folder.filePath(QString("saved-%1.png").arg(c.fileExists));
        if (c.fileExists) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // Not readable as a PNG, so the wait below cannot be satisfied by the old contents.
            old.write("not a picture");
        }
        ASSERT_NO_FATAL_FAILURE(open(frame, PictureRatio));
        QFileDialog* dialog = openSaveDialog(frame);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(nameField(dialog)->text(), "traduction.png");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"PNG (*.png)"});
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);

        // The timer must be running before Return is pressed, as the question then holds control
        // in its own event loop.
        if (c.fileExists)
            answerReplaceWithYes();
        ASSERT_TRUE(typeName(dialog, path));
        ASSERT_TRUE(press("Return"));
        QImage saved;
        EXPECT_TRUE(test::waitUntil([&] {
            saved = QImage(path, "PNG");
            return !saved.isNull();
        })) << "a PNG file at "
            << path.toStdString();
        EXPECT_EQ(pixelDifference(saved, window->picture()), "");
        EXPECT_TRUE(window->isVisible()) << "saving leaves the window open";
        window.reset();
    }
}

TEST_F(ResultSaveTest, CancellingWritesNothing)
{
    const QRect frame(300, 200, 160, 120);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    // Cancelling may delete the dialog or merely hide it; the QPointer lets the wait below accept
    // either.
    const QPointer<QFileDialog> dialog = openSaveDialog(frame);
    ASSERT_TRUE(dialog);
    // Worked out while the dialog still exists: the file that would appear if cancelling saved
    // under the proposed name.
    const QString proposed = QDir(dialog->directory()).filePath("traduction.png");
    const QString typed = folder.filePath("cancelled.png");
    // With a complete path entered, a missing file shows that Escape cancelled, not that there was
    // no name to save under.
    ASSERT_TRUE(typeName(dialog, typed));
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    test::settle();
    EXPECT_FALSE(QFile::exists(typed));
    EXPECT_FALSE(QFile::exists(proposed));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closes, 0);
}

TEST_F(ResultWindowTest, StaysOnScreenOnEveryWorkspace)
{
    struct Case {
        const char* name;
        bool presentedAgain;
    } cases[] = {
        {"first shown", false},
        {"presented again after orderOut", true},
    };
    // Away from the screen's centre, where the window manager briefly names the new workspace.
    const QRect frame(20, 20, 200, 150);
    ASSERT_NO_FATAL_FAILURE(open(frame));
    PlainWindow normal;  // an ordinary window: the control that a workspace switch does hide
    // Starts at x = 240, while the frame ends at 219, so it does not cover the pixels compared
    // below.
    normal.setGeometry(240, 20, 200, 150);
    normal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&normal));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.presentedAgain) {
            // Hiding a window can make the window manager forget that it belongs on every
            // workspace, so showing it again is a case of its own.
            window->orderOut();
            ASSERT_TRUE(test::waitUntil([&] { return !test::xWindowInfo(window->winId()).viewable; }));
            window->present();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        // Workspaces count from 0, so this is the second one; the test needs a window manager that
        // has at least two.
        ASSERT_TRUE(test::runTool("xdotool", {"set_desktop", "1"}));
        // Without this wait, the checks below could pass on the old workspace before the switch.
        ASSERT_TRUE(test::waitUntil([&] { return !test::xWindowInfo(normal.winId()).viewable; }))
            << "the workspace switch has taken place";
        EXPECT_TRUE(test::xWindowInfo(window->winId()).viewable);
        EXPECT_TRUE(test::waitUntil([&] { return pixelDifference(screenAt(frame), window->picture()).empty(); }))
            << pixelDifference(screenAt(frame), window->picture());
        // Goes back to the first workspace, where the next case expects the ordinary window to be
        // visible.
        ASSERT_TRUE(test::runTool("xdotool", {"set_desktop", "0"}));
        ASSERT_TRUE(test::waitUntil([&] { return test::xWindowInfo(normal.winId()).viewable; }));
    }
}

}  // namespace
}  // namespace zanfo
