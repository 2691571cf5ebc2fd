// Programs run with an argument list, alone or joined by pipes.
#include "engines/ProcessRunner.h"

#include <gtest/gtest.h>

namespace zanfo {
namespace {

TEST(ProcessRunner, FailuresAreValuesAndLongTextsFlowThrough)
{
    EXPECT_FALSE(runProgram({"zanfo-no-such-program"}, "x").ok());
    const auto failed = runProgram({"sh", "-c", "echo oops >&2; exit 3"}, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("status 3"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("oops"), std::string::npos) << failed.error();
    // A child that stops reading early must not take the caller down with SIGPIPE.
    const std::string big(4 * 1024 * 1024, 'x');
    EXPECT_TRUE(runProgram({"true"}, big).ok());
    const auto echoed = runProgram({"cat"}, big);
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(echoed->size(), big.size());

    const auto piped = runPipeline({{"tr", "a-z", "A-Z"}, {"tr", "O", "0"}}, "hello world\n");
    ASSERT_TRUE(piped.ok()) << piped.error();
    EXPECT_EQ(*piped, "HELL0 W0RLD\n");
    const auto broken = runPipeline({{"cat"}, {"sh", "-c", "cat >/dev/null; exit 4"}, {"cat"}}, big);
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("status 4"), std::string::npos) << broken.error();
    EXPECT_FALSE(runPipeline({{"cat"}, {"zanfo-no-such-program"}}, big).ok());
}

// Every program runs in C.UTF-8, whatever locale the caller names.
TEST(ProcessRunner, ProgramsRunInTheUtf8Locale)
{
    const auto locale = runProgram({"sh", "-c", "printf %s \"$LC_ALL\""}, {});
    ASSERT_TRUE(locale.ok()) << locale.error();
    EXPECT_EQ(*locale, "C.UTF-8");
}

}  // namespace
}  // namespace zanfo
