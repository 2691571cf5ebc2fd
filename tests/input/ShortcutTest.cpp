// The shortcut's record, texts and key labels, against the keyboard layouts of a real X server.
#include "input/Shortcut.h"
#include "input/KeyboardLayout.h"
#include "input/ShortcutPortal.h"

#include "core/Settings.h"
#include "core/UiText.h"
#include "support/Desktop.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

// Puts the X server on a layout for one test, and back on the US layout after it.
class Layout {
public:
    explicit Layout(const QStringList& arguments) { ok_ = test::runTool("setxkbmap", arguments); }
    ~Layout() { test::runTool("setxkbmap", {"us"}); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST(Shortcut, LoadGivesTheStoredShortcutOrTheDefault)
{
    struct Case {
        const char* name;
        std::optional<int64_t> key;
        std::optional<int64_t> mods;
        std::optional<std::string> label;
        Shortcut expected;
    } cases[] = {
        {"nothing stored", {}, {}, {}, {28, 0x1800, "T"}},
        {"all three", 38, 0x1200, "A", {38, 0x1200, "A"}},
        {"no label", 38, 0x1000, {}, {38, 0x1000, "?"}},
        {"no modifiers", 38, {}, "A", {38, 0, "A"}},
        {"negative key", -1, 0x1800, "A", {28, 0x1800, "T"}},
        // X11 key codes run from 8 to 255; 0 would grab every key, and 256 is not 0.
        {"key 0", 0, 0x1800, "A", {28, 0x1800, "T"}},
        {"key 7", 7, 0x1800, "A", {28, 0x1800, "T"}},
        {"key 255", 255, 0x1800, "A", {255, 0x1800, "A"}},
        {"key 256", 256, 0x1800, "A", {28, 0x1800, "T"}},
        {"key beyond 32 bits", int64_t{1} << 32, 0x1800, "A", {28, 0x1800, "T"}},
        {"modifiers beyond 32 bits", 38, int64_t{1} << 33, "A", {28, 0x1800, "T"}},
    };
    for (const Case& c : cases) {
        test::TempSettings temp;
        if (c.key)
            temp.store().setInteger(keys::ShortcutKey, *c.key);
        if (c.mods)
            temp.store().setInteger(keys::ShortcutModifiers, *c.mods);
        if (c.label)
            temp.store().setString(keys::ShortcutLabel, *c.label);
        EXPECT_EQ(Shortcut::load(), c.expected) << c.name;
    }
}

TEST(Shortcut, SaveThenLoadRoundTrips)
{
    test::TempSettings temp;
    const Shortcut chosen{67, Shortcut::Control | Shortcut::Super, "F1"};
    Shortcut::save(chosen);
    EXPECT_EQ(Shortcut::load(), chosen);
    EXPECT_EQ(temp.store().integer(keys::ShortcutKey), 67);
    EXPECT_EQ(temp.store().integer(keys::ShortcutModifiers), 0x1100);
    EXPECT_EQ(temp.store().string(keys::ShortcutLabel), "F1");
}

TEST(Shortcut, DisplayTextNamesModifiersInAFixedOrder)
{
    struct Case {
        uint32_t modifiers;
        const char* label;
        const char* text;
    } cases[] = {
        {0x1800, "T", "Ctrl+Alt+T"},
        {0x1b00, "K", "Ctrl+Alt+Shift+Super+K"},
        {0x0300, "Space", "Shift+Super+Space"},
        {0x0200, "É", "Shift+É"},
        {0, "F5", "F5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ((Shortcut{1, c.modifiers, c.label}.displayText()), c.text) << c.text;
}

// The desktop's shortcut portal takes modifiers in capitals and the key by its keysym name.
TEST(Shortcut, ThePortalsPreferredTriggerSpellsModifiersAndKeyItsWay)
{
    struct Case {
        uint32_t keyCode;
        uint32_t modifiers;
        const char* label;
        const char* trigger;
    } cases[] = {
        {keycodes::T, 0x1800, "T", "CTRL+ALT+t"},
        {40, 0x1b00, "K", "CTRL+ALT+SHIFT+LOGO+k"},
        {keycodes::Space, 0x0200, "Space", "SHIFT+space"},
        {keycodes::Return, 0x0100, "Entrée", "LOGO+Return"},
        {71, 0, "F5", "F5"},
        {10, 0x1000, "1", "CTRL+1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preferredTrigger(Shortcut{c.keyCode, c.modifiers, c.label}), c.trigger) << c.trigger;
}

TEST(Shortcut, ModifierMaskKeepsOnlyTheFourShortcutModifiers)
{
    EXPECT_EQ(modifierMask(Qt::ControlModifier | Qt::AltModifier), 0x1800u);
    EXPECT_EQ(modifierMask(Qt::ShiftModifier | Qt::MetaModifier), 0x0300u);
    EXPECT_EQ(modifierMask(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
    EXPECT_EQ(modifierMask(Qt::NoModifier), 0u);
}

TEST(Shortcut, KeysAreLabelledFromTheUsLayout)
{
    ASSERT_TRUE(Layout({"us"}).ok());
    struct Case {
        uint32_t keyCode;
        std::string label;
    } cases[] = {
        {36, uiText("Entrée", "Return")},
        {23, "Tab"},
        {65, uiText("Espace", "Space")},
        {67, "F1"},
        {76, "F10"},
        {95, "F11"},
        {96, "F12"},
        {191, "F13"},
        {198, "F20"},
        {24, "Q"},
        {38, "A"},
        {28, "T"},
        {10, "1"},
        {9, "Escape"},  // writes nothing printable: the key's name on the layout
        {113, "Left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyLabel(c.keyCode), c.label) << "key code " << c.keyCode;
}

TEST(Shortcut, KeysAreLabelledFromTheLayoutInForce)
{
    Layout french({"fr"});
    ASSERT_TRUE(french.ok());
    EXPECT_EQ(keyLabel(24), "A");  // the key that writes Q on a US layout
    EXPECT_EQ(keyLabel(38), "Q");
    EXPECT_EQ(keyLabel(16), "È");  // full Unicode upper case of è
    EXPECT_EQ(keyLabel(36), uiText("Entrée", "Return"));
    // The default shortcut follows the letter T wherever the layout puts it.
    EXPECT_EQ(Shortcut::defaultShortcut(), (Shortcut{28, 0x1800, "T"}));

    Layout dvorak({"us", "-variant", "dvorak"});
    ASSERT_TRUE(dvorak.ok());
    EXPECT_EQ(keyLabel(45), "T");
    EXPECT_EQ(Shortcut::defaultShortcut(), (Shortcut{45, 0x1800, "T"}));
}

TEST(Shortcut, AnEventsOwnTextLabelsAKeyTheLayoutDoesNotKnow)
{
    EXPECT_EQ(keyLabel(8, "é"), "É");
    EXPECT_EQ(keyLabel(8, "\x1b"), "?");
    EXPECT_EQ(keyLabel(8), "?");
}

}  // namespace
}  // namespace zanfo
