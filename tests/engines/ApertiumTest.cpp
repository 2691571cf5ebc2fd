// Runs the installed Apertium for real (scripts/setup installs the English, French, Spanish,
// Portuguese and Italian pairs).
#include "engines/Apertium.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

namespace zanfo {
namespace {

// Checks how language codes and mode names are reduced to two-letter pairs, then how an Apertium
// object lists the modes of a data folder and translates with them. The first two are tables of
// plain inputs and results; the others use the system's modes or a folder passed to the
// constructor. modes() and translate() return either a value or an error, so ok() is tested before
// a result is read. Two tests change state outside themselves, the locale variables and a
// temporary folder, and put it back or remove it.
TEST(Apertium, LanguageCodesComeDownToTwoLetters)
{
    // Region and script are dropped and case is ignored: "PT-br" gives "pt". An empty result means
    // the code is not usable, as with "e", the full word "english", a digit or a path.
    struct Case {
        const char* code;
        const char* primary;
    } cases[] = {{"en", "en"},      {"eng", "en"},   {"spa", "es"},   {"fr", "fr"}, {"zh-Hans", "zh"},
                 {"zh-Hant", "zh"}, {"pt_BR", "pt"}, {"PT-br", "pt"}, {"ja", "ja"}, {"", ""},
                 {"e", ""},         {"english", ""}, {"x1", ""},      {"../x", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(primaryLanguage(c.code), c.primary) << "'" << c.code << "'";
}

TEST(Apertium, ModeListKeepsPlainTwoLanguageModes)
{
    // Three of the six are left out: "eco-es-fr" has three parts, and "es-pt_BR" and "spa-eng_US"
    // name a regional variant. The rest keep their order and their names as written, and only
    // `from` and `to` become two-letter codes.
    const auto modes = plainModes({"eco-es-fr", "eng-spa", "es-fr", "es-pt_BR", "spa-eng_US", "ita-spa"});
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].name, "eng-spa");
    EXPECT_EQ(modes[0].from, "en");
    EXPECT_EQ(modes[0].to, "es");
    EXPECT_EQ(modes[1].name, "es-fr");
    EXPECT_EQ(modes[2].from, "it");
}

TEST(Apertium, ListsTheInstalledModes)
{
    const auto modes = Apertium().modes();
    ASSERT_TRUE(modes.ok()) << modes.error();
    std::vector<std::string> names;
    for (const auto& m : *modes)
        names.push_back(m.name);
    // Only these have to be there; a machine with more pairs installed passes too.
    for (const char* needed : {"eng-spa", "spa-eng", "fr-es", "es-fr", "es-pt", "pt-es", "spa-ita", "ita-spa"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
}

TEST(Apertium, TranslatesManyTextsInOnePassEachWholeAndInOrder)
{
    // The empty text sits in the middle on purpose: if it were dropped, the later results would
    // shift and r[4] would no longer be the cat. Several texts hold characters that Apertium's
    // stream format reserves, and the last has a blank line that must not split it in two.
    const std::vector<std::string> texts = {
        "Hello world",
        "Price: $5 [draft] <b>bold</b> & more",
        "The first line\nThe second line",
        "",
        "  The cat  ",
        "C:\\Users\\file.txt ^caret/ {braces} @me #1 *star",
        "The house is big.",
        "\"Quoted\" words",
        "Line with a blank line\n\nbelow it",
    };
    const auto result = Apertium().translate("eng-spa", texts);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->size(), texts.size());
    const auto& r = *result;
    EXPECT_EQ(r[0], "Hola Mundo");
    // Only the characters that must survive are checked, so the test does not depend on how the
    // dictionaries word the rest.
    for (const char* kept : {"$5", "[", "]", "<b>", "</b>", "&"})
        EXPECT_NE(r[1].find(kept), std::string::npos) << kept << " in " << r[1];
    EXPECT_EQ(std::count(r[2].begin(), r[2].end(), '\n'), 1) << r[2];
    EXPECT_NE(r[2].find("primera"), std::string::npos) << r[2];
    EXPECT_NE(r[2].find("segunda"), std::string::npos) << r[2];
    EXPECT_EQ(r[3], "");
    EXPECT_TRUE(r[4].starts_with("  ") && r[4].ends_with("  ")) << "'" << r[4] << "'";
    EXPECT_NE(r[4].find("gato"), std::string::npos) << r[4];
    for (const char* kept : {"\\", "^", "{", "}", "@", "#"})
        EXPECT_NE(r[5].find(kept), std::string::npos) << kept << " in " << r[5];
    EXPECT_EQ(r[6], "La casa es grande.");
    EXPECT_NE(r[7].find('"'), std::string::npos) << r[7];
    EXPECT_NE(r[8].find("\n\n"), std::string::npos) << r[8];
}

// A user whose locale names one that is not installed (LANG=fr_FR.UTF-8 on a machine with only
// C.UTF-8) still gets translations: apertium aborts at start in such a locale.
TEST(Apertium, TranslatesWhateverLocaleTheUserNames)
{
    // The optional keeps "not set" apart from "set to an empty string", so the restore can unset a
    // variable that was never there.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"LC_ALL", {}}, {"LANG", {}}};
    for (Saved& s : saved) {
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv calls below.
        if (const char* v = std::getenv(s.name))
            s.value = v;
    }
    setenv("LC_ALL", "xx_YY.UTF-8", 1);
    setenv("LANG", "xx_YY.UTF-8", 1);
    const auto result = Apertium().translate("eng-spa", {"The house is big."});
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the false locale to the tests that follow.
    for (const Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, std::vector<std::string>{"La casa es grande."});
}

TEST(Apertium, ListsTheModesAgainOnlyWhenTheirFolderChanged)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "zanfo-apertium-modes";
    // The folder has a fixed name, so one left by an interrupted run is cleared first; otherwise
    // copy_file would fail on the existing file.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data / "modes");
    const std::filesystem::path system = "/usr/share/apertium/modes";
    std::filesystem::copy_file(system / "eng-spa.mode", data / "modes" / "eng-spa.mode");
    // One object serves all the calls, so a list it still held from the first would show up as a
    // missing "spa-eng" in the last.
    const Apertium apertium(data.string());
    auto names = [&] {
        std::vector<std::string> listed;
        const auto modes = apertium.modes();
        EXPECT_TRUE(modes.ok()) << modes.error();
        // A failed listing is reported above and then read as an empty list, so the error is never
        // dereferenced.
        for (const ApertiumMode& m : modes ? *modes : std::vector<ApertiumMode>{})
            listed.push_back(m.name);
        return listed;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"eng-spa"});
    EXPECT_EQ(names(), std::vector<std::string>{"eng-spa"});
    std::filesystem::copy_file(system / "spa-eng.mode", data / "modes" / "spa-eng.mode");
    const auto listed = names();
    // Compared as sets, because the order in which the two modes are listed does not matter here.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{"eng-spa", "spa-eng"}));
    std::filesystem::remove_all(data);
}

TEST(Apertium, NoModesFolderMeansNoPairIsInstalled)
{
    const auto modes = Apertium("/nonexistent/zanfo-apertium").modes();
    // A missing folder is an error and not an empty list, and the message names the `modes` folder
    // that was looked for.
    ASSERT_FALSE(modes.ok());
    EXPECT_NE(modes.error().find("/nonexistent/zanfo-apertium/modes"), std::string::npos) << modes.error();
}

TEST(Apertium, RefusesAModeItDoesNotList)
{
    // A well-formed name that is not listed, a listed name with a shell command after it, a path
    // and an empty name. The second shows that starting with a listed name is not enough.
    for (const char* mode : {"eng-fra", "eng-spa; rm -rf /", "../../tmp/x", ""}) {
        const auto result = Apertium().translate(mode, {"Hello"});
        EXPECT_FALSE(result.ok()) << "'" << mode << "'";
    }
}

}  // namespace
}  // namespace zanfo
