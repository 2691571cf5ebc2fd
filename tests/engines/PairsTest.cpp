// Every offline pair that scripts/setup makes available translates for real, directly or through
// Spanish: the pairs are worked out from the engine's own package table and the setup script's
// package list, so a pair whose mode needs a program that setup leaves out fails here.
#include "core/Languages.h"
#include "engines/Translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace zanfo {
namespace {

using Pair = std::pair<std::string, std::string>;

// The apertium-… packages that scripts/setup installs (its list, comments left out).
std::set<std::string> setupPackages()
{
    std::ifstream script(ZANFO_SETUP_SCRIPT);
    std::set<std::string> names;
    std::string line;
    const std::regex package(R"((^|\s)(apertium(-[a-z]+)*)(?=\s|$))");
    while (std::getline(script, line)) {
        line = line.substr(0, line.find('#'));
        for (auto m = std::sregex_iterator(line.begin(), line.end(), package); m != std::sregex_iterator(); ++m)
            names.insert((*m)[2]);
    }
    return names;
}

// The target languages' ordered pairs whose route, on a machine with no pair yet, needs only packages
// that setup installs: the pairs every machine set up by it offers.
std::vector<Pair> offeredPairs()
{
    const std::set<std::string> installed = setupPackages();
    std::vector<Pair> pairs;
    for (const TargetLanguage& from : targetLanguages)
        for (const TargetLanguage& to : targetLanguages) {
            const PairRoute r = routeFor(from.code, to.code, {}, true);
            if (r.status == PairStatus::Supported &&
                std::all_of(r.packages.begin(), r.packages.end(),
                            [&](const std::string& p) { return installed.count(p); }))
                pairs.emplace_back(from.code, to.code);
        }
    return pairs;
}

// The programs that an installed mode runs and that are nowhere on the PATH.
std::string missingPrograms(const std::vector<std::string>& modes)
{
    std::string missing;
    for (const std::string& mode : modes) {
        std::ifstream file("/usr/share/apertium/modes/" + mode + ".mode");
        std::string step;
        while (std::getline(file, step, '|')) {
            std::istringstream words(step);
            std::string program;
            words >> program;
            if (!program.empty() && std::system(("command -v " + program + " >/dev/null").c_str()) != 0)
                missing += " " + program + " (" + mode + ")";
        }
    }
    return missing;
}

std::string named(const Pair& p)
{
    return p.first + " → " + p.second;
}

TEST(Pairs, SetupOffersEveryPairAmongEnglishFrenchSpanishPortugueseAndItalian)
{
    const std::set<std::string> packages = setupPackages();
    EXPECT_TRUE(packages.count("apertium")) << "scripts/setup installs no apertium";

    std::set<std::string> offered;
    for (const Pair& p : offeredPairs())
        offered.insert(named(p));
    std::set<std::string> expected;
    for (const char* from : {"en", "fr", "es", "pt", "it"})
        for (const char* to : {"en", "fr", "es", "pt", "it"})
            if (std::string(from) != to)
                expected.insert(named({from, to}));
    EXPECT_EQ(offered, expected);
}

TEST(Pairs, EveryOfferedPairTranslatesASentence)
{
    // One sentence per source language, and the word for "water" that its translation must hold.
    const std::map<std::string, std::pair<std::string, std::string>> sentences = {
        {"en", {"The children drink fresh water.", "water"}}, {"fr", {"Les enfants boivent de l'eau fraîche.", "eau"}},
        {"es", {"Los niños beben agua fresca.", "agua"}},     {"pt", {"As crianças bebem água fresca.", "água"}},
        {"it", {"I bambini bevono acqua fresca.", "acqua"}},
    };
    const std::vector<Pair> pairs = offeredPairs();
    ASSERT_FALSE(pairs.empty());

    for (const Pair& p : pairs) {
        ASSERT_TRUE(sentences.count(p.first)) << "no sentence in " << p.first;
        ASSERT_TRUE(sentences.count(p.second)) << "no word for water in " << p.second;
    }

    // A few pairs run side by side: each is a pipeline of processes that mostly wait on their neighbours.
    constexpr size_t Workers = 4;
    Translator translator(nullptr);
    std::vector<std::pair<PairRoute, Translations>> runs(pairs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < Workers; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < pairs.size(); i = next++) {
                const auto& [from, to] = pairs[i];
                runs[i] = {translator.route(from, to), translator.translate({sentences.at(from).first}, from, to)};
            }
        });
    for (std::thread& worker : workers)
        worker.join();

    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const auto& [route, translated] = runs[i];
        const std::string& source = sentences.at(p.first).first;
        const std::string& water = sentences.at(p.second).second;
        SCOPED_TRACE(named(p));
        EXPECT_EQ(route.status, PairStatus::Installed) << "scripts/setup installs its packages";
        EXPECT_LE(route.modes.size(), 2u);
        if (!translated || translated->size() != 1) {
            ADD_FAILURE() << "no translation of \"" << source
                          << "\"; programs missing:" << missingPrograms(route.modes);
            continue;
        }
        const std::string& answer = translated->front();
        EXPECT_NE(answer.find_first_not_of(" \t\n"), std::string::npos) << "empty translation";
        EXPECT_NE(answer, source);
        EXPECT_NE(answer.find(water), std::string::npos) << "\"" << source << "\" gave \"" << answer << "\"";
    }
}

}  // namespace
}  // namespace zanfo
