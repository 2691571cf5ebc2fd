// Apertium kept running, against the one-shot run of the same modes: the real programs, the public
// pages' blocks, and stages killed or stopped while they serve.
#include "engines/ApertiumPipelines.h"
#include "engines/ProcessRunner.h"
#include "engines/Translator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zanfo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ApertiumPipelines, ModeLinesBecomeArgumentListsWithApertiumsParameters)
{
    using Stages = std::vector<std::vector<std::string>>;
    struct Case {
        const char* line;
        std::optional<Stages> stages;
    } cases[] = {
        {"lt-proc -z '/d/en.automorf.bin' | apertium-tagger -z -g $2 '/d/en.prob' | lt-proc -z $1 '/d/gen.bin'\n",
         Stages{{"lt-proc", "-z", "/d/en.automorf.bin"},
                {"apertium-tagger", "-z", "-g", "/d/en.prob"},
                {"lt-proc", "-z", "-n", "/d/gen.bin"}}},
        {"cg-proc '/d/a b.rlx.bin'|apertium-pretransfer",
         Stages{{"cg-proc", "/d/a b.rlx.bin"}, {"apertium-pretransfer"}}},
        {"lt-proc 'it'\\''s.bin'", std::nullopt},
        {"lt-proc x.bin > out", std::nullopt},
        {"lt-proc x.bin; rm y", std::nullopt},
        {"lt-proc $HOME/x.bin", std::nullopt},
        {"lt-proc x$1", std::nullopt},
        {"lt-proc | | cat", std::nullopt},
        {"lt-proc 'x.bin", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modeStages(c.line), c.stages) << c.line;
}

// The texts a request sends and the streams the modes answer with, each done here exactly as by
// apertium-destxt and apertium-retxt, or left to them.
TEST(ApertiumPipelines, FormatsTextsAsApertiumsOwnTextFormatPrograms)
{
    const char* texts[] = {
        "Hello world\n",
        "Hello world\n\nSave the file\n",
        "End.\n\nWhy?\n\nx:\n\n3\n\n(x)\n\n«y»\n",
        "a  b\tc \td\t e   f g\n",
        "Price: $5 [draft] <b>bold</b> & more\n\nC:\\Users\\file.txt ^caret/ {braces} @me #1 *star\n",
        "é ü — “q” ½ 日本語\n\n\nthree breaks before\n",
        "Tilde~joined\n",
        "a \n\nb\n",
        "a\n\n b\n",
        "one line\nbreak\n",
        "no end",
        "\n\nstarts blank\n",
    };
    int done = 0;
    for (const char* text : texts) {
        const auto byProgram = runProgram({"apertium-destxt"}, text);
        ASSERT_TRUE(byProgram.ok()) << byProgram.error();
        const auto here = deformatted(text);
        if (here) {
            EXPECT_EQ(*here, *byProgram) << text;
            ++done;
        }
        const auto back = runProgram({"apertium-retxt"}, *byProgram);
        ASSERT_TRUE(back.ok()) << back.error();
        if (const auto reformattedHere = reformatted(*byProgram)) {
            EXPECT_EQ(*reformattedHere, *back) << text;
        }
    }
    EXPECT_GE(done, 6);
    for (const char* stream : {"Hola.[][\n\n]Por qu\\\\é\\[x\\]?.[][\n]", "a..[][\n\n]b.[]", "a[ \t]b.[][\n]"}) {
        const auto back = runProgram({"apertium-retxt"}, stream);
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_TRUE(reformatted(stream).has_value()) << stream;
        EXPECT_EQ(*reformatted(stream), *back) << stream;
    }
    EXPECT_FALSE(reformatted("a[<b>]c").has_value());
    EXPECT_FALSE(reformatted("a\\").has_value());
}

struct Page {
    std::string name;
    std::string lang;
    std::vector<std::string> texts;
};

// The blocks of the public pages at ratio 1 (those at ratio 2 hold the same texts).
std::vector<Page> publicPages()
{
    std::vector<Page> pages;
    if (!fs::is_directory(ZANFO_PUBLIC_PAGES))
        return pages;
    for (const auto& entry : fs::directory_iterator(ZANFO_PUBLIC_PAGES)) {
        const std::string file = entry.path().filename().string();
        if (!file.ends_with("@1x.json"))
            continue;
        std::ifstream in(entry.path());
        const nlohmann::json truth = nlohmann::json::parse(in);
        Page page{file, truth.at("lang").get<std::string>(), {}};
        for (const auto& block : truth.at("blocks"))
            page.texts.push_back(block.at("text").get<std::string>());
        pages.push_back(std::move(page));
    }
    std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
    return pages;
}

ModeRun through(ApertiumPipelines& pipelines)
{
    return [&pipelines](const std::vector<std::string>& modes, const std::string& input, std::string*) {
        return pipelines.run(modes, input);
    };
}

// Every block of every public page whose pair is installed, all of a page's blocks in one call as a
// request sends them, and a page of texts with apertium's special characters: the same translations
// as the one-shot run, block for block.
TEST(ApertiumPipelines, AnswerAsTheOneShotRunOnThePublicPages)
{
    std::vector<Page> pages = publicPages();
    if (pages.empty())
        GTEST_SKIP() << "no public pages in " << ZANFO_PUBLIC_PAGES;
    pages.push_back({"special characters",
                     "en",
                     {"Price: $5 [draft] <b>bold</b> & more", "C:\\Users\\file.txt ^caret/ {braces} @me #1 *star",
                      "Tabs\tand  double spaces", "Tilde~joined words", "Why? Yes. No!", "«Quoted» \"twice\"",
                      "The first line\nThe second line", "  The cat  "}});
    const Apertium apertium;
    const Translator translator(nullptr);
    ApertiumPipelines pipelines;
    int compared = 0;
    for (const Page& page : pages) {
        const std::string target = page.lang == "fr" ? "en" : "fr";
        const PairRoute route = translator.route(page.lang, target);
        if (route.status != PairStatus::Installed)
            continue;  // German and Japanese have no Apertium pair here
        const auto once = apertium.translate(route.modes, page.texts, route.listed);
        ASSERT_TRUE(once.ok()) << page.name << ": " << once.error();
        for (int pass = 0; pass < 2; ++pass) {  // the second through pipelines that already served
            const auto kept = apertium.translate(route.modes, page.texts, route.listed, through(pipelines));
            ASSERT_TRUE(kept.ok()) << page.name << ": " << kept.error();
            ASSERT_EQ(kept->size(), once->size()) << page.name;
            for (size_t i = 0; i < once->size(); ++i)
                EXPECT_EQ((*kept)[i], (*once)[i]) << page.name << ", block " << i << ": " << page.texts[i];
        }
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

// A stage that dies before or during a request, or stops answering: the request still gets the
// one-shot run's translation, and the mode's pipeline has been started again for the next request,
// which goes through it.
TEST(ApertiumPipelines, AFailedStageFallsBackToTheOneShotRunAndIsStartedAgain)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back("Save the changes to the document before closing the window number " + std::to_string(i));
    const Apertium apertium;
    const PairRoute route = Translator(nullptr).route("en", "fr");
    ASSERT_EQ(route.status, PairStatus::Installed);
    const auto expected = apertium.translate(route.modes, texts, route.listed);
    ASSERT_TRUE(expected.ok()) << expected.error();

    struct Case {
        const char* name;
        int signal;
        std::chrono::milliseconds after;  // from the start of the request; negative: before it
    } cases[] = {
        {"killed before the request", SIGKILL, -1ms},
        {"killed during the request", SIGKILL, 150ms},
        {"stopped during the request", SIGSTOP, 150ms},
    };
    for (const Case& c : cases) {
        auto pipelines = std::make_shared<ApertiumPipelines>(std::string(), 1500ms);
        Translator translator(nullptr);
        translator.keepPipelinesRunning(pipelines);
        ASSERT_TRUE(pipelines->keep(route.modes)) << c.name;
        const std::string& mode = route.modes.back();
        const std::vector<pid_t> before = pipelines->stagePids(mode);
        ASSERT_GT(before.size(), 3u) << c.name;
        const pid_t victim = before[before.size() / 2];

        if (c.after < 0ms)
            kill(victim, c.signal);
        auto request = std::async(std::launch::async, [&] { return translator.translate(texts, "en", "fr"); });
        if (c.after >= 0ms) {
            std::this_thread::sleep_for(c.after);
            kill(victim, c.signal);
        }
        const Translations translated = request.get();
        ASSERT_TRUE(translated.has_value()) << c.name;
        EXPECT_EQ(*translated, *expected) << c.name;

        const std::vector<pid_t> restarted = pipelines->stagePids(mode);
        ASSERT_EQ(restarted.size(), before.size()) << c.name;
        EXPECT_NE(restarted, before) << c.name;
        const auto next = apertium.translate(route.modes, {texts[0]}, route.listed, through(*pipelines));
        ASSERT_TRUE(next.ok()) << c.name << ": " << next.error();
        EXPECT_EQ(next->front(), expected->front()) << c.name;
        EXPECT_EQ(pipelines->stagePids(mode), restarted) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
