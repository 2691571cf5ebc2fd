#pragma once
// What the keys of the current keyboard layout write. A shortcut stores the X11 key code of its key;
// the label shown to the user is what that key writes on the layout in force when it was recorded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zanfo {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The printable text the key writes with no modifier held, or none (an unknown key, or a key that
    // writes nothing printable: Escape, arrows, Backspace).
    virtual std::optional<std::string> layoutLabel(uint32_t keyCode) const = 0;
    // The key's name on the layout ("Left", "Home", "Delete"), for keys that write nothing printable.
    virtual std::optional<std::string> keyName(uint32_t keyCode) const = 0;
    // The key code of the key that writes `text` with no modifier held, or none.
    virtual std::optional<uint32_t> keyCodeWriting(const std::string& text) const = 0;
};

// The layout of the X server that the application is connected to, read afresh at every call so a
// change of layout shows at once; a layout that knows no key when the program runs on no X server.
KeyboardLayout& keyboardLayout();
// Installs another layout for the process (tests); none restores the X server's.
void setKeyboardLayout(std::unique_ptr<KeyboardLayout> layout);

}  // namespace zanfo
