/*
 * Turns the shortcut into its several forms: settings numbers, modifier mask, key label and the
 * text shown to the user. A recorded key passes through modifierMask() and keyLabel(), whose
 * results make up a Shortcut; save() writes it and load() reads it back. Numbers are range-checked
 * on reading, so load() gives either the stored key and modifiers or the whole default, never a
 * mix.
 */
#include "input/Shortcut.h"

#include "core/Settings.h"
#include "core/UiText.h"
#include "input/KeyboardLayout.h"

#include <QString>

#include <array>
#include <limits>
#include <utility>

namespace zanfo {

namespace {

// F1–F10 sit at 67–76, F11 and F12 at 95 and 96, F13–F20 at 191–198 on the X server's evdev keymap.
constexpr std::array<std::pair<uint32_t, int>, 20> FunctionKeys{{
    {67, 1},  {68, 2},  {69, 3},   {70, 4},   {71, 5},   {72, 6},   {73, 7},   {74, 8},   {75, 9},   {76, 10},
    {95, 11}, {96, 12}, {191, 13}, {192, 14}, {193, 15}, {194, 16}, {195, 17}, {196, 18}, {197, 19}, {198, 20},
}};

// X11 key codes run from 8 to 255; a stored number outside would grab another key (256 is 0 to the
// X server, which grabs every key).
constexpr int64_t LowestKeyCode = 8;
constexpr int64_t HighestKeyCode = 255;

std::optional<uint32_t> asKeyCode(std::optional<int64_t> stored)
{
    if (!stored || *stored < LowestKeyCode || *stored > HighestKeyCode)
        return std::nullopt;
    return static_cast<uint32_t>(*stored);
}

std::optional<uint32_t> asKeyNumber(std::optional<int64_t> stored)
{
    // A negative number is refused before the cast, which would wrap it: -1 would become
    // 4294967295.
    if (!stored || *stored < 0 || *stored > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(*stored);
}

std::string upperCased(const std::string& text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

// Control characters (what Escape or Backspace "write") make no label.
bool isPrintable(const std::string& text)
{
    // Empty text must fail here: the loop would find nothing wrong with it, and keyLabel() would
    // return a blank label instead of trying its next source.
    if (text.empty())
        return false;
    for (const QChar c : QString::fromStdString(text)) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

}  // namespace

Shortcut Shortcut::defaultShortcut()
{
    const uint32_t key = keyboardLayout().keyCodeWriting("t").value_or(keycodes::T);
    return {key, Control | Alt, "T"};
}

Shortcut Shortcut::load()
{
    SettingsStore& store = settings();
    if (!store.integer(keys::ShortcutKey) && !store.string(keys::ShortcutKey))
        return defaultShortcut();
    const auto key = asKeyCode(store.integer(keys::ShortcutKey));
    // A missing modifier setting counts as 0, while one out of range discards the whole shortcut.
    const auto mods = asKeyNumber(store.integer(keys::ShortcutModifiers).value_or(0));
    // Numbers outside the stored range come only from a file edited by hand: start from the default.
    if (!key || !mods)
        return defaultShortcut();
    // The label is read as saved, not worked out again from the key code, so it keeps the language
    // and layout it was recorded under.
    return {*key, *mods, store.string(keys::ShortcutLabel).value_or("?")};
}

void Shortcut::save(const Shortcut& shortcut)
{
    SettingsStore& store = settings();
    store.setInteger(keys::ShortcutKey, shortcut.keyCode);
    store.setInteger(keys::ShortcutModifiers, shortcut.modifiers);
    store.setString(keys::ShortcutLabel, shortcut.label);
}

std::string Shortcut::displayText() const
{
    static constexpr std::array<std::pair<uint32_t, const char*>, 4> Names{{
        {Control, "Ctrl"},
        {Alt, "Alt"},
        {Shift, "Shift"},
        {Super, "Super"},
    }};
    std::string text;
    // The table's order sets the order on screen: a mask of 0x1800 holds 0x1000 and 0x0800, which
    // gives "Ctrl+Alt+" before the label.
    for (const auto& [bit, name] : Names) {
        if (modifiers & bit) {
            text += name;
            text += '+';
        }
    }
    return text + label;
}

uint32_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= Shortcut::Control;
    if (modifiers & Qt::AltModifier)
        mask |= Shortcut::Alt;
    if (modifiers & Qt::ShiftModifier)
        mask |= Shortcut::Shift;
    if (modifiers & Qt::MetaModifier)
        mask |= Shortcut::Super;
    return mask;
}

std::optional<int> functionKeyNumber(uint32_t keyCode)
{
    for (const auto& [code, number] : FunctionKeys) {
        if (code == keyCode)
            return number;
    }
    return std::nullopt;
}

std::string keyLabel(uint32_t keyCode, const std::string& eventText)
{
    // Return, Tab and Space are matched by code first because what they write, a control character
    // or a blank, would make no readable label.
    if (keyCode == keycodes::Return)
        return uiText("Entrée", "Return");
    if (keyCode == keycodes::Tab)
        return "Tab";
    if (keyCode == keycodes::Space)
        return uiText("Espace", "Space");
    if (const auto number = functionKeyNumber(keyCode))
        return "F" + std::to_string(*number);
    // The layout is asked before the event's text because held modifiers can change that text:
    // Ctrl+T may write a control character.
    if (const auto written = keyboardLayout().layoutLabel(keyCode); written && isPrintable(*written))
        return upperCased(*written);
    if (isPrintable(eventText))
        return upperCased(eventText);
    if (const auto name = keyboardLayout().keyName(keyCode))
        return *name;
    return "?";
}

}  // namespace zanfo
