/*
 * Checks that currentEngine() matches the stored "engine" setting exactly: "own" selects "own",
 * while an absent, empty, differently cased, space-padded or other value gives "apple".
 */
#include "engines/Engine.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

TEST(Engine, OnlyExactOwnSelectsTheOnlineEngine)
{
    test::TempSettings temp;
    EXPECT_EQ(currentEngine(), "apple") << "absent";
    struct Case {
        const char* stored;
        const char* engine;
    } cases[] = {{"own", "own"},     {"Own", "apple"},    {" own", "apple"}, {"own ", "apple"},
                 {"apple", "apple"}, {"claude", "apple"}, {"", "apple"}};
    // One store serves all cases, each overwriting the value before it.
    for (const auto& c : cases) {
        temp.store().setString("engine", c.stored);
        EXPECT_EQ(currentEngine(), c.engine) << "'" << c.stored << "'";
    }
}

}  // namespace
}  // namespace zanfo
