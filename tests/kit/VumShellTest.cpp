// The kit's presentation pieces on the private desktop of with-desktop.sh: the settings shell (its
// tab bar, page area and window), the About page and panel, and the two button styles.
#include "KitSupport.h"

#include "core/AppInfo.h"
#include "core/UiText.h"
#include "engines/Engine.h"
#include "engines/OwnSettings.h"
#include "input/SettingsWindow.h"
#include "kit/VumAboutPanel.h"
#include "kit/VumBuild.h"
#include "kit/VumButton.h"
#include "kit/VumKit.h"
#include "kit/VumPalette.h"
#include "kit/VumSettingsShell.h"
#include "support/TempSettings.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace zanfo {
namespace {

using test::TempDir;

// Alt+F4 goes to the window the window manager has made active, which may lag behind what Qt reports:
// the window is activated through the window manager first.
bool closeWithAltF4(const QWidget& window)
{
    // Both steps go in one xdotool run: `--sync` holds the key back until the window is active, so
    // Alt+F4 cannot land in the window that was active before. The key press is handled later by
    // the window manager and Qt, so callers still wait for the window to disappear.
    return test::runTool("xdotool", {"windowactivate", "--sync", QString::number(window.winId()), "key", "alt+F4"});
}

// A program view that notes when the shell passes it a close.
class Page final : public QWidget {
public:
    // Compared with exactly 1 after one close of the shell, so a close passed on twice would show
    // up as well as one that is lost.
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        // An accepted close event is the page's consent; `ignore()` would be its refusal.
        event->accept();
    }
};

// A program folder whose bundle.json is `json`.
std::string folderWith(const TempDir& dir, const std::string& json)
{
    // The returned path lies inside `dir`, so `dir` has to outlive whatever reads the folder. The
    // tests declare the TempDir before the window or view, which makes it the last to be
    // destroyed.
    test::writeText(dir / "Zanfo/bundle.json", json);
    // The tab bar test expects a non-null icon pixmap, so the folder carries a real icon in the
    // hicolor layout beside the bundle file.
    test::writeText(dir / "Zanfo/share/icons/hicolor/scalable/apps/zanfo.svg", test::readText(ZANFO_ICON));
    return dir / "Zanfo";
}

// Both version values are strings on purpose: the About page test shows that JSON numbers in their
// place count as absent.
const char* const Bundle = R"({"identifier": "com.tandrel.zanfo", "displayName": "Zanfo", "name": "Zanfo",
                               "shortVersion": "5.0", "version": "5"})";

QString labelText(QWidget* root, const char* name)
{
    // `findChild` searches the whole subtree by object name, and both the tab bar and the About
    // page hold a label called "name". Callers therefore pass the narrowest root that contains the
    // one they mean.
    auto* label = root->findChild<QLabel*>(name);
    // An ASSERT needs a function returning void, so this records the failure and goes on; the
    // empty string returned for a missing label keeps the caller from dereferencing null.
    EXPECT_NE(label, nullptr) << name;
    return label ? label->text() : QString();
}

class VumShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset or empty variable skips the test: GTEST_SKIP in SetUp keeps the test body from
        // running, so no window is opened on the user's own desktop.
        if (test::env("ZANFO_TEST_DESKTOP").empty())
            GTEST_SKIP() << "needs the private desktop of tests/support/with-desktop.sh";
    }
};

TEST_F(VumShellTest, TheProgramPageIsShownAtItsSizeInAnAreaOfAtLeast460By340)
{
    // The area is the larger of the view and 460 by 340, taken separately for width and height. A
    // 300 by 200 view gets 460 by 340 and sits at x = (460 - 300) / 2 = 80; a 520 by 100 view
    // widens the area to 520 but still gets the height of 340.
    struct Case {
        const char* name;
        QSize view;
        QSize area;
        QPoint at;
    } cases[] = {
        {"the settings window's size", {460, 430}, {460, 430}, {0, 0}},
        {"a smaller view", {300, 200}, {460, 340}, {80, 0}},
        {"a wider, lower view", {520, 100}, {520, 340}, {0, 0}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The page is handed over as a raw pointer: it becomes a descendant of the returned
        // window, and deleting the window deletes it too. The test must not delete it itself.
        auto* page = new Page;
        // The two callbacks are the About page's actions, here doing nothing: the first is run for
        // an update check, the second is given a URL to open.
        std::unique_ptr<QWidget> window(
            installSettingsShell(page, c.view, folderWith(dir, Bundle), {[] {}, [](const QUrl&) { return true; }}));
        window->show();
        // Sizes and positions are read after the window is exposed, when the layout has been
        // applied; `isVisible` on the page also needs its window shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get())) << c.name;
        auto* shell = window->findChild<VumSettingsShell*>();
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->pageArea()->size(), c.area) << c.name;
        EXPECT_EQ(page->size(), c.view) << c.name;
        // `mapTo` requires the area to be an ancestor of the page, so this also relies on the page
        // being placed inside it.
        EXPECT_EQ(page->mapTo(shell->pageArea(), QPoint(0, 0)), c.at) << c.name << ": centred across, at the top";
        EXPECT_TRUE(page->isVisible()) << c.name;
        EXPECT_EQ(window->width(), c.area.width()) << c.name;
        const QWidget* bar = shell->findChild<QWidget*>("tabBar");
        const QWidget* rule = shell->findChild<QWidget*>("rule");
        EXPECT_EQ(rule->height(), 1) << c.name;
        EXPECT_EQ(rule->y(), bar->height()) << c.name;
        // Bar, rule and page area are stacked without gaps, the rule taking one pixel. For the 460
        // by 430 view the window is therefore the bar's height + 431 high.
        EXPECT_EQ(shell->pageArea()->y(), bar->height() + 1) << c.name;
        EXPECT_EQ(window->height(), bar->height() + 1 + c.area.height()) << c.name;
        // Equal minimum and maximum sizes are how Qt expresses a fixed size.
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << c.name << ": not resizable";
    }
}

TEST_F(VumShellTest, TheTabBarHasTheIconTheNameAndOneTabPerPage)
{
    TempDir dir;
    auto* page = new Page;
    std::unique_ptr<QWidget> window(
        installSettingsShell(page, {460, 430}, folderWith(dir, Bundle), {[] {}, [](const QUrl&) { return true; }}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* shell = window->findChild<VumSettingsShell*>();
    // An ASSERT, since the lines below index pages and tabs 0 and 1.
    ASSERT_EQ(shell->pageCount(), 2);
    // `uiText` picks between the French and the English wording, so the expectation holds in
    // whichever language the test runs.
    EXPECT_EQ(shell->pageTitle(0), uiText("Réglages", "Settings"));
    EXPECT_EQ(shell->pageTitle(1), uiText("À propos", "About"));
    const QWidget* bar = shell->findChild<QWidget*>("tabBar");
    auto* icon = bar->findChild<QLabel*>("icon");
    EXPECT_EQ(icon->size(), QSize(36, 36));
    EXPECT_FALSE(icon->pixmap().isNull());
    auto* name = bar->findChild<QLabel*>("name");
    EXPECT_EQ(name->text(), "Zanfo");
    EXPECT_EQ(name->font().pixelSize(), 17);
    EXPECT_EQ(name->font().weight(), QFont::Bold);
    EXPECT_EQ(icon->x(), 20) << "20 points from the left";
    // `QRect::right()` is the last pixel inside, x + width - 1, hence the extra 1. In a bar 460
    // wide the tab ends at pixel 439, which leaves 440 to 459, 20 pixels, free.
    EXPECT_EQ(shell->tabButton(1)->geometry().right(), bar->width() - 20 - 1) << "and from the right";
    // With the icon at x = 20 and 36 wide, `right()` is 55, so a gap of 12 puts the name at 55 + 1
    // + 12 = 68.
    EXPECT_EQ(name->x(), icon->geometry().right() + 1 + 12);
    EXPECT_EQ(shell->tabButton(1)->x(), shell->tabButton(0)->geometry().right() + 1 + 4);
    // The icon with 14 above and below gives 64, a lower limit rather than an exact height.
    EXPECT_GE(bar->height(), 14 + 36 + 14);
    for (int i = 0; i < 2; ++i) {
        VumTabButton* tab = shell->tabButton(i);
        EXPECT_EQ(tab->text(), shell->pageTitle(i));
        EXPECT_EQ(tab->font().pixelSize(), 12);
        EXPECT_EQ(tab->font().weight(), QFont::Medium);
        const QFontMetrics metrics(tab->font());
        // Measured with the tab's own font, so the check does not depend on which font is
        // installed: the text plus 20 across and 10 down.
        EXPECT_EQ(tab->width(), metrics.horizontalAdvance(tab->text()) + 20);
        EXPECT_EQ(tab->height(), metrics.height() + 10);
    }
    EXPECT_EQ(window->palette().color(QPalette::Window), vum::background());
    EXPECT_TRUE(window->autoFillBackground());
}

TEST_F(VumShellTest, TabsChooseThePageAndATabBeyondTheLastShowsTheLast)
{
    TempDir dir;
    auto* page = new Page;
    std::unique_ptr<QWidget> window(
        installSettingsShell(page, {460, 430}, folderWith(dir, Bundle), {[] {}, [](const QUrl&) { return true; }}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* shell = window->findChild<VumSettingsShell*>();
    // `tab` is the number asked for and `selected` the page it leads to. Asking for 7 with two
    // pages leaves `tab()` at 7 while `selectedIndex()` is 1. The cases share one shell and run in
    // order, each starting from the state the one before left, so "at first" has to stay first.
    struct Case {
        const char* name;
        std::function<void()> act;
        int tab;
        int selected;
    } cases[] = {
        {"at first", [] {}, 0, 0},
        {"the About tab pressed", [&] { QTest::mouseClick(shell->tabButton(1), Qt::LeftButton); }, 1, 1},
        {"the Settings tab pressed", [&] { QTest::mouseClick(shell->tabButton(0), Qt::LeftButton); }, 0, 0},
        {"a tab beyond the last", [&] { shell->setTab(7); }, 7, 1},
        {"the last", [&] { shell->setTab(1); }, 1, 1},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(shell->tab(), c.tab) << c.name;
        EXPECT_EQ(shell->selectedIndex(), c.selected) << c.name;
        for (int i = 0; i < 2; ++i) {
            // `isVisible` is true only when the ancestors are shown as well, so this loop depends
            // on the window having been shown above.
            EXPECT_EQ(shell->pageView(i)->isVisible(), i == c.selected) << c.name << " page " << i;
            EXPECT_EQ(shell->tabButton(i)->selected(), i == c.selected) << c.name << " tab " << i;
            EXPECT_EQ(shell->tabButton(i)->titleColour(), i == c.selected ? vum::primaryText() : vum::secondaryText())
                << c.name;
        }
    }
    // The selected tab sits on the card colour; the other one on the background.
    shell->setTab(0);
    // Lets the event loop handle what the tab change queued before the picture is taken.
    QTest::qWait(50);
    const QImage shot = window->grab().toImage();
    const auto pixelAt = [&](QWidget* tab) {
        // Halfway across and two pixels below the top edge: the point is in the padding above the
        // title and far from the corners, so it meets the tab's fill and no glyph.
        const QPoint p = tab->mapTo(window.get(), QPoint(tab->width() / 2, 2));
        // The point is in logical pixels and the image in device pixels: at a ratio of 2, (30, 2)
        // is read at (60, 4).
        return shot.pixelColor(p * shot.devicePixelRatio()).rgb();
    };
    EXPECT_EQ(pixelAt(shell->tabButton(0)), vum::card().rgb());
    EXPECT_EQ(pixelAt(shell->tabButton(1)), vum::background().rgb());
}

TEST_F(VumShellTest, TheWindowIsTitledAfterTheDisplayName)
{
    // The last case has a `name` of "Other", which is not used: without a display name the shell
    // falls back to the brand name, not to the bundle's `name`.
    struct Case {
        const char* name;
        const char* json;
        const char* shown;
    } cases[] = {
        {"a display name", Bundle, "Zanfo"},
        {"another display name", R"({"displayName": "Zanfo Beta", "name": "Zanfo"})", "Zanfo Beta"},
        {"no display name: the brand name", R"({"name": "Other"})", "Zanfo"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::unique_ptr<QWidget> window(installSettingsShell(new Page, {460, 430}, folderWith(dir, c.json),
                                                             {[] {}, [](const QUrl&) { return true; }}));
        const std::string shown = c.shown;
        // The word order differs as well as the word: "Réglages Zanfo" in French, "Zanfo Settings"
        // in English.
        EXPECT_EQ(window->windowTitle().toStdString(), isFrench() ? "Réglages " + shown : shown + " Settings")
            << c.name;
        auto* shell = window->findChild<VumSettingsShell*>();
        // The title, the tab bar and the About page must agree on the name, so each label is
        // looked up in its own subtree. The window is never shown here; the texts are there once
        // the shell is installed.
        EXPECT_EQ(labelText(shell->findChild<QWidget*>("tabBar"), "name").toStdString(), shown) << c.name;
        EXPECT_EQ(labelText(shell->pageView(1), "name").toStdString(), shown) << c.name;
    }
}

TEST_F(VumShellTest, ClosingTheWindowPassesTheCloseToTheProgramPageAndOnlyHides)
{
    TempDir dir;
    auto* page = new Page;
    // Turns null if the page is deleted, so that `alive` can be checked before `page` is
    // dereferenced after the close.
    QPointer<Page> alive(page);
    std::unique_ptr<QWidget> window(
        installSettingsShell(page, {460, 430}, folderWith(dir, Bundle), {[] {}, [](const QUrl&) { return true; }}));
    window->show();
    // Waits for activation, not just exposure, because the close arrives by keyboard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // On a busy machine the window manager may not have handed the window the keyboard yet when the
    // key comes: the key is sent again while the window stays.
    constexpr int Tries = 3;
    // Each try waits up to four seconds, twelve in all; the loop ends as soon as the window is
    // hidden, so no further key is sent after that.
    constexpr int TryMs = 4000;
    bool hidden = false;
    for (int i = 0; i < Tries && !hidden; ++i) {
        ASSERT_TRUE(closeWithAltF4(*window));
        hidden = test::waitUntil([&] { return !window->isVisible(); }, TryMs);
    }
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(alive);
    EXPECT_EQ(page->closes, 1);
    window->show();
    // Showing a parent does not bring back a child that was hidden explicitly, so this also proves
    // that the close did not leave the page hidden inside the shell.
    EXPECT_TRUE(page->isVisible());
}

TEST_F(VumShellTest, TheAboutPageShowsTheProgramAndActs)
{
    // In the second case the versions are JSON numbers, not strings, and read as empty. The fixed
    // parts stay, which gives "Version  ()" with two spaces.
    struct Case {
        const char* name;
        const char* json;
        bool legal;
        const char* version;
    } cases[] = {
        {"all values", Bundle, true, "Version 5.0 (5)"},
        {"no version strings", R"({"displayName": "Zanfo", "shortVersion": 5, "version": 5})", false, "Version  ()"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string folder = folderWith(dir, c.json);
        // The Legal file is written for the first case alone; the button is present in both, and
        // the click below tells them apart.
        if (c.legal)
            test::writeText(folder + "/Legal", "terms");
        // The callbacks hold `checks` and `opened` by reference, so both are declared before the
        // view and outlive it.
        int checks = 0;
        std::vector<QUrl> opened;
        // The view is used on its own, without the shell, and with recording callbacks in place of
        // the idle ones.
        VumAboutView about(folder, {[&] { ++checks; },
                                    [&](const QUrl& url) {
                                        opened.push_back(url);
                                        return true;
                                    }});
        about.resize(460, 430);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about)) << c.name;
        EXPECT_EQ(labelText(&about, "version"), c.version) << c.name;
        EXPECT_EQ(labelText(&about, "name"), "Zanfo") << c.name;
        EXPECT_EQ(labelText(&about, "maker").toStdString(), vumMakerLine()) << c.name;
        auto* site = about.findChild<QLabel*>("site");
        // The visible link text and its target are checked separately: the host stands alone
        // between the tags, while the address has the scheme and a closing slash.
        EXPECT_TRUE(site->text().contains(QString::fromStdString(">" + vumSiteHost() + "<"))) << c.name;
        EXPECT_TRUE(site->text().contains(QString::fromStdString("href=\"https://" + vumSiteHost() + "/\""))) << c.name;
        auto* icon = about.findChild<QLabel*>("icon");
        EXPECT_EQ(icon->size(), QSize(84, 84)) << c.name;
        EXPECT_EQ(icon->y(), 28) << c.name;
        EXPECT_EQ(about.findChild<QLabel*>("name")->font().pixelSize(), 22) << c.name;
        EXPECT_EQ(about.findChild<QLabel*>("version")->palette().color(QPalette::WindowText), vum::secondaryText())
            << c.name;

        auto* updates = about.findChild<VumQuiet*>("updates");
        auto* legal = about.findChild<VumQuiet*>("legal");
        ASSERT_NE(updates, nullptr);
        ASSERT_NE(legal, nullptr);
        EXPECT_EQ(updates->text(), uiText("Rechercher les mises à jour…", "Check for Updates…")) << c.name;
        EXPECT_EQ(legal->text(), uiText("Conditions et composants", "Terms and components")) << c.name;
        // The free space between the two buttons; the 1 is there because `right()` is the last
        // pixel inside.
        EXPECT_EQ(legal->x() - updates->geometry().right() - 1, 10) << c.name;
        QTest::mouseClick(updates, Qt::LeftButton);
        EXPECT_EQ(checks, 1) << c.name;
        QTest::mouseClick(legal, Qt::LeftButton);
        if (c.legal) {
            // Comparing the whole list proves that exactly one URL was opened, and that it is a
            // local file URL for this folder's Legal file.
            EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder + "/Legal"))})
                << c.name;
        } else {
            EXPECT_TRUE(opened.empty()) << c.name << ": no Legal file, nothing opens";
        }
    }
}

TEST_F(VumShellTest, TheAboutPanelNamesTheProgramItsVersionAndTheSite)
{
    // The tray menu's About item.
    VumMenuTarget::shared().about();
    VumAboutPanel* panel = currentAboutPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_EQ(panel->windowTitle(), uiText("À propos de Zanfo", "About Zanfo"));
    EXPECT_EQ(labelText(panel, "name"), "Zanfo");
    // The test program runs from the build folder, whose bundle.json the build wrote.
    const BundleInfo info = bundleInfo();
    // Absent versions become empty text, the same rule as on the About page, so the check works
    // for whatever values the build wrote.
    EXPECT_EQ(labelText(panel, "version").toStdString(),
              "Version " + info.shortVersion.value_or("") + " (" + info.version.value_or("") + ")");
    EXPECT_TRUE(labelText(panel, "credits").contains(QString::fromStdString(vumSiteHost())));
    EXPECT_FALSE(panel->findChild<QLabel*>("icon")->pixmap().isNull());
    // The pointer comparison that follows needs the first panel still open, so the close comes
    // last.
    showAboutPanel();
    EXPECT_EQ(currentAboutPanel(), panel) << "one panel, brought to the front again";
    panel->close();
}

TEST_F(VumShellTest, TheButtonStylesDrawTheirStates)
{
    // `lookFor` takes enabled, then pressed, and gives the look without a widget. For the primary
    // style disabled wins over pressed: the opacity is 0.35 either way, not 0.35 times 0.75. A
    // disabled quiet button keeps its full fill and changes only the title colour.
    struct Case {
        const char* name;
        VumButtonLook look;
        int size;
        QFont::Weight weight;
        QMargins margins;
        QColor fill;
        double opacity;
        QColor title;
    } cases[] = {
        {"primary",
         VumPrimary::lookFor(true, false),
         14,
         QFont::DemiBold,
         {22, 11, 22, 11},
         vum::accent(),
         1.0,
         QColor(255, 255, 255)},
        {"primary pressed",
         VumPrimary::lookFor(true, true),
         14,
         QFont::DemiBold,
         {22, 11, 22, 11},
         vum::accent(),
         0.75,
         QColor(255, 255, 255)},
        {"primary disabled",
         VumPrimary::lookFor(false, false),
         14,
         QFont::DemiBold,
         {22, 11, 22, 11},
         vum::accent(),
         0.35,
         vum::withOpacity(Qt::white, 0.6)},
        {"primary disabled and pressed",
         VumPrimary::lookFor(false, true),
         14,
         QFont::DemiBold,
         {22, 11, 22, 11},
         vum::accent(),
         0.35,
         vum::withOpacity(Qt::white, 0.6)},
        {"quiet",
         VumQuiet::lookFor(true, false),
         12,
         QFont::Medium,
         {10, 6, 10, 6},
         vum::card(),
         1.0,
         vum::primaryText()},
        {"quiet pressed",
         VumQuiet::lookFor(true, true),
         12,
         QFont::Medium,
         {10, 6, 10, 6},
         vum::card(),
         0.6,
         vum::primaryText()},
        {"quiet disabled",
         VumQuiet::lookFor(false, false),
         12,
         QFont::Medium,
         {10, 6, 10, 6},
         vum::card(),
         1.0,
         vum::tertiaryText()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.look.font.pixelSize(), c.size) << c.name;
        EXPECT_EQ(c.look.font.weight(), c.weight) << c.name;
        EXPECT_EQ(c.look.margins, c.margins) << c.name;
        EXPECT_EQ(c.look.fill, c.fill) << c.name;
        // The opacity is kept apart from the fill, which stays the plain palette colour in each
        // state.
        EXPECT_DOUBLE_EQ(c.look.fillOpacity, c.opacity) << c.name;
        EXPECT_EQ(c.look.title, c.title) << c.name;
    }
    EXPECT_EQ(VumPrimary::lookFor(true, false).radius, 10);
    EXPECT_FALSE(VumPrimary::lookFor(true, false).outline);
    EXPECT_EQ(VumQuiet::lookFor(true, false).radius, 7);
    EXPECT_TRUE(VumQuiet::lookFor(true, false).outline);

    // Drawn over the background: the fill at its opacity, in the middle of the left margin.
    struct Drawn {
        // `make` is a factory because the cases need different button classes, and each button is
        // created, drawn and destroyed within its own turn of the loop.
        const char* name;
        std::function<VumButton*()> make;
        bool enabled;
        bool pressed;
        QColor fill;
        double opacity;
    } drawn[] = {
        {"primary", [] { return new VumPrimary("Go"); }, true, false, vum::accent(), 1.0},
        {"primary pressed", [] { return new VumPrimary("Go"); }, true, true, vum::accent(), 0.75},
        {"primary disabled and pressed", [] { return new VumPrimary("Go"); }, false, true, vum::accent(), 0.35},
        {"quiet pressed", [] { return new VumQuiet("Go"); }, true, true, vum::card(), 0.6},
    };
    for (const Drawn& d : drawn) {
        std::unique_ptr<VumButton> button(d.make());
        // No layout sizes the button here; at its size hint the margins have the widths the look
        // gives them.
        button->resize(button->sizeHint());
        button->setEnabled(d.enabled);
        // Disabling a QAbstractButton clears its down state, so `setDown` has to come after
        // `setEnabled` for the disabled and pressed case.
        button->setDown(d.pressed);
        QImage image(button->size(), QImage::Format_RGB32);
        image.fill(vum::background());
        // `DrawChildren` alone leaves out the default `DrawWindowBackground`, which would paint
        // the widget's own background over the one just filled in.
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // For a left margin of 22 this reads x = 11, for 10 it reads x = 5: before the title
        // starts, and at mid height, away from the rounded corners.
        const QColor seen = image.pixelColor(button->currentLook().margins.left() / 2, button->height() / 2);
        const QColor bg = vum::background();
        // Plain blending of the fill over the background: a channel of 0.8 over 0.2 at opacity
        // 0.35 gives 0.28 + 0.13 = 0.41.
        const auto expect = [&](double f, double b) { return f * d.opacity + b * (1 - d.opacity); };
        // The image stores 8 bits a channel, so 0.01, about two and a half steps of 255, absorbs
        // the rounding.
        EXPECT_NEAR(seen.redF(), expect(d.fill.redF(), bg.redF()), 0.01) << d.name;
        EXPECT_NEAR(seen.greenF(), expect(d.fill.greenF(), bg.greenF()), 0.01) << d.name;
        EXPECT_NEAR(seen.blueF(), expect(d.fill.blueF(), bg.blueF()), 0.01) << d.name;
        const QFontMetrics metrics(button->currentLook().font);
        // The hint follows from the text and the look's margins: a primary button is the text plus
        // 44 across and 22 down, in each state drawn here.
        EXPECT_EQ(button->sizeHint(), QSize(metrics.horizontalAdvance("Go") + button->currentLook().margins.left() +
                                                button->currentLook().margins.right(),
                                            metrics.height() + button->currentLook().margins.top() +
                                                button->currentLook().margins.bottom()))
            << d.name;
    }
}

// The program's settings window inside the shell: the shell's window is the one shown, and its close
// still saves what the page shows.
TEST_F(VumShellTest, TheSettingsWindowLivesInTheShell)
{
    // Declared first so that it is destroyed last, after the window and the page that use the
    // settings.
    test::TempSettings temp;
    // The engine is set before the page is built, so the page finds it chosen from the start.
    settings().setString(keys::Engine, EngineOwn);
    auto* page = new SettingsWindow;
    // The folder and the actions are left out, so the shell uses its defaults instead of a test
    // bundle.
    std::unique_ptr<QWidget> window(installSettingsShell(page, {SettingsWindow::Width, SettingsWindow::Height}));
    page->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // `window()` returns the top-level ancestor; for a page standing on its own it would be the
    // page itself.
    EXPECT_EQ(page->window(), window.get());
    EXPECT_EQ(window->windowTitle(), uiText("Réglages Zanfo", "Zanfo Settings"));
    EXPECT_EQ(page->size(), QSize(460, 430));
    QScreen* screen = window->screen();
    // Two pixels of slack cover odd widths, since `QRect::center` rounds to whole pixels.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen->availableGeometry().center().x()), 2);

    auto* model = page->findChild<QLineEdit*>("modelField");
    ASSERT_NE(model, nullptr);
    // `setText` emits neither `textEdited` nor `editingFinished`, so the value is not committed
    // the way typing and leaving the field would do it.
    model->setText("my-model");
    ASSERT_TRUE(closeWithAltF4(*window));
    // The key is handled asynchronously, so the stored model is read only after the window has
    // gone.
    ASSERT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(OwnSettings::model(), "my-model") << "closing the shell saved the page";
    // The close hid the shell without destroying it, so the page's own `showWindow` must bring
    // back both.
    page->showWindow();
    EXPECT_TRUE(test::waitUntil([&] { return window->isVisible() && page->isVisible(); }));
}

}  // namespace
}  // namespace zanfo
