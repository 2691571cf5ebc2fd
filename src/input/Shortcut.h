#pragma once
// The global shortcut as the user chose it: the key, the modifiers held with it, and the key's label.
// Stored in three settings (sc_key, sc_mod, sc_label); shown as "Ctrl+Alt+T".

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

namespace zanfo {

struct Shortcut {
    // Modifier mask bits, kept as stored by every version of the program.
    static constexpr uint32_t Super = 0x0100;
    static constexpr uint32_t Shift = 0x0200;
    static constexpr uint32_t Alt = 0x0800;
    static constexpr uint32_t Control = 0x1000;

    uint32_t keyCode = 0;  // X11 key code
    uint32_t modifiers = 0;
    std::string label;

    bool operator==(const Shortcut&) const = default;

    // Ctrl+Alt+T: the key that writes "t" on the current layout (28 on a standard keyboard).
    static Shortcut defaultShortcut();
    // The stored shortcut; the default when none is stored or a stored number is out of range (a key
    // code outside 8–255).
    static Shortcut load();
    static void save(const Shortcut& shortcut);

    // "Ctrl", "Alt", "Shift", "Super" in that order, then the label, joined by "+": "Ctrl+Alt+T".
    std::string displayText() const;
};

// X11 key codes that the labels and the recorder know by number.
namespace keycodes {
inline constexpr uint32_t Escape = 9;
inline constexpr uint32_t Tab = 23;
inline constexpr uint32_t Return = 36;
inline constexpr uint32_t T = 28;
inline constexpr uint32_t Space = 65;
}  // namespace keycodes

// The modifier mask of a key event's modifiers: Control, Alt, Shift and Meta (the Super key under X11).
// Caps Lock, Num Lock and the keypad flag are not modifiers of a shortcut.
uint32_t modifierMask(Qt::KeyboardModifiers modifiers);

// F1–F20 by X11 key code, or none.
std::optional<int> functionKeyNumber(uint32_t keyCode);

// The label to store for a key: Return ("Entrée"), Tab, Space ("Espace"), F1–F20, else what the key
// writes on the current layout upper-cased, else the event's own text upper-cased, else the key's name
// on the layout, else "?". `eventText` is what the key event wrote, if anything.
std::string keyLabel(uint32_t keyCode, const std::string& eventText = {});

}  // namespace zanfo
