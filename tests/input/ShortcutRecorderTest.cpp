// The shortcut recorder on a real X server, driven with xdotool: what it records, what it refuses,
// how it is cancelled, and that it holds the keyboard only while recording.
#include "input/ShortcutRecorder.h"

#include "core/Settings.h"
#include "core/UiText.h"
#include "support/Desktop.h"
#include "support/TempSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace zanfo {
namespace {

constexpr uint32_t KeyT = 28;
constexpr uint32_t KeyY = 29;
constexpr uint32_t KeyQ = 24;
constexpr uint32_t KeyD = 40;
constexpr uint32_t KeyF5 = 71;
constexpr int X11ControlAlt = 0x4 | 0x8;  // ControlMask | Mod1Mask

// The shortcut stored before each test: distinct from the default, so a cancel shows the old text.
const Shortcut Previous{KeyY, Shortcut::Control | Shortcut::Shift, "Y"};

// xdotool names the keys of a combination joined by "+"; each of them is released once.
int keysIn(const char* combination)
{
    return static_cast<int>(QString(combination).count('+')) + 1;
}

// The key events that reach a widget, seen before the widget handles them.
class KeyLog final : public QObject {
public:
    int releases = 0;
    std::vector<uint32_t> presses;  // X11 key codes

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++releases;
        if (event->type() == QEvent::KeyPress)
            presses.push_back(static_cast<QKeyEvent*>(event)->nativeScanCode());
        return false;
    }
};

// A window holding the recorder, a text field to move the focus to, and a Ctrl+Q action such as the
// application's own.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZANFO_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the private desktop of with-desktop.sh";
        temp = std::make_unique<test::TempSettings>();
        Shortcut::save(Previous);

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        recorder = new ShortcutRecorder(window.get());
        recorder->onChange = [this](const Shortcut& shortcut) { changes.push_back(shortcut); };
        layout->addWidget(recorder);
        otherField = new QLineEdit(window.get());
        layout->addWidget(otherField);
        auto* quit = new QAction(window.get());
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        QObject::connect(quit, &QAction::triggered, [this] { ++quitTriggered; });
        window->addAction(quit);
        recorder->installEventFilter(&log);

        window->resize(400, 120);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        temp.reset();
    }

    void startRecording()
    {
        ASSERT_TRUE(test::clickOn(recorder));
        ASSERT_TRUE(test::waitUntil([&] { return recorder->isRecording(); }));
    }

    // Sends the combinations in order and waits until the recorder has seen every key go up again,
    // so all presses before have been handled.
    void send(const std::vector<const char*>& combinations)
    {
        const int expected = log.releases + [&] {
            int keys = 0;
            for (const char* c : combinations)
                keys += keysIn(c);
            return keys;
        }();
        for (const char* c : combinations)
            ASSERT_TRUE(test::press(c)) << c;
        ASSERT_TRUE(test::waitUntil([&] { return log.releases >= expected; })) << combinations.front();
    }

    QString text() const { return recorder->text(); }

    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<QWidget> window;
    ShortcutRecorder* recorder = nullptr;
    QLineEdit* otherField = nullptr;
    KeyLog log;
    std::vector<Shortcut> changes;
    int quitTriggered = 0;
};

TEST_F(ShortcutRecorderTest, ShowsTheStoredShortcutAndThePromptWhileRecording)
{
    EXPECT_EQ(recorder->shortcut, Previous);
    EXPECT_EQ(text(), "Ctrl+Shift+Y");
    EXPECT_FALSE(recorder->isRecording());
    startRecording();
    EXPECT_EQ(text().toStdString(),
              isFrench() ? "Tape le raccourci… (Échap = annuler)" : "Type the shortcut… (Esc = cancel)");
    EXPECT_EQ(ShortcutRecorder::recordingTitle(), text().toStdString());
}

TEST_F(ShortcutRecorderTest, KeyPressesWhileRecording)
{
    const std::string prompt = ShortcutRecorder::recordingTitle();
    struct Case {
        const char* name;
        std::vector<const char*> keys;     // xdotool combinations, in order
        std::optional<Shortcut> recorded;  // what onChange receives; none: it is not called
        std::string title;                 // the button's text afterwards
    } cases[] = {
        {"Ctrl+Alt+T", {"ctrl+alt+t"}, Shortcut{KeyT, 0x1800, "T"}, "Ctrl+Alt+T"},
        {"a letter alone is refused", {"t"}, {}, prompt},
        {"a modifier alone is still composing", {"Control_L"}, {}, prompt},
        {"modifiers one after the other", {"Shift_L", "Alt_L", "ctrl+F5"}, Shortcut{KeyF5, 0x1000, "F5"}, "Ctrl+F5"},
        {"Escape cancels", {"Escape"}, {}, "Ctrl+Shift+Y"},
        {"Escape with modifiers cancels", {"ctrl+alt+Escape"}, {}, "Ctrl+Shift+Y"},
        {"the window manager's Alt+Escape cancels too", {"alt+Escape"}, {}, "Ctrl+Shift+Y"},
        {"Ctrl+Shift+Space",
         {"ctrl+shift+space"},
         Shortcut{65, 0x1200, uiText("Espace", "Space")},
         uiText("Ctrl+Shift+Espace", "Ctrl+Shift+Space")},
        {"Ctrl+F5", {"ctrl+F5"}, Shortcut{KeyF5, 0x1000, "F5"}, "Ctrl+F5"},
        {"Tab is not focus navigation", {"ctrl+Tab"}, Shortcut{23, 0x1000, "Tab"}, "Ctrl+Tab"},
        {"a plain Tab is refused and keeps the focus", {"Tab"}, {}, prompt},
        {"Return",
         {"alt+Return"},
         Shortcut{36, 0x0800, uiText("Entrée", "Return")},
         uiText("Alt+Entrée", "Alt+Return")},
        {"an application shortcut is recorded, not run", {"ctrl+q"}, Shortcut{KeyQ, 0x1000, "Q"}, "Ctrl+Q"},
        {"a window manager binding is recorded, not run", {"super+d"}, Shortcut{KeyD, 0x0100, "D"}, "Super+D"},
        {"Shift counts as a modifier", {"shift+a"}, Shortcut{38, 0x0200, "A"}, "Shift+A"},
    };
    for (const Case& c : cases) {
        Shortcut::save(Previous);
        recorder->shortcut = Previous;
        recorder->updateTitle();
        changes.clear();
        startRecording();

        send(c.keys);
        if (c.recorded) {
            ASSERT_EQ(changes.size(), 1u) << c.name;
            EXPECT_EQ(changes.front(), *c.recorded) << c.name;
            EXPECT_EQ(recorder->shortcut, *c.recorded) << c.name;
        } else {
            EXPECT_TRUE(changes.empty()) << c.name;
            EXPECT_EQ(recorder->shortcut, Previous) << c.name;
        }
        EXPECT_EQ(text().toStdString(), c.title) << c.name;
        const bool recording = c.title == prompt;
        EXPECT_EQ(recorder->isRecording(), recording) << c.name;
        EXPECT_EQ(QWidget::keyboardGrabber() == recorder, recording)
            << c.name << ": the keyboard is held while recording";
        EXPECT_TRUE(recorder->hasFocus()) << c.name;
        EXPECT_EQ(quitTriggered, 0) << c.name;
        EXPECT_EQ(Shortcut::load(), Previous) << c.name << ": the recorder does not save";
        if (recorder->isRecording())
            send({"Escape"});
        ASSERT_FALSE(recorder->isRecording()) << c.name;
    }
}

TEST_F(ShortcutRecorderTest, ASecondClickCancels)
{
    startRecording();
    ASSERT_TRUE(test::clickOn(recorder));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(text(), "Ctrl+Shift+Y");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    // Idle again: keys go to the focused field as usual.
    otherField->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return otherField->hasFocus(); }));
    ASSERT_TRUE(test::press("x"));
    EXPECT_TRUE(test::waitUntil([&] { return otherField->text() == "x"; }));
    ASSERT_TRUE(test::press("ctrl+q"));
    EXPECT_TRUE(test::waitUntil([&] { return quitTriggered == 1; })) << "application shortcuts work again";
}

TEST_F(ShortcutRecorderTest, CapsLockIsNotAModifier)
{
    startRecording();
    send({"Caps_Lock", "t"});
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(changes.empty());
    send({"Caps_Lock", "Escape"});  // Caps Lock off again, then cancel
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(changes.empty());
}

TEST_F(ShortcutRecorderTest, WhileRecordingTheGlobalShortcutCannotFire)
{
    // Another program holds Ctrl+Alt+T with a passive grab on the root window, as the live global
    // shortcut does.
    test::OtherClient holder(ZANFO_TEST_X_CLIENT, {"grab", QString::number(KeyT), QString::number(X11ControlAlt)});
    ASSERT_EQ(holder.answer(), "granted");

    startRecording();
    send({"ctrl+alt+t"});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front(), (Shortcut{KeyT, 0x1800, "T"}));

    // Idle: the keyboard is free again, so the other program takes the press; a later press that
    // nobody holds shows that the first one has been dealt with. The release of the keyboard reaches
    // the X server when the event loop next waits, which it may not have done yet under a loaded run.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    test::settle(100);
    log.presses.clear();
    ASSERT_TRUE(test::press("ctrl+alt+t"));
    ASSERT_TRUE(test::press("ctrl+alt+y"));
    ASSERT_TRUE(test::waitUntil([&] { return std::ranges::count(log.presses, KeyY) == 1; }));
    EXPECT_EQ(std::ranges::count(log.presses, KeyT), 0);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ShortcutRecorderTest, HidingTheWindowEndsTheRecording)
{
    startRecording();
    window->hide();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(text(), "Ctrl+Shift+Y");
}

TEST_F(ShortcutRecorderTest, AnotherWindowTakingTheFocusEndsTheRecording)
{
    startRecording();
    test::OtherClient other(ZANFO_TEST_X_CLIENT, {"window"});
    ASSERT_EQ(other.answer(), "ready");
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(text(), "Ctrl+Shift+Y");
    EXPECT_TRUE(changes.empty());
}

TEST_F(ShortcutRecorderTest, UpdateTitleKeepsThePromptWhileRecording)
{
    startRecording();
    recorder->shortcut = {KeyF5, 0x1000, "F5"};
    recorder->updateTitle();
    EXPECT_EQ(text().toStdString(), ShortcutRecorder::recordingTitle());
    recorder->stopRecording();
    EXPECT_EQ(text(), "Ctrl+F5");
    EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace zanfo
