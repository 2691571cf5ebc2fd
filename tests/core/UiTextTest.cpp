/*
 * Checks the helpers behind the texts the user sees: whether French is chosen, how the lines of a
 * block are joined, and which program name is shown. Each is tested through its return value
 * alone; only displayNameFrom reads a file.
 */
#include "core/UiText.h"
#include "core/AppInfo.h"
#include "core/Records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace zanfo {
namespace {

TEST(UiText, FirstPreferredLanguageDecides)
{
    // The language part of the first entry decides: "en-FR" is English in France and so not
    // French, and a later "fr" does not count. Capital "FR" and an empty list give false.
    struct Case {
        std::vector<std::string> languages;
        bool french;
    } cases[] = {
        {{"fr-CA", "en-US"}, true}, {{"fr"}, true},  {{"fr_FR"}, true}, {{"fr-FR"}, true}, {{"en-FR"}, false},
        {{"en-US", "fr"}, false},   {{"de"}, false}, {{"FR"}, false},   {{}, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& l : c.languages)
            name += l + " ";
        EXPECT_EQ(isFrenchFor(c.languages), c.french) << "[" << name << "]";
    }
}

TEST(UiText, BlockTextJoinsWithOneSpaceOrAListsLineBreaks)
{
    auto block = [](std::vector<std::string> texts) {
        TextBlock b;
        for (auto& t : texts)
            b.lines.push_back({t, {0, 0, 10, 10}});
        return b;
    };
    EXPECT_EQ(blockText(block({"Alone"})), "Alone");
    EXPECT_EQ(blockText(block({"A", "B"})), "A B");
    // The line's own trailing space and the joining space both stay, hence two spaces.
    EXPECT_EQ(blockText(block({"A ", "B"})), "A  B") << "nothing is trimmed";
    EXPECT_EQ(blockText(block({" x", "y ", "z"})), " x y  z");
    TextBlock list = block({"Inbox", "Sent", "Archive"});
    list.lineByLine = true;
    EXPECT_EQ(blockText(list), "Inbox\nSent\nArchive") << "a list's entries each on a line";
}

TEST(UiText, DisplayNameFromBundle)
{
    const std::string path = "/tmp/zanfo-bundle-test.json";
    std::ofstream(path) << R"({"displayName": "Zanfo Beta", "name": "Zanfo"})";
    EXPECT_EQ(displayNameFrom(path), "Zanfo Beta");
    // Opening an ofstream this way empties the file, so each case replaces the one before.
    std::ofstream(path) << R"({"displayName": 3})";
    EXPECT_EQ(displayNameFrom(path), "Zanfo") << "not a string: the brand name";
    std::ofstream(path) << "{broken";
    EXPECT_EQ(displayNameFrom(path), "Zanfo");
    std::remove(path.c_str());
    EXPECT_EQ(displayNameFrom(path), "Zanfo") << "no file";
}

}  // namespace
}  // namespace zanfo
