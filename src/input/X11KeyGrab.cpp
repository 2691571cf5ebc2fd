// The global shortcut on X11: a passive grab of the key with its modifiers on the root window, read
// by a native event filter on Qt's own connection.
#include "input/HotKey.h"
#include "input/Shortcut.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace zanfo {

namespace {

constexpr uint8_t BadAccess = 10;  // another client already grabs the combination
constexpr xcb_keysym_t NumLockSym = 0xff7f;
constexpr xcb_keysym_t ScrollLockSym = 0xff14;

// The four shortcut modifiers as X11 state bits (Alt is Mod1 and Super Mod4 on every common keymap).
uint16_t x11Modifiers(uint32_t mask)
{
    uint16_t state = 0;
    if (mask & Shortcut::Control)
        state |= XCB_MOD_MASK_CONTROL;
    if (mask & Shortcut::Alt)
        state |= XCB_MOD_MASK_1;
    if (mask & Shortcut::Shift)
        state |= XCB_MOD_MASK_SHIFT;
    if (mask & Shortcut::Super)
        state |= XCB_MOD_MASK_4;
    return state;
}

uint32_t shortcutModifiers(uint16_t state)
{
    uint32_t mask = 0;
    if (state & XCB_MOD_MASK_CONTROL)
        mask |= Shortcut::Control;
    if (state & XCB_MOD_MASK_1)
        mask |= Shortcut::Alt;
    if (state & XCB_MOD_MASK_SHIFT)
        mask |= Shortcut::Shift;
    if (state & XCB_MOD_MASK_4)
        mask |= Shortcut::Super;
    return mask;
}

class X11KeyGrab final : public KeyGrab, public QAbstractNativeEventFilter {
public:
    X11KeyGrab(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11KeyGrab() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    Registration grab(uint32_t keyCode, uint32_t modifiers) override
    {
        // X11 key codes fit in a byte; a larger number would grab another key.
        if (keyCode > 255)
            return Registration::Unavailable;
        std::vector<xcb_void_cookie_t> cookies;
        const auto locks = lockCombinations();
        for (uint16_t lock : locks) {
            cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, x11Modifiers(modifiers) | lock,
                                                   static_cast<xcb_keycode_t>(keyCode), XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        bool held = false;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                refused = true;
                held = held || error->error_code == BadAccess;
                std::free(error);
            }
        }
        if (!refused) {
            held_[{keyCode, modifiers}] = locks;
            return Registration::Live;
        }
        // Some lock combinations may have been granted: give them back, the shortcut stays silent.
        ungrab(keyCode, modifiers, locks);
        return held ? Registration::HeldByAnother : Registration::Unavailable;
    }

    // Gives back exactly the grabs taken: the keymap may have moved Num Lock or Scroll Lock since.
    void release(uint32_t keyCode, uint32_t modifiers) override
    {
        const auto found = held_.find({keyCode, modifiers});
        if (found == held_.end())
            return;
        ungrab(keyCode, modifiers, found->second);
        held_.erase(found);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (press->event != root_)
            return false;
        HotKey::pressed(press->detail, shortcutModifiers(press->state));
        return true;
    }

private:
    void ungrab(uint32_t keyCode, uint32_t modifiers, const std::vector<uint16_t>& locks)
    {
        for (uint16_t lock : locks)
            xcb_ungrab_key(connection_, static_cast<xcb_keycode_t>(keyCode), root_, x11Modifiers(modifiers) | lock);
        xcb_flush(connection_);
    }

    // Caps Lock, Num Lock and Scroll Lock change the key event's state: the shortcut is grabbed once
    // for every combination of them, so it works whatever lock is on. Num Lock and Scroll Lock sit on
    // whichever modifier the keymap gives them, read at each registration; the lock states grabbed are
    // kept for the release.
    std::vector<uint16_t> lockCombinations() const
    {
        const std::array<uint16_t, 3> locks{XCB_MOD_MASK_LOCK, modifierOf(NumLockSym), modifierOf(ScrollLockSym)};
        std::vector<uint16_t> combinations{0};
        for (uint16_t lock : locks) {
            if (lock == 0)
                continue;
            const size_t count = combinations.size();
            for (size_t i = 0; i < count; ++i)
                combinations.push_back(combinations[i] | lock);
        }
        return combinations;
    }

    // The modifier bit that the key producing `sym` sets, or 0 when no modifier carries it.
    uint16_t modifierOf(xcb_keysym_t sym) const
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        if (!symbols)
            return 0;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_key_symbols_free(symbols);
        if (!codes)
            return 0;
        uint16_t bit = 0;
        auto cookie = xcb_get_modifier_mapping(connection_);
        if (auto* reply = xcb_get_modifier_mapping_reply(connection_, cookie, nullptr)) {
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8 && !bit; ++modifier) {
                for (int k = 0; k < perModifier && !bit; ++k) {
                    for (const xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
                        if (map[modifier * perModifier + k] == *code)
                            bit = static_cast<uint16_t>(1u << modifier);
                    }
                }
            }
            std::free(reply);
        }
        std::free(codes);
        return bit;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    // The lock states grabbed for each live combination (key code, shortcut modifiers).
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint16_t>> held_;
};

}  // namespace

std::unique_ptr<KeyGrab> makeX11KeyGrab()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<X11KeyGrab>(connection, screen->root);
}

}  // namespace zanfo
