/*
 * Checks the settings store against real files: values must survive into a second store opened on
 * the same path, an absent key must differ from an empty value, and damaged or odd files must read
 * as having no settings. TempSettings gives a test its own folder and store. The last two tests
 * cover the helpers around the store, the default path taken from the environment and the target
 * language with its fallback.
 */
#include "core/Settings.h"
#include "core/Languages.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace zanfo {
namespace {

TEST(Settings, AbsentIsNotEmpty)
{
    test::TempSettings temp;
    auto& store = temp.store();
    EXPECT_EQ(store.string("own.model.openai"), std::nullopt);
    store.setString("own.model.openai", "");
    EXPECT_EQ(store.string("own.model.openai"), std::string());

    // A fresh store over the same file sees what was written: every write reaches the file.
    IniSettingsStore again(store.path());
    EXPECT_EQ(again.string("own.model.openai"), std::string());
    EXPECT_EQ(again.string("own.model.mistral"), std::nullopt);

    // The second store was opened before this removal and must still notice it, so a store may not
    // go on answering from what it read earlier.
    store.remove("own.model.openai");
    EXPECT_EQ(again.string("own.model.openai"), std::nullopt);
}

TEST(Settings, IntegersAndStringsKeepTheirValues)
{
    test::TempSettings temp;
    auto& store = temp.store();
    store.setInteger("sc_key", 28);
    // Larger than 2147483647, the most a signed 32-bit integer holds, so a narrower type on the
    // way would show.
    store.setInteger("vum.remote.skipped", 4102444800LL);
    store.setString("sc_label", "T");
    // An equals sign, a semicolon and quotes have a meaning in INI files, and the last letters are
    // outside ASCII; the store has to escape them and read them back.
    store.setString("text", "a=b; c \"quoted\" é 日本");

    IniSettingsStore again(store.path());
    EXPECT_EQ(again.integer("sc_key"), 28);
    EXPECT_EQ(again.integer("vum.remote.skipped"), 4102444800LL);
    EXPECT_EQ(again.string("sc_label"), "T");
    EXPECT_EQ(again.string("text"), "a=b; c \"quoted\" é 日本");
    EXPECT_EQ(again.integer("sc_label"), std::nullopt) << "a letter is no integer";
    EXPECT_EQ(again.integer("missing"), std::nullopt);
}

TEST(Settings, DictionaryRoundTripTellsWholeNumbersFromFractions)
{
    test::TempSettings temp;
    SettingsDict feed{
        {"latest_build", int64_t{42}}, {"latest_version", std::string("1.2")}, {"ratio", 0.5}, {"mandatory", true}};
    temp.store().setDictionary("vum.remote.status", feed);

    IniSettingsStore again(temp.store().path());
    const auto read = again.dictionary("vum.remote.status");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, feed);
    EXPECT_EQ(again.string("vum.remote.status"), std::nullopt) << "a dictionary is not a string";
    EXPECT_EQ(again.dictionary("missing"), std::nullopt);
}

TEST(Settings, BrokenFileReadsAsAbsentKeys)
{
    test::TempSettings temp;
    // An ofstream creates a file but not its folder, so the folder must exist first.
    std::filesystem::create_directories(temp.dir() + "/zanfo");
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before a store reads it.
    std::ofstream(temp.store().path()) << "\x01\xff[[[garbage\nno equals sign here\n=\n";
    IniSettingsStore store(temp.store().path());
    EXPECT_EQ(store.string("target"), std::nullopt);
    store.setString("target", "de");
    EXPECT_EQ(IniSettingsStore(temp.store().path()).string("target"), "de");
}

// A FIFO in place of the settings file blocked every read forever; a folder or a FIFO there now reads
// as no settings, at once, and writes leave it as it is.
TEST(Settings, ASettingsPathThatIsNoFileReadsAsEmpty)
{
    test::TempSettings temp;
    std::filesystem::create_directories(temp.dir() + "/zanfo");
    const struct {
        const char* name;
        // An ASSERT inside one of these functions leaves only that function, not the test that
        // calls it.
        std::function<void(const std::string&)> make;
        std::filesystem::file_type type;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, std::filesystem::file_type::fifo},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         std::filesystem::file_type::directory},
    };
    for (const auto& c : cases) {
        const std::string path = temp.dir() + "/zanfo/" + c.name + ".conf";
        c.make(path);
        IniSettingsStore store(path);
        EXPECT_EQ(store.string("target"), std::nullopt) << c.name;
        EXPECT_EQ(store.integer("sc_key"), std::nullopt) << c.name;
        EXPECT_EQ(store.dictionary("vum.remote.status"), std::nullopt) << c.name;
        // Neither write may block, or put a regular file in place of what is there.
        store.setString("target", "de");
        store.remove("target");
        EXPECT_EQ(std::filesystem::status(path).type(), c.type) << c.name << ": left as it is";
    }
}

TEST(Settings, FileLivesUnderXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // A copy, because setenv may invalidate the text that getenv pointed to; afterwards the
    // pointer only tells whether the variable was set.
    const std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/elsewhere", 1);
    EXPECT_EQ(defaultSettingsPath(), "/tmp/elsewhere/zanfo/zanfo.conf");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(defaultSettingsPath(), "/home/someone/.config/zanfo/zanfo.conf");
    // If the variable was not set before, the unsetenv above has already put that state back.
    if (saved)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
}

TEST(Settings, TargetCode)
{
    test::TempSettings temp;
    EXPECT_EQ(targetCode(), "fr") << "absent";
    // Stored text comes back as it is, even an unknown code or an empty string; "fr" stands in
    // only for an absent key.
    for (const char* stored : {"de", "xx", "", "zh-Hans"}) {
        temp.store().setString("target", stored);
        EXPECT_EQ(targetCode(), stored);
    }
}

}  // namespace
}  // namespace zanfo
