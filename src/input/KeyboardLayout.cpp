/*
 * Answers what a key writes, what it is called and which key writes a text by asking the X server
 * through libxkbcommon, over the connection Qt already holds. Each query of the X11 layout takes a
 * new snapshot of keymap and active group, then reads the key's unshifted symbol from it. Only the
 * library context and the outcome of the extension setup are kept between queries, under a mutex.
 * A failure on the way yields a snapshot without a keymap, which the queries turn into no answer.
 * An installed replacement takes precedence over the X11 layout.
 */
#include "input/KeyboardLayout.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>

namespace zanfo {

namespace {

// The release function is a template argument, so a handle needs no stored deleter and drops its
// reference when it goes out of scope.
template <class T, void (*Free)(T*)> struct XkbDeleter {
    void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<xkb_context, XkbDeleter<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, XkbDeleter<xkb_keymap, xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, XkbDeleter<xkb_state, xkb_state_unref>>;

// Null when there is no application object or Qt runs on a platform other than X11. The connection
// stays Qt's and must not be closed here.
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The X server's keymap and the layout (group) in force, read at the time of the call.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    std::optional<std::string> layoutLabel(uint32_t keyCode) const override
    {
        const Snapshot now = snapshot();
        if (!now.keymap)
            return std::nullopt;
        const xkb_keysym_t sym = unshiftedSym(now, keyCode);
        char text[16] = {};
        // The returned size counts the terminating zero: "a" gives 2, so 1 or less means no text.
        if (sym == XKB_KEY_NoSymbol || xkb_keysym_to_utf8(sym, text, sizeof text) <= 1)
            return std::nullopt;
        return std::string(text);
    }

    std::optional<std::string> keyName(uint32_t keyCode) const override
    {
        const Snapshot now = snapshot();
        if (!now.keymap)
            return std::nullopt;
        const xkb_keysym_t sym = unshiftedSym(now, keyCode);
        char name[64] = {};
        // Unlike the UTF-8 call, this length leaves out the terminating zero, so any positive
        // value is a name.
        if (sym == XKB_KEY_NoSymbol || xkb_keysym_get_name(sym, name, sizeof name) <= 0)
            return std::nullopt;
        return std::string(name);
    }

    std::optional<uint32_t> keyCodeWriting(const std::string& text) const override
    {
        const Snapshot now = snapshot();
        if (!now.keymap)
            return std::nullopt;
        const xkb_keycode_t last = xkb_keymap_max_keycode(now.keymap.get());
        // Keys are tried in ascending order against one snapshot, so the lowest key code wins when
        // several write the same text.
        for (xkb_keycode_t key = xkb_keymap_min_keycode(now.keymap.get()); key <= last; ++key) {
            char written[16] = {};
            const xkb_keysym_t sym = unshiftedSym(now, key);
            if (sym != XKB_KEY_NoSymbol && xkb_keysym_to_utf8(sym, written, sizeof written) > 1 && text == written)
                return key;
        }
        return std::nullopt;
    }

private:
    struct Snapshot {
        Keymap keymap;
        xkb_layout_index_t layout = 0;
    };

    Snapshot snapshot() const
    {
        xcb_connection_t* connection = qtConnection();
        if (!connection || !extensionReady(connection))
            return {};
        // Locked only now because extensionReady takes the same non-recursive mutex; calling it
        // under this lock would deadlock.
        std::lock_guard lock(mutex_);
        if (!context_)
            context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_)
            return {};
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        if (device == -1)
            return {};
        Snapshot now;
        now.keymap.reset(
            xkb_x11_keymap_new_from_device(context_.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!now.keymap)
            return {};
        // The state tells which layout of a multi-layout keymap is in force; its modifiers are ignored.
        State state(xkb_x11_state_new_from_device(now.keymap.get(), connection, device));
        // Without a state, the layout stays 0, the keymap's first group.
        if (state)
            now.layout = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        return now;
    }

    // Level 0 is the level without Shift. The symbols belong to the keymap, so the first is copied
    // out while the snapshot lives; an unknown key has a count of 0.
    static xkb_keysym_t unshiftedSym(const Snapshot& now, uint32_t keyCode)
    {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(now.keymap.get(), keyCode, now.layout, 0, &syms);
        return count >= 1 ? syms[0] : XKB_KEY_NoSymbol;
    }

    // The setup runs once per object and its result is kept, failure included.
    bool extensionReady(xcb_connection_t* connection) const
    {
        std::lock_guard lock(mutex_);
        if (!extensionChecked_) {
            extensionReady_ = xkb_x11_setup_xkb_extension(
                                  connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 1;
            extensionChecked_ = true;
        }
        return extensionReady_;
    }

    mutable std::mutex mutex_;
    mutable Context context_;
    mutable bool extensionChecked_ = false;
    mutable bool extensionReady_ = false;
};

std::unique_ptr<KeyboardLayout>& installed()
{
    static std::unique_ptr<KeyboardLayout> layout;
    return layout;
}

}  // namespace

KeyboardLayout& keyboardLayout()
{
    static X11KeyboardLayout x11;
    if (auto& other = installed())
        return *other;
    return x11;
}

// Destroys the layout installed before, so a reference to it from keyboardLayout() must no longer
// be used.
void setKeyboardLayout(std::unique_ptr<KeyboardLayout> layout)
{
    installed() = std::move(layout);
}

}  // namespace zanfo
