// The tray program's delegate and menu, in this process on a private X server: the launch, the
// guards of the translate command, the menu as built, and the shortcut changed in the settings window.
#include "app/AppDelegate.h"
#include "app/DesktopStages.h"
#include "app/TrayMenu.h"
#include "capture/ScreenOverlay.h"
#include "display/Toast.h"

#include "core/Settings.h"
#include "core/UiText.h"
#include "engines/OwnSettings.h"
#include "input/HotKey.h"
#include "input/SettingsWindow.h"
#include "input/Shortcut.h"
#include "input/ShortcutRecorder.h"
#include "kit/VumAboutPanel.h"
#include "kit/VumKit.h"
#include "support/Desktop.h"
#include "support/TempSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

// An overlay that answers each begin() with the selection the test chose.
class FakeOverlay final : public SelectionOverlay {
public:
    // Answers before it returns, so a request starts or is cancelled within the call. The hook
    // runs first, which lets a test look at the screen at the moment the overlay would open. With
    // `next` empty the answer is a cancelled selection.
    void begin(std::function<void(std::optional<Area>)> done) override
    {
        ++opened;
        if (onBegin)
            onBegin();
        done(next);
    }
    int opened = 0;
    std::function<void()> onBegin;
    std::optional<Area> next;
};

// Writes into the harness's log, the same one the permission parts use, so a test can check the
// order between putting the old result away and asking for the permission. It holds a reference,
// so the log has to outlive it.
class FakeResult final : public ShownResult {
public:
    explicit FakeResult(std::vector<std::string>& log) : log_(log) {}
    void present() override { log_.push_back("present"); }
    void orderOut() override { log_.push_back("orderOut"); }
    bool isShown() const override { return true; }

private:
    std::vector<std::string>& log_;
};

// A delegate whose desktop parts record what they are asked.
struct Harness {
    // The parts capture `this`, so the harness must stay where it was built. They read its members
    // when called, which is why `permitted` can be set after the lambdas are made.
    explicit Harness(bool permission = true)
    {
        DesktopParts parts;
        auto fake = std::make_unique<FakeOverlay>();
        // Ownership moves to the parts on the next line; this plain pointer is kept so that tests
        // can choose the selection and count the openings.
        overlay = fake.get();
        parts.overlay = std::move(fake);
        // Stands in for the translation: it does no work and keeps both callbacks. The request
        // therefore goes on running until the test calls the matching entry of `ends`.
        parts.translateArea = [this](const Area& area, PresentResult present, std::function<void()> ended) {
            requests.push_back(area);
            // Sampled inside the call, since a check made after startTranslation could not tell
            // whether busy was set before or after the request began.
            busyWhenStarted = delegate->busy();
            presents.push_back(std::move(present));
            ends.push_back(std::move(ended));
        };
        parts.programWindows = programWindows;
        parts.hasCapturePermission = [this] { return permitted; };
        parts.requestCapturePermission = [this] { log.push_back("request"); };
        parts.showPermissionAlert = [this] { log.push_back("alert"); };
        permitted = permission;
        delegate = std::make_unique<AppDelegate>(std::move(parts));
    }
    // The delegate goes first, while the log, the settings and the stored callbacks it may still
    // reach exist. The settings opener is global and is set by the launch, so it is cleared to
    // keep it from outliving this delegate.
    ~Harness()
    {
        delegate.reset();
        settingsOpener() = nullptr;
    }

    test::TempSettings temp;
    FakeOverlay* overlay = nullptr;
    std::vector<Area> requests;
    // What each request was given to hand its result over and tell its end.
    std::vector<PresentResult> presents;
    std::vector<std::function<void()>> ends;
    std::vector<std::string> log;
    bool permitted = true;
    bool busyWhenStarted = false;
    std::unique_ptr<AppDelegate> delegate;
};

// A menu entry reduced to plain values, so that a whole menu can be compared with a written table
// and a mismatch prints as text.
struct Item {
    std::string title;
    bool separator = false;
    bool checked = false;
    std::string shortcut;
    std::vector<std::string> submenu;  // titles, a "✓" before the checked one
};

// Separators are kept as entries, so an index here is also the index in the menu's own action
// list. A submenu is flattened to its titles, one level deep.
std::vector<Item> itemsOf(const QMenu& menu)
{
    std::vector<Item> items;
    for (QAction* action : menu.actions()) {
        Item item{str(action->text()),
                  action->isSeparator(),
                  action->isChecked(),
                  str(action->shortcut().toString(QKeySequence::PortableText)),
                  {}};
        if (QMenu* sub = action->menu()) {
            for (QAction* choice : sub->actions())
                item.submenu.push_back((choice->isChecked() ? "✓" : "") + str(choice->text()));
        }
        items.push_back(item);
    }
    return items;
}

// Looks up a choice by the value it stores, such as "de", because its title is display text.
// `index` counts separators, and the entry there must have a submenu. Gives null when no choice
// holds the value.
QAction* submenuItem(QMenu& menu, int index, const std::string& value)
{
    for (QAction* choice : menu.actions().at(index)->menu()->actions()) {
        if (str(choice->data().toString()) == value)
            return choice;
    }
    return nullptr;
}

// In the order the submenu lists them; the comparisons below are sensitive to it. Each language is
// named in itself, so the list is the same in both interface languages.
const std::vector<std::string> Languages = {"Français",  "English",    "Español", "Deutsch", "Italiano",
                                            "Português", "Nederlands", "日本語",  "中文"};

// Works on its own copy of the list. A name that is not in the list leaves it without any mark.
std::vector<std::string> withCheck(std::vector<std::string> names, const std::string& checked)
{
    for (auto& name : names) {
        if (name == checked)
            name = "✓" + name;
    }
    return names;
}

// The suite runs once in each interface language (tests/app/CMakeLists.txt).
TEST(TrayMenu, RunsInTheExpectedInterfaceLanguage)
{
    // "1" expects French and any other non-empty value expects English; without the variable there
    // is nothing to compare with.
    const QByteArray expectFrench = qgetenv("ZANFO_EXPECT_FRENCH");
    if (expectFrench.isEmpty())
        GTEST_SKIP() << "run without a language to expect";
    EXPECT_EQ(isFrench(), expectFrench == "1");
}

TEST(TrayMenu, DefaultSettingsGiveTheMenuInTheInterfaceLanguage)
{
    Harness h;
    h.delegate->launch();
    ASSERT_NE(h.delegate->menu(), nullptr);
    EXPECT_EQ(h.delegate->trayIcon()->contextMenu(), h.delegate->menu());
    // The submenu uses this longer name, while the title of the engine entry shows the short
    // "Apertium (offline)".
    const std::string apertium = uiText("Apertium (hors ligne, gratuit)", "Apertium (offline, free)");
    // Positions matter beyond this test, as others reach entries by index: 0 translates, 1 is the
    // target, 2 the engine, and 3, 6 and 8 are separators. The translate entry carries its
    // combination inside the title, so its shortcut column is empty, unlike those of Settings and
    // Quit.
    const std::vector<Item> expected = {
        {uiText("Traduire une zone    Ctrl+Alt+T", "Translate an area    Ctrl+Alt+T"), false, false, "", {}},
        {uiText("Traduire vers : Français", "Translate to : Français"), false, false, "",
         withCheck(Languages, "Français")},
        {uiText("Moteur : Apertium (hors ligne)", "Engine : Apertium (offline)"), false, false, "", {"✓" + apertium}},
        {"", true, false, "", {}},
        {uiText("À propos de Zanfo", "About Zanfo"), false, false, "", {}},
        {uiText("Rechercher les mises à jour…", "Check for Updates…"), false, false, "", {}},
        {"", true, false, "", {}},
        {uiText("Réglages…", "Settings…"), false, false, "Ctrl+,", {}},
        {"", true, false, "", {}},
        {uiText("Quitter Zanfo", "Quit Zanfo"), false, false, "Ctrl+Q", {}},
    };
    const std::vector<Item> items = itemsOf(*h.delegate->menu());
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].title, expected[i].title) << "item " << i + 1;
        EXPECT_EQ(items[i].separator, expected[i].separator) << "item " << i + 1;
        EXPECT_EQ(items[i].shortcut, expected[i].shortcut) << "item " << i + 1;
        EXPECT_EQ(items[i].submenu, expected[i].submenu) << "item " << i + 1;
    }
    // Zero-based positions of About, Settings and Quit; the message adds 1 so that it counts as
    // the menu is read.
    for (int i : {4, 7, 9})
        EXPECT_FALSE(h.delegate->menu()->actions().at(i)->icon().isNull()) << "item " << i + 1 << " has an icon";
}

TEST(TrayMenu, ChoicesAreStoredAndTheMenuIsRebuilt)
{
    Harness h;
    h.delegate->launch();
    QMenu* before = h.delegate->menu();

    // The choice rebuilds the menu it belongs to. From here on `before` serves only as an address
    // to compare and is not followed again.
    submenuItem(*before, 1, "de")->trigger();
    EXPECT_EQ(h.temp.store().string(keys::Target), "de");
    QMenu* after = h.delegate->menu();
    EXPECT_NE(after, before);
    EXPECT_EQ(h.delegate->trayIcon()->contextMenu(), after);
    EXPECT_EQ(itemsOf(*after)[1].title, std::string(uiText("Traduire vers", "Translate to")) + " : Deutsch");
    EXPECT_EQ(itemsOf(*after)[1].submenu, withCheck(Languages, "Deutsch"));

    // A target outside the table: no check mark, the raw code in the title.
    h.temp.store().setString(keys::Target, "tlh");
    // The value was written straight to the store, without going through a menu entry, so the test
    // asks for the rebuild itself.
    h.delegate->rebuildMenu();
    EXPECT_EQ(itemsOf(*h.delegate->menu())[1].title, std::string(uiText("Traduire vers", "Translate to")) + " : tlh");
    EXPECT_EQ(itemsOf(*h.delegate->menu())[1].submenu, Languages);
}

TEST(TrayMenu, TheOwnEngineShowsItsProviderAndTheOfflineItemSwitchesBack)
{
    Harness h;
    // Stored before the launch, so that the first menu and the settings window are already built
    // from these values.
    h.temp.store().setString(keys::Engine, "own");
    h.temp.store().setString(keys::OwnProvider, "openai");
    h.delegate->launch();
    const auto engine = itemsOf(*h.delegate->menu())[2];
    EXPECT_EQ(engine.title, std::string(uiText("Moteur", "Engine")) + " : OpenAI");
    EXPECT_EQ(engine.submenu.size(), 1u);
    // rfind with position 0 looks only at the start of the title, where itemsOf puts the mark;
    // npos therefore means unmarked.
    EXPECT_EQ(engine.submenu[0].rfind("✓", 0), std::string::npos) << "no engine item is checked";
    auto* enginePopup = h.delegate->settingsWindow().findChild<QComboBox*>("enginePopup");
    ASSERT_NE(enginePopup, nullptr);
    EXPECT_EQ(enginePopup->currentIndex(), 1);

    // "apple" is the stored value behind the entry that reads Apertium; the setting and the title
    // differ.
    submenuItem(*h.delegate->menu(), 2, "apple")->trigger();
    EXPECT_EQ(h.temp.store().string(keys::Engine), "apple");
    EXPECT_EQ(itemsOf(*h.delegate->menu())[2].title,
              uiText("Moteur : Apertium (hors ligne)", "Engine : Apertium (offline)"));
    // Reads the same combo box object as before the switch, so this also needs the reload to
    // update the window's controls in place.
    EXPECT_EQ(enginePopup->currentIndex(), 0) << "the settings window was reloaded";
}

TEST(TrayMenu, WithoutASettingsOpenerThereIsNoSettingsItem)
{
    test::TempSettings temp;
    // The opener is global, so it is emptied here instead of relying on what ran before. The menu
    // is then built directly, with no delegate whose launch would set it again.
    settingsOpener() = nullptr;
    const auto menu = buildTrayMenu({}, Shortcut::load().displayText());
    std::vector<std::string> titles;
    for (const Item& item : itemsOf(*menu))
        titles.push_back(item.separator ? "---" : item.title);
    // Eight entries instead of ten: the separator that goes with the Settings item is left out
    // too, so that no two separators meet.
    const std::vector<std::string> expected = {
        translateItemTitle(),
        targetItemTitle(),
        engineItemTitle(),
        "---",
        uiText("À propos de Zanfo", "About Zanfo"),
        uiText("Rechercher les mises à jour…", "Check for Updates…"),
        "---",
        uiText("Quitter Zanfo", "Quit Zanfo"),
    };
    EXPECT_EQ(titles, expected);
}

TEST(AppDelegate, LaunchAsksForThePermissionWithoutAnAlertAndOpensTheSettingsWindow)
{
    Harness h(/*permission=*/false);
    h.delegate->launch();
    // The launch only makes the request. The alert belongs to the translate command, whose "no
    // permission" case below logs both.
    EXPECT_EQ(h.log, std::vector<std::string>{"request"});
    EXPECT_TRUE(test::waitUntil([&] { return h.delegate->settingsWindow().isVisible(); }));
    ASSERT_NE(h.delegate->hotKey(), nullptr);
    EXPECT_EQ(h.delegate->hotKey()->registration(), Registration::Live);
    EXPECT_EQ(h.delegate->trayIcon()->toolTip(), "Zanfo");
    EXPECT_FALSE(h.delegate->trayIcon()->icon().isNull());
    // The settings opener of the kit's Settings item shows the same window.
    h.delegate->settingsWindow().hide();
    ASSERT_TRUE(settingsOpener());
    settingsOpener()();
    EXPECT_TRUE(h.delegate->settingsWindow().isVisible());
}

TEST(AppDelegate, TheTranslateCommandKeepsItsGuardsInOrder)
{
    // The rows pin down the order of the guards. A running request stops the command before
    // anything is touched, so the old result stays. Next the old result is put away, and only then
    // is the permission checked: the last row logs "orderOut", "onClose", "request", "alert" and
    // opens no overlay. With the permission the overlay opens, and a selection starts a request
    // that leaves the delegate busy.
    struct Case {
        const char* name;
        bool permission;
        bool busy;
        bool withResult;
        bool selects;
        std::vector<std::string> log;  // what the parts and the old result were asked, in order
        int overlays;
        bool busyAfter;
        int requests;
    } cases[] = {
        {"idle, a selection", true, false, false, true, {}, 1, true, 1},
        {"idle, cancelled", true, false, false, false, {}, 1, false, 0},
        {"a request runs", true, true, true, true, {}, 0, true, 0},
        {"a result shows", true, false, true, true, {"orderOut", "onClose"}, 1, true, 1},
        {"no permission", false, false, true, true, {"orderOut", "onClose", "request", "alert"}, 0, false, 0},
    };
    for (const Case& c : cases) {
        // Not launched on purpose: a launch without the permission logs a "request" of its own,
        // which would mix with the entries expected from the command.
        Harness h(c.permission);
        if (c.busy) {
            // A request that has not ended.
            h.overlay->next = Area{{0, 0, 50, 50}, "HDMI-1"};
            // Busy is reached the real way, through a first request whose end callback is never
            // called.
            h.delegate->startTranslation();
            ASSERT_TRUE(test::waitUntil([&] { return h.requests.size() == 1; })) << c.name;
            // Clears the traces of that first request, so that the row's counts cover only the
            // command under test.
            h.overlay->opened = 0;
            h.requests.clear();
        }
        // Differs from the area of the first request, so the rectangle checked below can only come
        // from this command.
        h.overlay->next = c.selects ? std::optional<Area>(Area{{10, 20, 300, 40}, "HDMI-1"}) : std::nullopt;
        if (c.withResult) {
            auto result = std::make_unique<FakeResult>(h.log);
            // Logged next to the result's own orderOut, which shows that the window leaves the
            // screen before its owner is told.
            result->onClose = [&h] { h.log.push_back("onClose"); };
            h.delegate->setResult(std::move(result));
        }
        h.delegate->startTranslation();
        // A result taken off the screen leaves the windows below it a moment to repaint.
        test::waitUntil([&] { return h.overlay->opened == c.overlays; }, 2000);
        EXPECT_EQ(h.log, c.log) << c.name;
        EXPECT_EQ(h.overlay->opened, c.overlays) << c.name;
        EXPECT_EQ(h.delegate->busy(), c.busyAfter) << c.name;
        // Stops the test on a wrong count, since requests[0] is read below.
        ASSERT_EQ(h.requests.size(), static_cast<size_t>(c.requests)) << c.name;
        if (c.requests) {
            EXPECT_TRUE(h.busyWhenStarted) << c.name << ": busy is set before the request starts";
            EXPECT_EQ(h.requests[0].rect, (Rect{10, 20, 300, 40})) << c.name;
            EXPECT_EQ(h.requests[0].screen, "HDMI-1") << c.name;
        }
        // True only for the row where a request runs: the other rows with a result have had it put
        // away.
        EXPECT_EQ(h.delegate->result() != nullptr, c.withResult && c.busy) << c.name;
    }
}

TEST(AppDelegate, TheSettingsWindowLeavesTheScreenBeforeTheOverlayOpens)
{
    Harness h;
    h.delegate->launch();
    SettingsWindow& window = h.delegate->settingsWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    // Starts as true, so the last check also fails if the hook never ran.
    bool visibleWhenOpened = true;
    h.overlay->onBegin = [&] { visibleWhenOpened = window.isVisible(); };
    h.delegate->startTranslation();
    // Checked without waiting: the window is hidden within the call, while the overlay opens later
    // from the event loop.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(h.overlay->opened, 0) << "the windows below get a moment to repaint first";
    ASSERT_TRUE(test::waitUntil([&] { return h.overlay->opened == 1; }));
    EXPECT_FALSE(visibleWhenOpened);
}

// With the desktop's own parts: the screens frozen for the selection show the windows of other
// programs over the area, but not Zanfo's toast that was on screen when the shortcut was pressed.
TEST(AppDelegate, TheFrozenScreensHoldOtherProgramsButNoToast)
{
    test::TempSettings temp;
    const QColor background(200, 60, 60);
    // A full-screen window of one known colour, so that the pixel where the toast stood has a
    // definite value once the toast is gone.
    QWidget backdrop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    backdrop.setAutoFillBackground(true);
    backdrop.setPalette(QPalette(background));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(test::waitUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); }));

    QProcess other;
    other.start(ZANFO_TEST_X_CLIENT, {"window"});
    // The first output of the client is taken as the sign that its window is up; searching earlier
    // could find nothing.
    ASSERT_TRUE(other.waitForReadyRead(10000));
    const QString otherWindow = test::toolOutput("xdotool", {"search", "--name", "^Other program$"}).trimmed();
    ASSERT_FALSE(otherWindow.isEmpty());
    const QStringList shell = test::toolOutput("xdotool", {"getwindowgeometry", "--shell", otherWindow}).split('\n');
    // The tool prints lines such as WIDTH=300; the part after the equals sign is the number. A
    // missing key gives -1.
    auto value = [&](const char* key) {
        for (const QString& line : shell) {
            if (line.startsWith(key))
                return line.section('=', 1).toInt();
        }
        return -1;
    };
    // X=100 with WIDTH=300 gives 250. The middle keeps the sampled pixel away from the window's
    // edges.
    const QPoint otherCentre(value("X=") + value("WIDTH=") / 2, value("Y=") + value("HEIGHT=") / 2);

    const QRectF toastArea(1200, 600, 300, 200);
    showToast("Reading the text…", 10, toastArea);
    ASSERT_TRUE(test::waitUntil([] { return currentToast() && currentToast()->isVisible(); }));
    test::settle(200);

    DesktopParts parts = desktopParts();
    // Taken before the parts move into the delegate, which offers no other way here to reach the
    // overlay's windows and frozen picture.
    auto* overlay = dynamic_cast<ScreenOverlay*>(parts.overlay.get());
    ASSERT_NE(overlay, nullptr);
    AppDelegate delegate(std::move(parts));
    delegate.startTranslation();
    // The overlay's windows exist only once the screens have been frozen, so the picture can be
    // read after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return !overlay->windows().empty(); }));
    EXPECT_FALSE(currentToast() && currentToast()->isVisible()) << "the toast left the screen";

    const QImage frozen = overlay->frozen()->screens().front().picture;
    // The toast's centre is (1350, 700). Screen coordinates serve directly as pixel positions,
    // which needs a first screen at the origin with one pixel per unit.
    EXPECT_EQ(QColor(frozen.pixel(toastArea.center().toPoint())), background) << "no toast in the frozen screen";
    EXPECT_EQ(QColor(frozen.pixel(otherCentre)), QColor(Qt::white)) << "the other program's window is in it";

    // Cancels through the real keyboard path; the selection must end without leaving the delegate
    // busy.
    ASSERT_TRUE(test::runTool("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(test::waitUntil([&] { return overlay->windows().empty(); }));
    EXPECT_FALSE(delegate.busy());
    // Closing its input lets the client finish, and the wait for it is bounded to five seconds.
    other.closeWriteChannel();
    other.waitForFinished(5000);
}

TEST(AppDelegate, TheMenuItemOpensTheOverlayAQuarterSecondLater)
{
    Harness h;
    h.delegate->launch();
    h.delegate->menu()->actions().at(0)->trigger();
    // trigger() runs the item's handler before it returns, so a count of 0 here shows that the
    // opening was put off.
    EXPECT_EQ(h.overlay->opened, 0) << "not while the menu is still closing";
    EXPECT_TRUE(test::waitUntil([&] { return h.overlay->opened == 1; }));
}

TEST(AppDelegate, AShortcutChangedInTheSettingsWindowTakesEffectAtOnce)
{
    Harness h;
    h.delegate->launch();
    SettingsWindow& window = h.delegate->settingsWindow();
    // The recorder below needs real key presses, which only reach it while this window has the
    // focus.
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));

    // The stored shortcut fires from the settings window too.
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    // The overlay's answer is a cancelled selection, so the delegate is free again and a later
    // press can open a second one.
    ASSERT_TRUE(test::waitUntil([&] { return h.overlay->opened == 1; }));
    // The translate command took the window off the screen; bring it back to record a new shortcut.
    window.showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));

    auto* recorder = window.findChild<ShortcutRecorder*>("recorder");
    ASSERT_NE(recorder, nullptr);
    // xdotool moves the real pointer, so the widget's own coordinates have to become screen
    // coordinates.
    const QPoint centre = recorder->mapToGlobal(recorder->rect().center());
    ASSERT_TRUE(test::runTool("xdotool",
                              {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->isRecording(); }));
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+shift+y"}));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->isRecording(); }));

    // 29 is the key code of Y on the test's keyboard; the code and the letter are stored together
    // with the modifiers.
    EXPECT_EQ(Shortcut::load(), (Shortcut{29, Shortcut::Control | Shortcut::Shift, "Y"}));
    // One live registration means that the new combination replaced the old one and was not added
    // to it.
    EXPECT_EQ(HotKey::liveCount(), 1u);
    EXPECT_EQ(itemsOf(*h.delegate->menu())[0].title,
              uiText("Traduire une zone    Ctrl+Shift+Y", "Translate an area    Ctrl+Shift+Y"));

    // The old combination goes first. The count stands at 1, so the new one alone brings it to 2;
    // had the old one fired as well, the overlay would open once more during the settling time.
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+alt+t"}));
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+shift+y"}));
    EXPECT_TRUE(test::waitUntil([&] { return h.overlay->opened == 2; }));
    test::settle();
    EXPECT_EQ(h.overlay->opened, 2) << "the old combination is inert";
}

TEST(AppDelegate, AShortcutHeldByAnotherProgramShowsTheHint)
{
    QProcess holder;
    // Takes Ctrl+Alt+T before the program does: 28 is the key code of T, and 0x4 and 0x8 are the X
    // masks for Control and Mod1, usually Alt.
    holder.start(ZANFO_TEST_X_CLIENT, {"grab", "28", QString::number(0x4 | 0x8)});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // Until the grab is granted the launch could still win the combination, and the hint would
    // never show.
    ASSERT_EQ(holder.readLine().trimmed(), "granted");

    Harness h;
    h.delegate->launch();
    EXPECT_EQ(h.delegate->hotKey()->registration(), Registration::HeldByAnother);
    auto* hint = h.delegate->settingsWindow().findChild<QLabel*>("shortcutHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(str(hint->text()),
              uiText("Ce raccourci est utilisé par une autre application", "This shortcut is used by another program"));
    // The menu still shows the shortcut.
    EXPECT_EQ(itemsOf(*h.delegate->menu())[0].title,
              uiText("Traduire une zone    Ctrl+Alt+T", "Translate an area    Ctrl+Alt+T"));

    // A free shortcut clears the hint.
    Shortcut::save({29, Shortcut::Control | Shortcut::Alt, "Y"});
    // Saving only writes the setting. This call reads it again, registers the new combination and
    // brings the hint up to date.
    h.delegate->registerHotKey();
    EXPECT_FALSE(hint->isVisible());

    holder.closeWriteChannel();
    holder.waitForFinished(5000);
}

TEST(AppDelegate, ALeftClickOnTheTrayIconOpensTheMenu)
{
    Harness h;
    h.delegate->launch();
    // The icon: the small window of this program that the tray host (a 32-pixel bar at the top) holds.
    QRect icon;
    const auto findIcon = [&] {
        // The tray icon is an X window of its own, looked up by the executable's file name as its
        // class.
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        for (const QString& window : test::toolOutput("xdotool", {"search", "--onlyvisible", "--classname", name})
                                         .split('\n', Qt::SkipEmptyParts)) {
            const QRect g = test::xWindowInfo(window.toULongLong()).geometry;
            // Keeps windows no taller than the bar that start inside it: one 22 high at y 5
            // passes, while a settings window 400 high does not.
            if (g.height() > 0 && g.height() <= 32 && g.y() < 32)
                icon = g;
        }
        // The rectangle stays empty until a window has matched, so waitUntil repeats the whole
        // search as long as the host has not taken the icon in.
        return !icon.isEmpty();
    };
    ASSERT_TRUE(test::waitUntil(findIcon)) << "the tray host holds the icon";
    const QPoint centre = icon.center();
    ASSERT_TRUE(test::runTool("xdotool",
                              {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    EXPECT_TRUE(test::waitUntil([&] { return h.delegate->menu()->isVisible(); }));
    ASSERT_TRUE(test::press("Escape"));
    // The open menu holds the mouse and keyboard, so the test sees it closed before the harness is
    // torn down.
    EXPECT_TRUE(test::waitUntil([&] { return !h.delegate->menu()->isVisible(); }));
}

// The shortcut does nothing until the request has ended, after its result window was handed over:
// a press in between would freeze the screens without the result that then opens over the overlay.
TEST(AppDelegate, TheShortcutWaitsUntilTheRequestHasEnded)
{
    Harness h;
    h.overlay->next = Area{{10, 20, 300, 40}, "HDMI-1"};
    h.delegate->startTranslation();
    ASSERT_TRUE(test::waitUntil([&] { return h.requests.size() == 1; }));
    ASSERT_TRUE(h.busyWhenStarted);

    auto result = std::make_unique<FakeResult>(h.log);
    // Kept for comparing identity only, as the ownership passes to the delegate on the next line.
    ShownResult* shown = result.get();
    h.presents[0](std::move(result));
    // Pressed between the hand-over and the end of the request. The command must be dropped whole:
    // no overlay, and the result just shown is not put away.
    h.delegate->startTranslation();
    test::settle();
    EXPECT_EQ(h.overlay->opened, 1) << "the result is handed over, but the request has not ended";
    EXPECT_EQ(h.delegate->result(), shown);
    EXPECT_TRUE(h.delegate->busy());

    // Handing over the result does not free the delegate; this callback does.
    h.ends[0]();
    EXPECT_FALSE(h.delegate->busy());
    // An "orderOut" here would mean that the refused command had touched the result.
    EXPECT_EQ(h.log, std::vector<std::string>{"present"}) << "the result stays in front";
    h.delegate->startTranslation();
    EXPECT_TRUE(test::waitUntil([&] { return h.overlay->opened == 2; }));
}

// An application-modal dialog takes the input of every other window: the shortcut brings the dialog
// to the front and opens no overlay, whose keyboard grab would then hold the desktop with no way out.
// The result's save dialog is one of them: the result it saves stays, and the save still works.
TEST(AppDelegate, TheShortcutUnderAModalDialogBringsTheDialogForward)
{
    // Both dialogs are application-modal. The second also has a result on screen, which the
    // command would normally put away first, so it shows that the dialog is checked before that
    // step.
    struct Case {
        const char* name;
        bool saveDialog;
    } cases[] = {{"an update alert", false}, {"the result's save dialog", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.delegate->launch();
        ResultWindow* result = nullptr;
        if (c.saveDialog) {
            QImage picture(300, 120, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            auto window = std::make_unique<ResultWindow>(picture, QRect(300, 300, 300, 120));
            // The delegate owns the window once it is set; the plain pointer stays usable because
            // the result is expected to remain throughout this case.
            result = window.get();
            h.delegate->setResult(std::move(window));
            ASSERT_TRUE(test::waitUntil([&] { return result->isActiveWindow(); }));
            // Returns with the dialog open instead of waiting for an answer, so the test can go on
            // and act on it.
            result->saveImage();
        } else {
            auto* box = new QMessageBox(QMessageBox::Information, "Zanfo", "New version of Zanfo");
            box->setAttribute(Qt::WA_DeleteOnClose);
            // show() does not block as exec() would, but it does not make the box modal to the
            // whole application either, so that is set here.
            box->setWindowModality(Qt::ApplicationModal);
            box->show();
        }
        // Closing may delete the dialog, as it does for the message box. The guarded pointer then
        // turns null, which the closer and the checks below rely on.
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        // Closed whatever happens: a modal dialog left open would hold the next tests' windows.
        const std::unique_ptr<QPointer<QWidget>, void (*)(QPointer<QWidget>*)> closer(&dialog,
                                                                                      [](QPointer<QWidget>* d) {
                                                                                          if (*d)
                                                                                              (*d)->close();
                                                                                      });
        ASSERT_TRUE(test::waitUntil([&] { return dialog->isActiveWindow(); }));

        // Another program's window takes the focus.
        test::OtherClient other(ZANFO_TEST_X_CLIENT, {"window"});
        ASSERT_EQ(other.answer(), "ready");
        const QString otherWindow = test::toolOutput("xdotool", {"search", "--name", "^Other program$"}).trimmed();
        // With the focus in another program, the dialog can become active again only through the
        // shortcut.
        ASSERT_TRUE(test::runTool("xdotool", {"windowactivate", "--sync", otherWindow}));
        const auto activeWindow = [] { return test::toolOutput("xdotool", {"getactivewindow"}).trimmed(); };
        ASSERT_TRUE(test::waitUntil([&] { return activeWindow() == otherWindow; }));
        ASSERT_TRUE(test::press("ctrl+alt+t"));
        // xdotool prints window ids in decimal, as QString::number does, so the two strings can be
        // compared directly.
        EXPECT_TRUE(test::waitUntil([&] { return dialog && activeWindow() == QString::number(dialog->winId()); }))
            << "brought forward";
        // Gives a late overlay the time to open before its absence is checked.
        test::settle();
        EXPECT_EQ(h.overlay->opened, 0);
        EXPECT_FALSE(h.delegate->busy());
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());

        if (c.saveDialog) {
            EXPECT_EQ(h.delegate->result(), result) << "the result being saved stays";
            auto* files = qobject_cast<QFileDialog*>(dialog.data());
            ASSERT_NE(files, nullptr);
            const QString path = files->selectedFiles().value(0);  // the name it proposes
            // Makes sure that the picture read below was written by this save, and that no
            // existing file is overwritten or removed.
            ASSERT_FALSE(QFile::exists(path));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(files)->accept();
            // The size of the picture made above, read back from disk: the save went through after
            // the shortcut had been refused.
            EXPECT_EQ(QImage(path).size(), QSize(300, 120));
            QFile::remove(path);
        } else {
            dialog->close();
        }
    }
}

// The settings window leaves the screen for the capture as if it were closed: what was typed and not
// yet confirmed is kept, and the window comes back when the request ends.
TEST(AppDelegate, WhatWasTypedInTheSettingsWindowOutlivesARequest)
{
    Harness h;
    // Selects the engine that uses the model and address fields before the window is built.
    h.temp.store().setString(keys::Engine, "own");
    h.delegate->launch();
    SettingsWindow& window = h.delegate->settingsWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
    // The order matters: clicking the address field takes the focus from the model field, while
    // the address itself is still being edited when the shortcut is pressed.
    for (const char* name : {"modelField", "urlField"}) {
        auto* field = window.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        ASSERT_TRUE(test::clickOn(field)) << name;
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); })) << name;
        // Empties the field first, so that the stored text can be compared exactly, whatever
        // default it held.
        ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+a", "BackSpace"})) << name;
        ASSERT_TRUE(test::runTool(
            "xdotool", {"type", std::string(name) == "urlField" ? "https://example.net/v1" : "typed-model"}));
    }
    // Typed keys arrive through the X server after the tool has returned. The address is typed
    // last, so once it is complete the model is too.
    ASSERT_TRUE(
        test::waitUntil([&] { return window.findChild<QLineEdit*>("urlField")->text() == "https://example.net/v1"; }));

    ASSERT_TRUE(test::press("ctrl+alt+t"));
    ASSERT_TRUE(test::waitUntil([&] { return h.overlay->opened == 1; }));
    // Nothing confirmed the entries by hand; hiding the window for the capture has to store them.
    EXPECT_EQ(OwnSettings::model(), "typed-model");
    EXPECT_EQ(OwnSettings::url(), "https://example.net/v1");
    // No selection was set, so the request ends as cancelled at once, and that alone must bring
    // the window back.
    EXPECT_TRUE(test::waitUntil([&] { return window.isVisible(); })) << "shown again once the request ended";
    EXPECT_EQ(str(window.findChild<QLineEdit*>("modelField")->text()), "typed-model");
}

// The screens are frozen without any window of Zanfo's; those that were on screen come back when the
// request ends.
TEST(AppDelegate, EveryWindowOfTheProgramLeavesTheScreenForTheCaptureAndComesBack)
{
    Harness h;
    h.delegate->launch();
    // The top-level window around the settings, which is the one that leaves the screen even if
    // the settings sit inside another widget.
    QWidget* settingsWindow = h.delegate->settingsWindow().window();
    showAboutPanel();
    // A guarded pointer, since the panel may be deleted when it closes; the checks below test it
    // before use.
    QPointer<QWidget> about = currentAboutPanel();
    ASSERT_TRUE(test::waitUntil([&] { return settingsWindow->isVisible() && about && about->isVisible(); }));
    // Both start as true, so a hook that never ran cannot pass for hidden windows.
    bool settingsShown = true;
    bool aboutShown = true;
    h.overlay->onBegin = [&] {
        settingsShown = settingsWindow->isVisible();
        aboutShown = about && about->isVisible();
    };
    h.delegate->startTranslation();
    // The selection is cancelled in the same call that samples the two windows, so their return
    // can be awaited straight away.
    ASSERT_TRUE(test::waitUntil([&] { return h.overlay->opened == 1; }));
    EXPECT_FALSE(settingsShown);
    EXPECT_FALSE(aboutShown);
    EXPECT_TRUE(test::waitUntil([&] { return settingsWindow->isVisible() && about && about->isVisible(); }));
    // The panel was opened through a global function and not by the harness, so it is closed here
    // to keep it out of the following tests.
    if (about)
        about->close();
}

}  // namespace
}  // namespace zanfo
