#include "engines/KeyStore.h"
#include "engines/OwnEngine.h"
#include "engines/OwnSettings.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zanfo {
namespace {

// Without a Secret Service (CI has no session bus) a key reads as missing and writes fail silently.
TEST(NoKeyring, KeysReadAsMissingAndTheOnlineEngineStaysQuiet)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zanfo-no-bus", 1);
    test::TempSettings temp;
    OwnSettings::setKey("sk-lost");
    EXPECT_EQ(OwnSettings::key(), "");
    EXPECT_FALSE(OwnEngine::isReady());
    EXPECT_FALSE(OwnEngine().translate({"Hello"}, "fr").has_value());
}

}  // namespace
}  // namespace zanfo
