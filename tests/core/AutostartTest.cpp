/*
 * Exercises the autostart entry on real files: writing, replacing, removing and refusing it, and
 * the quoting of its Exec line. The fixture points XDG_CONFIG_HOME at a temporary folder before
 * each of its tests and puts the old value back afterwards; the quoting test needs no files and
 * does without it.
 */
#include "core/Autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zanfo {
namespace {

namespace fs = std::filesystem;

// A configuration folder of the test's own in XDG_CONFIG_HOME: the user's autostart folder is never
// touched.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zanfo-autostart-XXXXXX";
        dir = mkdtemp(pattern);
        // Copied at once, because the pointer from getenv() may not survive the setenv() below.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            oldConfig = old;
        // The config folder itself is not created, so enable() has to make the whole path.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        oldConfig ? setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    static std::string text(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    // Empty when the variable was not set, in which case TearDown() unsets it instead of leaving
    // an empty value.
    std::optional<std::string> oldConfig;
};

TEST_F(AutostartTest, TheEntryIsWrittenAndRemovedInTheConfigFolder)
{
    const fs::path entry = dir / "config/autostart/zanfo.desktop";
    EXPECT_EQ(Autostart::entryPath(), entry.string());
    EXPECT_FALSE(Autostart::isEnabled());

    ASSERT_TRUE(Autostart::enable("/usr/bin/zanfo")) << "the autostart folder is made when missing";
    EXPECT_TRUE(Autostart::isEnabled());
    const std::string written = text(entry);
    EXPECT_TRUE(written.starts_with("[Desktop Entry]\nType=Application\n")) << written;
    EXPECT_NE(written.find("\nExec=/usr/bin/zanfo --background\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nIcon=zanfo\n"), std::string::npos) << written;
    // Counts the folder's entries, so a temporary file left behind by the writing would show up.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "nothing else is left in the folder";

    ASSERT_TRUE(Autostart::enable("/opt/Zanfo/bin/zanfo"));
    EXPECT_NE(text(entry).find("\nExec=/opt/Zanfo/bin/zanfo --background\n"), std::string::npos) << "replaced";

    EXPECT_TRUE(Autostart::disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(Autostart::disable()) << "nothing to remove is no failure";

    EXPECT_FALSE(Autostart::enable("/opt/Zan\nfo/bin/zanfo")) << "a desktop entry holds no line break";
    // The entry was removed above, so this also shows that the refused call wrote nothing.
    EXPECT_FALSE(Autostart::isEnabled());
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsAFailure)
{
    // A plain file in the folder's place makes creation fail for any user, even one whom
    // permissions would not stop.
    std::ofstream(dir / "config") << "a file where the folder should be";
    EXPECT_FALSE(Autostart::enable("/usr/bin/zanfo"));
    EXPECT_FALSE(Autostart::isEnabled());
}

TEST(AutostartExec, ArgumentsAreQuotedAsTheDesktopEntrySpecificationAsks)
{
    // Two layers of escaping add up. Inside quotes a double quote, dollar, backtick or backslash
    // gets a backslash, then each backslash is doubled for the file: one backslash ends up as
    // four. A percent sign is doubled without needing quotes, and an apostrophe needs quotes but
    // no backslash.
    struct Case {
        const char* argument;
        const char* written;  // as it stands in the file
    } cases[] = {
        {"/usr/bin/zanfo", "/usr/bin/zanfo"},
        {"/home/me/Zanfo 2/bin/zanfo", R"("/home/me/Zanfo 2/bin/zanfo")"},
        {"/opt/100%/zanfo", "/opt/100%%/zanfo"},
        {"/opt/a\"b/zanfo", R"("/opt/a\\"b/zanfo")"},
        {"/opt/$HOME/zanfo", R"("/opt/\\$HOME/zanfo")"},
        {"/opt/a`b`/zanfo", R"("/opt/a\\`b\\`/zanfo")"},
        {"/opt/a\\b/zanfo", R"("/opt/a\\\\b/zanfo")"},
        {"/opt/it's/zanfo", R"("/opt/it's/zanfo")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Autostart::execArgument(c.argument), c.written) << c.argument;
}

}  // namespace
}  // namespace zanfo
