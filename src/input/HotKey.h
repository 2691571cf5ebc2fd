#pragma once
// The global shortcut while it is live: a key with its modifiers that runs a callback on the main
// thread when pressed in any program. Every registration gets a fresh id; a process-wide table maps
// live ids to their callbacks, so a press that arrives for a replaced registration calls nothing.

#include <cstdint>
#include <functional>
#include <memory>

namespace zanfo {

// How the platform answered a registration.
enum class Registration {
    Live,           // presses reach the callback
    HeldByAnother,  // another program holds the combination; the shortcut stays silent
    Unavailable,    // no X server to register with (another platform, or a headless run)
};

// The platform side of a shortcut: X11 grabs the key on the root window (X11KeyGrab.cpp).
class KeyGrab {
public:
    virtual ~KeyGrab() = default;
    // Grabs the combination and reports presses through HotKey::pressed(keyCode, modifiers).
    virtual Registration grab(uint32_t keyCode, uint32_t modifiers) = 0;
    virtual void release(uint32_t keyCode, uint32_t modifiers) = 0;
};

class HotKey {
public:
    using Callback = std::function<void()>;

    // Registers the combination (modifiers: Shortcut's mask bits). A refused registration is silent.
    HotKey(uint32_t keyCode, uint32_t modifiers, Callback callback);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // Removes the platform registration and forgets the callback; a second call does nothing.
    void unregister();

    uint32_t id() const { return id_; }
    Registration registration() const { return registration_; }

    // A press of keyCode with exactly these modifiers, seen by the platform: every live registration
    // of it is looked up and called from the main thread's event loop, after this returns.
    static void pressed(uint32_t keyCode, uint32_t modifiers);
    // Calls the callback registered under `id`, if it is still live (main thread).
    static void dispatch(uint32_t id);
    // How many registrations are live: one after any number of replacements.
    static std::size_t liveCount();

    // The platform's key grab: X11 when the application runs on an X server. Tests may install another.
    static void setKeyGrab(std::unique_ptr<KeyGrab> grab);

private:
    uint32_t keyCode_;
    uint32_t modifiers_;
    uint32_t id_;
    Registration registration_ = Registration::Unavailable;
};

// The X server's key grab, or none when the application is not connected to one.
std::unique_ptr<KeyGrab> makeX11KeyGrab();

}  // namespace zanfo
