// Programs run with an argument list, alone or joined by pipes.
#include "engines/ProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>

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

// A chain kept running answers text after text up to the byte that ends each; one that ended, hangs or
// answers more than once at a time is caught in that exchange.
TEST(RunningChain, AnswersEachTextAndCatchesAChainThatEndedHangsOrRunsAhead)
{
    using namespace std::chrono_literals;
    const std::vector<std::string> echo{"sh", "-c", "exec cat"};
    const auto chain = RunningChain::start({echo, {"sed", "-u", "s/^/>/"}});
    ASSERT_TRUE(chain.ok()) << chain.error();
    EXPECT_EQ((*chain)->pids().size(), 2u);
    for (const std::string& text : std::vector<std::string>{"hello", "world", std::string(300000, 'x')}) {
        const auto answer = (*chain)->exchange(text + '\n', '\n', 5s);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, ">" + text);
    }

    struct Case {
        const char* name;
        std::vector<std::string> program;
    } cases[] = {
        {"ended", {"true"}},
        {"hangs", {"sleep", "10"}},
        {"answers twice", {"sh", "-c", "while read -r line; do printf '%s\\n%s\\n' \"$line\" \"$line\"; done"}},
    };
    for (const Case& c : cases) {
        const auto broken = RunningChain::start({echo, c.program});
        ASSERT_TRUE(broken.ok()) << c.name;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE((*broken)->exchange("one\n", '\n', 500ms).ok()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
        EXPECT_FALSE((*broken)->exchange("three\n", '\n', 500ms).ok()) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
