// The settings window on a real X server with a private Secret Service, driven with xdotool: its
// layout, what each control stores, and that keys reach the key store and never the settings file.
#include "input/SettingsWindow.h"

#include "core/AppInfo.h"
#include "core/Autostart.h"
#include "core/Languages.h"
#include "core/Settings.h"
#include "core/UiText.h"
#include "engines/Engine.h"
#include "engines/KeyStore.h"
#include "engines/OwnEngine.h"
#include "engines/OwnSettings.h"
#include "input/KeyboardLayout.h"
#include "input/ShortcutRecorder.h"
#include "support/Desktop.h"
#include "support/PrivateSession.h"
#include "support/TempSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace zanfo {
namespace {

// Waits until the widget really has the focus, since xdotool's keys go to whatever holds the focus
// when they arrive. A disabled control cannot take the focus, so for one of those this gives
// false.
bool focus(QWidget* widget)
{
    // The reason matters: a line edit selects its text when focused by Tab or a shortcut, and
    // typing would then replace it. With this reason the text and any selection stay, so typing
    // adds to the text, or replaces it after ctrl+a.
    widget->setFocus(Qt::OtherFocusReason);
    return test::waitUntil([&] { return widget->hasFocus(); });
}

// Focuses the control and sends the key combinations to it.
bool pressOn(QWidget* control, const char* keys)
{
    // No key is sent when the focus was not obtained, as it would act on some other control.
    return focus(control) && test::press(keys);
}

// Types into the field as a user would and waits until the field shows the text.
bool typeInto(QLineEdit* field, const QString& text)
{
    // "--" ends xdotool's options, so that a text such as "-edited" is typed and not read as an
    // option. The wait checks the end of the field only, because typing may add to text that is
    // already there: "mistral-small-latest" becomes "mistral-small-latest-edited".
    return focus(field) && test::runTool("xdotool", {"type", "--delay", "20", "--", text}) &&
           test::waitUntil([&] { return field->text().endsWith(text); });
}

// The key as the desktop's own tool finds it in the Secret Service; "" when there is none.
QString storedKey(const char* account)
{
    return test::toolOutput("secret-tool", {"lookup", "service", KeyService, "account", account});
}

// Reads the whole file into a string. A file that cannot be opened gives an empty string, not an
// error.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test temporary settings and counts the window's callbacks. A test first puts its
// values in the stores, then calls open(), which fills the controls from them. Values stored while
// the window is open show only after reload() or showWindow().
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keys are written to the Secret Service: only ever the private one of with-desktop.sh.
        if (!test::inPrivateSession())
            GTEST_SKIP() << test::NotInPrivateSession;
        // Must exist before store() is called, which dereferences it. A skipped test leaves it
        // null.
        temp = std::make_unique<test::TempSettings>();
    }

    void TearDown() override
    {
        // The window goes first, so that it never outlives the stores it works with.
        window.reset();
        // GoogleTest calls TearDown even when SetUp skipped the test. Without this second check a
        // skipped run would delete the keys in the user's own Secret Service.
        if (test::inPrivateSession()) {
            // Keys are not part of the temporary settings, so they would stay for the next test,
            // where a leftover Mistral key would fill a field expected to be empty.
            for (const Provider& p : OwnSettings::providers)
                keyStore().remove(p.id);
        }
        temp.reset();
    }

    // Builds the window from the stores as they are now, shows it and waits until it has the focus.
    void open()
    {
        window = std::make_unique<SettingsWindow>();
        // The counters serve twice: a test waits for one to rise to know that a choice was
        // handled, and checks that it stayed the same to show that no callback ran.
        window->onEngine = [this] { ++engineCalls; };
        window->onLanguage = [this] { ++languageCalls; };
        window->onShortcut = [this](const Shortcut& shortcut) { shortcuts.push_back(shortcut); };
        window->showWindow();
        // A failed ASSERT leaves open() but not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Finds a child by its object name and its type. A wrong name or type records a failure and
    // gives nullptr without ending the test, so a caller that needs to stop has to check the
    // result itself.
    template <class Control = QWidget> Control* control(const char* name) const
    {
        auto* found = window->findChild<Control*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QComboBox* combo(const char* name) const { return control<QComboBox>(name); }
    QLineEdit* field(const char* name) const { return control<QLineEdit>(name); }
    IniSettingsStore& store() { return temp->store(); }

    // Declared before the window because members are destroyed in reverse order: the window then
    // goes first here too, as in TearDown.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<SettingsWindow> window;
    int engineCalls = 0;
    int languageCalls = 0;
    std::vector<Shortcut> shortcuts;
};

TEST_F(SettingsWindowTest, ControlsSitAtTheirFramesWithTheirTexts)
{
    open();
    // The rows below fit this size: the notice spans 24 + 412 = 436, which leaves the same 24 at
    // the right of 460, and it ends at 368 + 50 = 418, above the bottom at 430.
    EXPECT_EQ(window->size(), QSize(460, 430));
    EXPECT_EQ(window->windowTitle().toStdString(), uiText("Zanfo — Réglages", "Zanfo — Settings"));

    // Frames in the window's own coordinates (top-left origin); texts nullptr where the stores fill them.
    struct Row {
        const char* name;
        QRect frame;
        const char* french;
        const char* english;
    } rows[] = {
        {"shortcutLabel", {24, 54, 200, 20}, "Raccourci (sélection de la zone)", "Shortcut (area selection)"},
        {"recorder", {230, 52, 200, 28}, "Ctrl+Alt+T", "Ctrl+Alt+T"},
        {"shortcutHint", {230, 80, 200, 20}, nullptr, nullptr},
        {"targetLabel", {24, 102, 200, 20}, "Traduire vers", "Translate to"},
        {"popup", {230, 100, 200, 28}, nullptr, nullptr},
        {"engineLabel", {24, 150, 200, 20}, "Moteur de traduction", "Translation engine"},
        {"enginePopup", {230, 148, 200, 28}, nullptr, nullptr},
        {"resetButton", {230, 188, 200, 28}, "Raccourci par défaut (Ctrl+Alt+T)", "Default shortcut (Ctrl+Alt+T)"},
        {"startAtLogin", {24, 192, 200, 20}, "Lancer à la connexion", "Start at login"},
        {"serviceLabel", {24, 234, 200, 20}, "Service (ma propre clé)", "Service (my own key)"},
        {"provider", {230, 232, 200, 28}, nullptr, nullptr},
        {"keyLabel", {24, 272, 200, 20}, "Clé API", "API key"},
        {"keyField", {230, 270, 200, 24}, nullptr, nullptr},
        {"modelLabel", {24, 304, 200, 20}, "Modèle", "Model"},
        {"modelField", {230, 302, 200, 24}, nullptr, nullptr},
        {"urlLabel", {24, 336, 200, 20}, "URL", "URL"},
        {"urlField", {230, 334, 200, 24}, nullptr, nullptr},
        {"notice", {24, 368, 412, 50}, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        QWidget* w = control(r.name);
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_EQ(w->parentWidget(), window.get()) << r.name << " is a direct child of the window";
        EXPECT_EQ(w->geometry(), r.frame) << r.name;
        // Rows without fixed texts leave both languages null, so testing one of them is enough.
        if (!r.english)
            continue;
        QString text;
        // Labels and buttons share no base class with a text(), hence the two casts; the recorder
        // counts as a button. A control of another kind would leave the text empty and fail the
        // comparison.
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        EXPECT_EQ(text.toStdString(), uiText(r.french, r.english)) << r.name;
    }

    EXPECT_EQ(field("keyField")->echoMode(), QLineEdit::Password);
    auto* notice = control<QLabel>("notice");
    EXPECT_TRUE(notice->wordWrap());
    EXPECT_EQ(notice->font().pixelSize(), 11) << "the design's points are logical pixels";
    // Wraps the text at the label's width and measures the height it needs. The result may be
    // taller than the rectangle passed in, which is how a text too long for the 50 pixels is
    // noticed.
    const QRect noticeText =
        notice->fontMetrics().boundingRect(notice->contentsRect(), Qt::TextWordWrap, notice->text());
    EXPECT_LE(noticeText.height(), notice->height()) << "the whole notice shows";
    // Checks the palette role and not a colour, so the result does not depend on the desktop's
    // theme.
    EXPECT_EQ(notice->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(notice->text().toStdString(), OwnSettings::noticeText());
}

TEST_F(SettingsWindowTest, PopUpsListTheirItems)
{
    open();
    QStringList languages;
    for (const TargetLanguage& l : targetLanguages)
        languages << QString::fromUtf8(l.nativeName);
    // The order counts as well as the names: other tests step through this list with the arrow
    // keys or expect fixed rows, such as 3 for German and 8 for Chinese.
    EXPECT_EQ(languages, QStringList({"Français", "English", "Español", "Deutsch", "Italiano", "Português",
                                      "Nederlands", "日本語", "中文"}));
    struct Row {
        const char* name;
        QStringList items;
    } rows[] = {
        {"popup", languages},
        {"enginePopup",
         {uiText("Apertium (hors ligne)", "Apertium (offline)"),
          uiText("Ma propre clé (en ligne)", "My own key (online)")}},
        {"provider", {"DeepSeek", "OpenAI", "Mistral", uiText("Serveur local", "Local server"), "Autre / Other"}},
    };
    // Row numbers matter here too. Mistral is row 2, so Up from it reaches OpenAI, and Up from the
    // last row reaches the local server.
    for (const Row& r : rows) {
        QStringList items;
        for (int i = 0; i < combo(r.name)->count(); ++i)
            items << combo(r.name)->itemText(i);
        EXPECT_EQ(items, r.items) << r.name;
    }
}

TEST_F(SettingsWindowTest, TheEngineChoiceEnablesTheServiceControlsAtOnce)
{
    store().setString(keys::Engine, EngineDevice);
    // Has to come before setKey below, which takes no provider and files the key under the one
    // stored at that moment.
    store().setString(keys::OwnProvider, "openai");
    store().setString("own.model.openai", "model-stored");
    store().setString("own.url.openai", "https://stored.invalid/v1");
    OwnSettings::setKey("sk-stored");
    open();

    const char* service[] = {"provider", "keyField", "modelField", "urlField"};
    // Checks both groups at each stage: the combo box and the fields follow the engine, while the
    // labels and the notice stay enabled throughout.
    auto expectService = [&](bool enabled, const char* when) {
        for (const char* name : service)
            EXPECT_EQ(control(name)->isEnabled(), enabled) << name << " " << when;
        for (const char* name : {"serviceLabel", "keyLabel", "notice"})
            EXPECT_TRUE(control(name)->isEnabled()) << name << " stays as it is, " << when;
    };

    EXPECT_EQ(combo("enginePopup")->currentIndex(), 0);
    expectService(false, "with the offline engine");
    EXPECT_EQ(combo("provider")->currentText(), "OpenAI") << "disabled controls still show the stored values";
    EXPECT_EQ(field("keyField")->text(), "sk-stored");
    EXPECT_EQ(field("modelField")->text(), "model-stored");
    EXPECT_EQ(field("urlField")->text(), "https://stored.invalid/v1");

    // Down moves from row 0 to row 1, which selects the user's own key. The callback is awaited
    // first because the key arrives through the X server some time after xdotool returns.
    ASSERT_TRUE(pressOn(combo("enginePopup"), "Down"));
    ASSERT_TRUE(test::waitUntil([&] { return engineCalls == 1; }));
    EXPECT_EQ(store().string(keys::Engine), EngineOwn);
    expectService(true, "with the user's own key");

    // Needs no new focus: the engine list still has it from the step before.
    ASSERT_TRUE(test::press("Up"));
    ASSERT_TRUE(test::waitUntil([&] { return engineCalls == 2; }));
    EXPECT_EQ(store().string(keys::Engine), EngineDevice);
    expectService(false, "back on the offline engine");
    EXPECT_EQ(languageCalls, 0);
}

TEST_F(SettingsWindowTest, TheLanguageChoiceIsStored)
{
    open();
    EXPECT_EQ(combo("popup")->currentText(), "Français") << "nothing stored means French";
    struct Case {
        const char* key;
        const char* code;
    } cases[] = {{"End", "zh-Hans"}, {"Up", "ja"}, {"Home", "fr"}};
    // The cases build on each other: End goes to the last row, Up from there to Japanese, and Home
    // back to French. Changing their order would change the expected codes.
    for (const Case& c : cases) {
        const int before = languageCalls;
        ASSERT_TRUE(pressOn(combo("popup"), c.key)) << c.key;
        // Waits for exactly one more call, so a choice reported twice does not pass unnoticed once
        // the second call is counted.
        ASSERT_TRUE(test::waitUntil([&] { return languageCalls == before + 1; })) << c.key;
        EXPECT_EQ(store().string(keys::Target), c.code) << c.key;
    }
    EXPECT_EQ(engineCalls, 0);
}

TEST_F(SettingsWindowTest, AKeyTypedWithATrailingSpaceIsStoredTrimmedInTheKeyStore)
{
    store().setString(keys::Engine, EngineOwn);
    open();
    QLineEdit* key = field("keyField");
    ASSERT_TRUE(typeInto(key, "sk-abc "));
    ASSERT_TRUE(test::press("Return"));
    // Nothing was stored for the provider, so the key belongs to Mistral. The test polls because
    // the key press is handled only while the event loop runs.
    ASSERT_TRUE(test::waitUntil([] { return storedKey("mistral") == "sk-abc"; })) << storedKey("mistral").toStdString();
    EXPECT_EQ(key->text(), "sk-abc ") << "the field shows the text as typed until the next reload";
    EXPECT_EQ(store().string("own.model.mistral"), "mistral-small-latest") << "confirming writes the model too";
    // Index 2 is Mistral, the same place it has in the provider list.
    EXPECT_EQ(store().string("own.url.mistral"), OwnSettings::providers[2].baseURL);
    EXPECT_EQ(fileText(store().path()).find("sk-abc"), std::string::npos) << "keys never go to the settings file";

    // Reloading refills the field from the key store, where the trailing space is already gone.
    window->reload();
    EXPECT_EQ(key->text(), "sk-abc");
}

TEST_F(SettingsWindowTest, EmptyingTheKeyAndClosingTheWindowDeletesIt)
{
    store().setString(keys::Engine, EngineOwn);
    OwnSettings::setKey("sk-old");
    open();
    QLineEdit* key = field("keyField");
    EXPECT_EQ(key->text(), "sk-old");
    ASSERT_TRUE(pressOn(key, "ctrl+a"));
    ASSERT_TRUE(test::press("BackSpace"));
    ASSERT_TRUE(test::waitUntil([&] { return key->text().isEmpty(); }));
    // Typing here also moves the focus away from the emptied key field, so the next check shows
    // that leaving a field stores nothing.
    ASSERT_TRUE(typeInto(field("modelField"), "-edited"));
    EXPECT_EQ(storedKey("mistral"), "sk-old") << "nothing is stored before the window closes";

    // The window manager's close shortcut.
    ASSERT_TRUE(test::press("alt+F4"));
    // The stores are read straight after this with no further wait, so saving has to be part of
    // handling the close. An empty key field then removes the stored key.
    ASSERT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(storedKey("mistral"), "");
    EXPECT_EQ(store().string("own.model.mistral"), "mistral-small-latest-edited");

    // Closing only hid it: it opens again, filled from the stores.
    window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(key->text(), "");
    EXPECT_EQ(field("modelField")->text(), "mistral-small-latest-edited");
}

TEST_F(SettingsWindowTest, ReturnInTheModelOrAddressFieldStoresItUnchanged)
{
    store().setString(keys::Engine, EngineOwn);
    store().setString(keys::OwnProvider, "other");
    open();
    struct Case {
        const char* field;
        const char* setting;
        const char* typed;
    } cases[] = {
        {"modelField", "own.model.other", " my-model "},
        {"urlField", "own.url.other", "https://llm.invalid/v1 "},
    };
    // Both texts carry spaces that must survive, since the comparison is exact; only the key is
    // trimmed. ctrl+a selects the old content, and typeInto keeps that selection, so the new text
    // replaces it.
    for (const Case& c : cases) {
        ASSERT_TRUE(pressOn(field(c.field), "ctrl+a")) << c.field;
        ASSERT_TRUE(typeInto(field(c.field), c.typed)) << c.field;
        ASSERT_TRUE(test::press("Return")) << c.field;
        EXPECT_TRUE(test::waitUntil([&] { return store().string(c.setting) == c.typed; })) << c.field;
    }
    EXPECT_EQ(storedKey("other"), "") << "an unchanged key field stores no key";
}

TEST_F(SettingsWindowTest, ChangingTheProviderStoresTheUnconfirmedKeyForThePreviousOne)
{
    store().setString(keys::Engine, EngineOwn);
    // Written directly under "openai", because OwnSettings::setKey would file it under the current
    // provider, here Mistral.
    keyStore().write("openai", "sk-openai");
    open();
    ASSERT_EQ(combo("provider")->currentText(), "Mistral") << "nothing stored means Mistral";
    ASSERT_TRUE(typeInto(field("keyField"), "sk-typed"));

    // The typed key was never confirmed with Return. The window has to store the fields for the
    // old provider before it switches and refills them; the other way round, "sk-typed" would be
    // lost or end up under OpenAI.
    ASSERT_TRUE(pressOn(combo("provider"), "Up"));
    ASSERT_TRUE(test::waitUntil([&] { return engineCalls == 1; }));
    EXPECT_EQ(store().string(keys::OwnProvider), "openai");
    EXPECT_EQ(storedKey("mistral"), "sk-typed");
    EXPECT_EQ(storedKey("openai"), "sk-openai");
    EXPECT_EQ(field("keyField")->text(), "sk-openai") << "the fields now show the new provider's values";
    EXPECT_EQ(field("modelField")->text(), "gpt-4o-mini");
    EXPECT_TRUE(control<QLabel>("notice")->text().contains(uiText("aux États-Unis", "in the United States")))
        << "the notice names where OpenAI sends the text";
}

TEST_F(SettingsWindowTest, TheLocalServerNeedsNoKeyAndItsNoticeSaysTheTextStaysHere)
{
    store().setString(keys::Engine, EngineOwn);
    store().setString(keys::OwnProvider, "other");
    open();
    // Up from the last row, "other", lands on the local server.
    ASSERT_TRUE(pressOn(combo("provider"), "Up"));
    ASSERT_TRUE(test::waitUntil([&] { return engineCalls == 1; }));
    EXPECT_EQ(store().string(keys::OwnProvider), "local");
    EXPECT_EQ(combo("provider")->currentText(), uiText("Serveur local", "Local server"));
    EXPECT_EQ(field("urlField")->text(), "http://127.0.0.1:11434/v1/chat/completions");
    EXPECT_EQ(field("keyField")->text(), "");
    EXPECT_EQ(field("modelField")->text(), "") << "the model is the user's to name";
    auto* notice = control<QLabel>("notice");
    EXPECT_TRUE(notice->text().contains(uiText("reste sur cette machine", "stays on this machine")))
        << notice->text().toStdString();
    const QRect noticeText =
        notice->fontMetrics().boundingRect(notice->contentsRect(), Qt::TextWordWrap, notice->text());
    EXPECT_LE(noticeText.height(), notice->height()) << "the whole notice shows";

    ASSERT_TRUE(typeInto(field("modelField"), "my-model"));
    ASSERT_TRUE(test::press("Return"));
    ASSERT_TRUE(test::waitUntil([&] { return store().string("own.model.local") == "my-model"; }));
    // The key field is still empty here, so for this provider readiness does not depend on a key.
    EXPECT_TRUE(OwnEngine::isReady()) << "model and address are enough";

    // An address elsewhere: the notice no longer says the text stays here.
    ASSERT_TRUE(pressOn(field("urlField"), "ctrl+a"));
    ASSERT_TRUE(typeInto(field("urlField"), "https://models.invalid/v1"));
    ASSERT_TRUE(test::press("Return"));
    ASSERT_TRUE(test::waitUntil([&] { return store().string("own.url.local") == "https://models.invalid/v1"; }));
    // The provider is still the local one, so the notice depends on the stored address and not
    // just on the provider chosen.
    EXPECT_FALSE(notice->text().contains(uiText("reste sur cette machine", "stays on this machine")))
        << notice->text().toStdString();
    EXPECT_EQ(storedKey("local"), "") << "no key was stored";
}

TEST_F(SettingsWindowTest, StartAtLoginWritesAndRemovesTheAutostartEntryAndShowsItsPresence)
{
    const std::string entry = Autostart::entryPath();
    // An ASSERT on purpose: the test later deletes this entry and its whole folder, so it must
    // stop here if the path lies elsewhere.
    ASSERT_EQ(entry, qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/autostart/zanfo.desktop")
        << "the private session's folder, never the user's";
    // Clears a leftover entry before the window reads it; removing a file that does not exist is
    // no error.
    std::filesystem::remove(entry);
    open();
    auto* box = control<QCheckBox>("startAtLogin");
    EXPECT_FALSE(box->isChecked());

    ASSERT_TRUE(pressOn(box, "space"));
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(entry); }));
    EXPECT_TRUE(box->isChecked());
    // The line breaks on both sides make this match the complete Exec line, so extra arguments or
    // a longer path would fail.
    EXPECT_NE(fileText(entry).find("\nExec=" + programFolder() + "/bin/zanfo --background\n"), std::string::npos)
        << fileText(entry);

    ASSERT_TRUE(test::press("space"));
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(entry); }));
    EXPECT_FALSE(box->isChecked());

    // The box follows the file, whoever writes or removes it.
    ASSERT_TRUE(Autostart::enable("/usr/bin/zanfo"));
    // The entry now names another program path than the window would write, yet the box is
    // checked: the file's presence is what counts.
    window->reload();
    EXPECT_TRUE(box->isChecked());
    std::filesystem::remove(entry);
    window->reload();
    EXPECT_FALSE(box->isChecked());

    // An entry that cannot be written leaves the box as the file is.
    const std::string folder = std::filesystem::path(entry).parent_path();
    // Puts a plain file where the folder belongs, so the entry can be neither created nor opened.
    // Unlike removed write permission, this also works when the tests run as root.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "a file where the folder should be";
    ASSERT_TRUE(pressOn(box, "space"));
    // The box is expected to stay as it was, so there is no change to wait for; the pause gives
    // the key press time to be handled.
    test::settle(200);
    EXPECT_FALSE(box->isChecked());
    std::filesystem::remove(folder);
    EXPECT_EQ(engineCalls + languageCalls, 0);
}

TEST_F(SettingsWindowTest, ReloadSelectsWhatTheStoresHold)
{
    open();
    struct Step {
        const char* name;
        const char* engine;
        const char* target;
        const char* provider;
        int engineItem;
        int languageItem;
        int providerItem;
    } steps[] = {
        {"nothing stored", nullptr, nullptr, nullptr, 0, 0, 2},
        {"stored values", "own", "de", "openai", 1, 3, 1},
        {"values naming no row leave the selection", "own", "xx", "nowhere", 1, 3, 1},
        {"an empty target names no row", "own", "", "deepseek", 1, 3, 0},
        {"any other engine is the offline one", "claude", "zh-Hans", "other", 0, 8, 4},
    };
    // The steps run in order on one window, and a value that matches no row keeps the previous
    // selection. "xx" therefore leaves language row 3 from "de", and "nowhere" leaves provider row
    // 1 from "openai". The engine differs: an unknown name such as "claude" falls back to row 0.
    for (const Step& s : steps) {
        for (auto [key, value] : {std::pair{keys::Engine, s.engine}, std::pair{keys::Target, s.target},
                                  std::pair{keys::OwnProvider, s.provider}}) {
            // A null value removes the setting, while an empty string is stored as such. The two
            // are separate cases: a missing target selects French, an empty one keeps the row.
            if (value)
                store().setString(key, value);
            else
                store().remove(key);
        }
        window->reload();
        EXPECT_EQ(combo("enginePopup")->currentIndex(), s.engineItem) << s.name;
        EXPECT_EQ(combo("popup")->currentIndex(), s.languageItem) << s.name;
        EXPECT_EQ(combo("provider")->currentIndex(), s.providerItem) << s.name;
        EXPECT_EQ(field("keyField")->isEnabled(), s.engineItem == 1) << s.name;
    }
    EXPECT_EQ(engineCalls + languageCalls, 0) << "reloading is not a choice of the user";

    // showWindow reloads too, shortcut included.
    window->hide();
    // Changed while the window is hidden, so the checks below pass only if showing it reads the
    // stores again.
    store().setString(keys::Engine, EngineDevice);
    Shortcut::save({38, Shortcut::Control | Shortcut::Shift, "A"});
    window->showWindow();
    EXPECT_EQ(combo("enginePopup")->currentIndex(), 0);
    EXPECT_EQ(control<QPushButton>("recorder")->text(), "Ctrl+Shift+A");
}

TEST_F(SettingsWindowTest, ShowWindowCentresItOnTheScreen)
{
    open();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Centred up to the window manager's decorations, unknown until the window is on screen.
    const QSize decorations = frame.size() - window->size();
    const QPoint offset = frame.center() - area.center();
    // The frame may be off by half the decorations, plus one pixel for integer rounding. With
    // decorations 30 pixels high, for instance, the centre may differ by up to 16.
    EXPECT_LE(std::abs(offset.x()), decorations.width() / 2 + 1) << "frame x " << frame.x();
    EXPECT_LE(std::abs(offset.y()), decorations.height() / 2 + 1) << "frame y " << frame.y();
}

TEST_F(SettingsWindowTest, TheResetButtonStoresAndShowsTheDefaultShortcut)
{
    // Starts from a shortcut other than the default, so the reset has something to change.
    Shortcut::save({71, Shortcut::Control, "F5"});
    open();
    auto* recorder = control<QPushButton>("recorder");
    EXPECT_EQ(recorder->text(), "Ctrl+F5");

    ASSERT_TRUE(test::clickOn(control("resetButton")));
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts.size() == 1; }));
    // Looks up the key that writes "t" in the current layout. If there is none, the 0 makes the
    // next check fail instead of reading an empty value.
    const uint32_t keyT = keyboardLayout().keyCodeWriting("t").value_or(0);
    EXPECT_EQ(keyT, 28u) << "the US layout of the X server";
    // 0x1800 is Control, 0x1000, plus Alt, 0x0800.
    const Shortcut expected{keyT, 0x1800, "T"};
    EXPECT_EQ(shortcuts.front(), expected);
    // The reset button saves the shortcut itself, whereas a recorded one is only handed to
    // onShortcut.
    EXPECT_EQ(Shortcut::load(), expected);
    EXPECT_EQ(store().integer(keys::ShortcutModifiers), 0x1800);
    EXPECT_EQ(recorder->text(), "Ctrl+Alt+T");
}

TEST_F(SettingsWindowTest, ARecordedShortcutGoesToTheOwnerUnsaved)
{
    open();
    auto* recorder = control<ShortcutRecorder>("recorder");
    ASSERT_TRUE(test::clickOn(recorder));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->isRecording(); }));
    // Asks the style how much of the button is left for text once its borders and padding are
    // taken off; comparing with the full width of 200 would let a clipped prompt pass.
    QStyleOptionButton option;
    option.initFrom(recorder);
    option.text = recorder->text();
    const int room = recorder->style()->subElementRect(QStyle::SE_PushButtonContents, &option, recorder).width();
    EXPECT_LE(recorder->fontMetrics().horizontalAdvance(recorder->text()), room) << "the whole prompt shows";

    ASSERT_TRUE(test::press("ctrl+shift+y"));
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts.size() == 1; }));
    // The extra parentheses are needed because the commas inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(shortcuts.front(), (Shortcut{29, 0x1200, "Y"}));
    EXPECT_EQ(recorder->text(), "Ctrl+Shift+Y");
    EXPECT_FALSE(store().integer(keys::ShortcutKey)) << "the owner saves it, not the window";
}

TEST_F(SettingsWindowTest, TheHintTellsWhenAnotherProgramHoldsTheShortcut)
{
    open();
    auto* hint = control<QLabel>("shortcutHint");
    EXPECT_FALSE(hint->isVisible()) << "hidden until a registration is refused";
    // Takes effect at once, so visibility is checked without waiting; passing false below hides
    // the hint the same way.
    window->setShortcutRefused(true);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->toolTip().toStdString(),
              uiText("Ce raccourci est utilisé par une autre application", "This shortcut is used by another program"));
    EXPECT_EQ(hint->text(), hint->toolTip()) << "the whole text fits under the recorder";
    // Measures the text on one line in the label's own font, as the hint has just 200 by 20 pixels
    // under the recorder.
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
    EXPECT_LE(hint->fontMetrics().height(), hint->height());
    EXPECT_EQ(hint->foregroundRole(), QPalette::PlaceholderText);
    window->setShortcutRefused(false);
    EXPECT_FALSE(hint->isVisible());
}

}  // namespace
}  // namespace zanfo
