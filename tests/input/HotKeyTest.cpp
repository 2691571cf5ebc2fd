// The global shortcut on a real X server: presses sent with xdotool from whatever window has the
// focus, lock keys on and off, a combination held by another X client.
#include "input/HotKey.h"
#include "input/Shortcut.h"

#include "support/Desktop.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace zanfo {
namespace {

constexpr uint32_t KeyT = 28;
constexpr uint32_t KeyY = 29;
constexpr uint32_t ControlAlt = Shortcut::Control | Shortcut::Alt;
constexpr int X11ControlAlt = 0x4 | 0x8;  // ControlMask | Mod1Mask

struct Counter {
    int presses = 0;
    HotKey::Callback callback()
    {
        return [this] { ++presses; };
    }
};

// Num Lock's state as the X server reports it.
bool numLockOn()
{
    return test::toolOutput("xset", {"q"}).contains(QRegularExpression("Num Lock:\\s+on"));
}

TEST(HotKey, IdsAreFreshAndReplacingLeavesOneLiveEntry)
{
    Counter first, second, third;
    auto hotKey = std::make_unique<HotKey>(KeyT, ControlAlt, first.callback());
    const uint32_t firstId = hotKey->id();
    hotKey->unregister();
    hotKey = std::make_unique<HotKey>(KeyT, ControlAlt, second.callback());
    hotKey->unregister();
    hotKey = std::make_unique<HotKey>(KeyT, ControlAlt, third.callback());
    EXPECT_EQ(HotKey::liveCount(), 1u);
    EXPECT_GT(hotKey->id(), firstId + 1);

    HotKey::dispatch(firstId);  // a press that arrives for a replaced registration
    HotKey::dispatch(0);        // an event whose id could not be read
    EXPECT_EQ(first.presses + second.presses + third.presses, 0);
    HotKey::dispatch(hotKey->id());
    EXPECT_EQ(third.presses, 1);

    hotKey->unregister();
    hotKey->unregister();  // twice is harmless
    hotKey.reset();
    EXPECT_EQ(HotKey::liveCount(), 0u);
}

TEST(HotKey, FiresFromAnotherProgramsWindowWhateverLockIsOn)
{
    test::OtherClient window(ZANFO_TEST_X_CLIENT, {"window"});
    ASSERT_EQ(window.answer(), "ready");
    Counter counter;
    HotKey hotKey(KeyT, ControlAlt, counter.callback());
    ASSERT_EQ(hotKey.registration(), Registration::Live);

    struct Case {
        const char* name;
        const char* toggle;  // lock key pressed before the shortcut, and again after it
    } cases[] = {{"no lock", nullptr}, {"Num Lock", "Num_Lock"}, {"Caps Lock", "Caps_Lock"}};
    for (const Case& c : cases) {
        if (c.toggle) {
            ASSERT_TRUE(test::press(c.toggle)) << c.name;
        }
        if (c.toggle && std::string(c.toggle) == "Num_Lock") {
            EXPECT_TRUE(numLockOn());
        }
        const int before = counter.presses;
        ASSERT_TRUE(test::press("ctrl+alt+t")) << c.name;
        EXPECT_TRUE(test::waitUntil([&] { return counter.presses == before + 1; })) << c.name;
        if (c.toggle) {
            ASSERT_TRUE(test::press(c.toggle)) << c.name;
        }
    }
    EXPECT_FALSE(numLockOn());
}

TEST(HotKey, OnlyTheExactModifiersFire)
{
    Counter counter;
    HotKey hotKey(KeyT, ControlAlt, counter.callback());
    ASSERT_EQ(hotKey.registration(), Registration::Live);
    // Presses with other modifiers go to the focused window, not to the shortcut; the last press
    // shows that the events before it have been seen.
    for (const char* other : {"t", "ctrl+t", "alt+t", "ctrl+alt+shift+t", "ctrl+alt+y", "ctrl+alt+t"}) {
        ASSERT_TRUE(test::press(other)) << other;
    }
    EXPECT_TRUE(test::waitUntil([&] { return counter.presses == 1; }));
    test::settle();
    EXPECT_EQ(counter.presses, 1);
}

TEST(HotKey, AReplacedCombinationIsInertAndTheNewOneFires)
{
    Counter oldKey, newKey;
    auto hotKey = std::make_unique<HotKey>(KeyT, ControlAlt, oldKey.callback());
    hotKey->unregister();
    hotKey = std::make_unique<HotKey>(KeyY, Shortcut::Control | Shortcut::Shift, newKey.callback());
    ASSERT_EQ(hotKey->registration(), Registration::Live);
    ASSERT_TRUE(test::press("ctrl+alt+t"));
    ASSERT_TRUE(test::press("ctrl+shift+y"));
    EXPECT_TRUE(test::waitUntil([&] { return newKey.presses == 1; }));
    EXPECT_EQ(oldKey.presses, 0);
    EXPECT_EQ(HotKey::liveCount(), 1u);

    // The old combination is free again for every lock combination: another client can take it.
    test::OtherClient other(ZANFO_TEST_X_CLIENT, {"grab", QString::number(KeyT),
                                                  QString::number(X11ControlAlt | 0x10 /* Mod2: Num Lock */)});
    EXPECT_EQ(other.answer(), "granted");
}

TEST(HotKey, ACombinationHeldByAnotherClientIsRefusedSilently)
{
    test::OtherClient holder(ZANFO_TEST_X_CLIENT, {"grab", QString::number(KeyY), QString::number(X11ControlAlt)});
    ASSERT_EQ(holder.answer(), "granted");
    Counter counter;
    HotKey hotKey(KeyY, ControlAlt, counter.callback());
    EXPECT_EQ(hotKey.registration(), Registration::HeldByAnother);
    ASSERT_TRUE(test::press("ctrl+alt+y"));
    test::settle();
    EXPECT_EQ(counter.presses, 0);
}

TEST(HotKey, ARefusedRegistrationLeavesNoPartialGrab)
{
    // The other client holds only the Num Lock variant: the registration is refused as a whole, and
    // the plain combination is not kept grabbed.
    {
        test::OtherClient holder(ZANFO_TEST_X_CLIENT,
                                 {"grab", QString::number(KeyY), QString::number(X11ControlAlt | 0x10)});
        ASSERT_EQ(holder.answer(), "granted");
        HotKey hotKey(KeyY, ControlAlt, [] {});
        EXPECT_EQ(hotKey.registration(), Registration::HeldByAnother);
    }
    test::OtherClient plain(ZANFO_TEST_X_CLIENT, {"grab", QString::number(KeyY), QString::number(X11ControlAlt)});
    EXPECT_EQ(plain.answer(), "granted");
}

// Moves Num Lock to another modifier for one test, and back to Mod2 after it.
class NumLockOn {
public:
    explicit NumLockOn(const char* modifier)
    {
        ok_ = test::runTool("xmodmap",
                            {"-e", "remove mod2 = Num_Lock", "-e", QString("add %1 = Num_Lock").arg(modifier)});
    }
    ~NumLockOn()
    {
        test::runTool("xmodmap",
                      {"-e", "remove mod3 = Num_Lock", "-e", "remove mod5 = Num_Lock", "-e", "add mod2 = Num_Lock"});
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// The keymap changes while the shortcut is live: the release gives back the grabs that were taken
// (Num Lock on Mod2 then), not those the new keymap would call for.
TEST(HotKey, AKeymapChangeLeavesNoGrabBehindAfterTheRelease)
{
    auto hotKey = std::make_unique<HotKey>(KeyY, ControlAlt, [] {});
    ASSERT_EQ(hotKey->registration(), Registration::Live);
    {
        NumLockOn moved("mod3");
        ASSERT_TRUE(moved.ok());
        hotKey.reset();
    }
    for (int lock : {0x0, 0x2 /* Lock */, 0x10 /* Mod2 */, 0x12}) {
        test::OtherClient other(ZANFO_TEST_X_CLIENT,
                                {"grab", QString::number(KeyY), QString::number(X11ControlAlt | lock)});
        EXPECT_EQ(other.answer(), "granted") << "lock state " << lock;
    }
}

}  // namespace
}  // namespace zanfo
