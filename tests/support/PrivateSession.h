#pragma once
// Tests that write to a key store run only inside the private session that tests/engines/with-services.sh
// or tests/support/with-desktop.sh starts: a throwaway gnome-keyring on a D-Bus session of its own, in
// a private home. Anywhere else (a developer's desktop) they would replace and delete the user's real
// keys, so they refuse: in SetUp, and again in TearDown, which runs even after a skip.

#include <cstdlib>
#include <cstring>
#include <string>

namespace zanfo::test {

// The wrapper names its private folder (ZANFO_TEST_SESSION, holding HOME) and the address of the bus it
// started (ZANFO_TEST_BUS); the bus this process talks to must be that one.
inline bool inPrivateSession()
{
    const char* folder = std::getenv("ZANFO_TEST_SESSION");
    const char* recorded = std::getenv("ZANFO_TEST_BUS");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* home = std::getenv("HOME");
    if (!folder || !*folder || !recorded || !*recorded || !bus || !home)
        return false;
    return std::strcmp(bus, recorded) == 0 && std::string(home).rfind(std::string(folder) + "/", 0) == 0;
}

inline constexpr const char* NotInPrivateSession =
    "writes to a key store: runs only in the private session of with-services.sh or with-desktop.sh";

}  // namespace zanfo::test
