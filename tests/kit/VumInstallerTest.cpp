// The installer's own steps: the Ed25519 signature check, the safe unpacking of an archive, the
// search for the new program folder, and the script that swaps the folders after the program ended.
#include "KitSupport.h"

#include "kit/VumInstaller.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace zanfo {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Converts UTF-8 literals so that the case tables can spell archive entries inline. In this file
// the result goes to test::makeArchive as an argument list: an option followed by its operands, so
// --dir takes a path, --file a path and its content, --link a path and its target.
QStringList items(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* item : list)
        out << QString::fromUtf8(item);
    return out;
}

// A skip in SetUp also keeps the test body from running, so no test of this fixture meets an
// environment without the keys.
class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::besideTheSite())
            GTEST_SKIP() << "needs the keys of tests/kit/with-update-site.sh";
    }
};

TEST_F(Installer, TheSignatureMustBeTheUpdateKeysOverTheseBytes)
{
    TempDir dir;
    const std::string archive = dir / "a.zip";
    const std::string other = dir / "b.zip";
    test::writeText(archive, "the archive's bytes");
    test::writeText(other, "other bytes");
    const std::string bytes = test::readText(archive);
    const std::string good = test::signFile(archive);
    const std::string key = test::env("ZANFO_TEST_UPDATE_PUBLIC_KEY");
    // An Ed25519 signature has 64 bytes, which base64 writes as 22 groups of 4 characters, 88 in
    // all; a public key of 32 bytes takes 11 groups, 44. Without these two checks an empty or
    // cut-off key would make the negative rows pass for the wrong reason.
    ASSERT_EQ(good.size(), 88u);
    ASSERT_EQ(key.size(), 44u);
    // 63 bytes are 21 full groups of 3, so this is well-formed base64 of 84 characters without
    // padding. It decodes without trouble and is just one byte too short for a signature.
    const std::string shortSignature = QByteArray(63, 'x').toBase64().toStdString();

    // Each row spoils one input and leaves the others right. In the row with more after the
    // base64, the good signature ends in "==" because 64 leaves a remainder of 1 when divided by
    // 3; a decoder that stopped at that padding would still return the 64 right bytes, and the
    // text must be refused all the same.
    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        bool valid;
    } cases[] = {
        {"the update key's signature of these bytes", good, key, true},
        {"a signature of other bytes", test::signFile(other), key, false},
        {"a signature by another key", test::signFile(archive, test::env("ZANFO_TEST_OTHER_KEY")), key, false},
        {"an empty signature", "", key, false},
        {"not base64", "%%%%", key, false},
        {"63 bytes", shortSignature, key, false},
        {"base64 with more after it", good + "AAAA", key, false},
        {"a build without a key", good, "", false},
        {"a key of 31 bytes", good, QByteArray(31, 'k').toBase64().toStdString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vumSignatureValid(bytes, c.signature, c.key), c.valid) << c.name;
}

TEST_F(Installer, UnpackingWritesNothingOutsideItsFolder)
{
    // The chain row needs links to be resolved and not only their text: "here/.." looks like the
    // folder itself, but "here" points to ".", so its ".." is the parent of the target. The write
    // through "in" is refused although that link stays inside, because nothing may be extracted
    // through a symlink.
    struct Case {
        const char* name;
        QStringList items;
        const char* error;  // a part of the failure's description; "" for none
    } cases[] = {
        {"folders, files and a link inside",
         items({"--dir", "Zanfo", "--dir", "Zanfo/share", "--file", "Zanfo/share/a.txt", "A", "--link", "Zanfo/lib",
                "share", "--link", "Zanfo/share/self", "../share/a.txt"}),
         ""},
        {"a .. step", items({"--file", "Zanfo/ok", "x", "--file", "../../../escaped", "x"}), "Path contains '..'"},
        {"a .. step inside", items({"--file", "Zanfo/../../../../escaped", "x"}), "Path contains '..'"},
        {"an absolute path", items({"--file", "@OUT/absolute", "x"}), "Path is absolute"},
        {"a link to an absolute path", items({"--link", "esc", "@OUT", "--file", "esc/pwned", "x"}),
         "Link leads out of the archive: esc"},
        {"a link climbing out",
         items({"--dir", "a", "--link", "a/esc", "../../../../out", "--file", "a/esc/pwned", "x"}),
         "Link leads out of the archive: a/esc"},
        {"a write through a link inside", items({"--dir", "sub", "--link", "in", "sub", "--file", "in/f", "x"}),
         "Cannot extract through symlink"},
        {"a chain of links leading out", items({"--link", "here", ".", "--link", "up", "here/.."}),
         "Link leads out of the archive: up"},
    };
    // The loop variable is not const because the placeholder in the row's items is replaced below.
    for (Case& c : cases) {
        TempDir dir;
        const std::string outside = dir / "out";
        // The target lies three levels below the temporary folder to match the rows' steps. From
        // t/u/x, "../../../escaped" would land in the temporary folder itself, and the link a/esc
        // to "../../../../out" would reach the "out" folder. A different depth here needs
        // different rows, or an escape would land where nobody looks.
        const std::string target = dir / "t/u/x";
        fs::create_directories(outside);
        fs::create_directories(target);
        // The temporary path exists only from here on, so the table says @OUT, both as a whole
        // link target and as the start of a file path.
        c.items.replaceInStrings("@OUT", QString::fromStdString(outside));
        const std::string zip = dir / "a.zip";
        ASSERT_TRUE(test::makeArchive(zip, c.items)) << c.name;
        const auto done = vumUnpackZip(test::readText(zip), target);
        if (*c.error) {
            // This has to be an ASSERT: the description is read next, and it belongs to a failure
            // only.
            ASSERT_FALSE(done) << c.name;
            EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
        } else {
            // The description is named in the streamed message, which googletest evaluates only
            // when the expectation fails, so a success never asks for it.
            EXPECT_TRUE(done) << c.name << ": " << done.error();
        }
        // These three lists are checked for the accepted archive too. An escape of any row would
        // add a name to "out" or next to a.zip, and one that climbed a step less would show up
        // beside "u".
        EXPECT_EQ(test::entriesOf(outside), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(test::entriesOf(dir.path()), (std::vector<std::string>{"a.zip", "out", "t"})) << c.name;
        EXPECT_EQ(test::entriesOf(dir / "t"), std::vector<std::string>{"u"}) << c.name;
    }
}

TEST_F(Installer, UnpackingKeepsModesAndLinks)
{
    TempDir dir;
    const std::string source = dir / "src";
    test::makeFakeProgram(source, "2", "new", dir / "launches");
    // The target is relative, so the link still points to its neighbour once the tree is unpacked
    // under another folder.
    fs::create_symlink("tag", source + "/share/current");
    fs::permissions(source + "/share/tag", fs::perms::owner_read);  // the user's rights come back
    const std::string zip = dir / "a.zip";
    ASSERT_TRUE(test::makeArchive(zip, {"--tree", QString::fromStdString(source), "Zanfo"}));
    fs::create_directories(dir / "x");
    ASSERT_TRUE(vumUnpackZip(test::readText(zip), dir / "x"));
    const std::string app = dir / "x/Zanfo";
    // Masking leaves only the owner's execute bit to compare; the other bits of the mode are left
    // open here.
    EXPECT_EQ(fs::status(app + "/bin/zanfo").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The source file had no write bit, so a plain copy of its mode would fail here.
    EXPECT_EQ(fs::status(app + "/share/tag").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    // The first check reads the link's own text, which shows it is still a link and not a copy of
    // the file; the second follows it to the content.
    EXPECT_EQ(fs::read_symlink(app + "/share/current"), "tag");
    EXPECT_EQ(test::readText(app + "/share/current"), "new\n");
}

TEST_F(Installer, UnpackingSomethingElseThanAZipFails)
{
    TempDir dir;
    fs::create_directories(dir / "x");
    // The text begins with the signature of a zip's local file header, so looking at the first
    // four bytes is not enough to refuse it. The space after \x04 also ends the hex escape.
    const auto done = vumUnpackZip("PK\x03\x04 but then nothing of a zip", dir / "x");
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().empty());
}

TEST_F(Installer, TheNewProgramIsTheFirstFolderWithOurIdentifier)
{
    struct Folder {
        const char* path;
        const char* identifier;  // nullptr: no bundle.json; "broken": not JSON
        bool program;            // holds bin/zanfo
    };
    // A bundle.json ends the search below its folder, whether it names another program or cannot
    // be parsed, while a folder without one is searched further. The name order row lists B before
    // A, so that the order of creation cannot give the expected answer by chance.
    struct Case {
        const char* name;
        std::vector<Folder> folders;
        const char* found;
    } cases[] = {
        {"at the top", {{"Zanfo", "com.tandrel.zanfo", true}}, "Zanfo"},
        {"deeper down", {{"a", nullptr, false}, {"a/b/Zanfo", "com.tandrel.zanfo", true}}, "a/b/Zanfo"},
        {"the first in name order",
         {{"B/Zanfo", "com.tandrel.zanfo", true}, {"A/Zanfo", "com.tandrel.zanfo", true}},
         "A/Zanfo"},
        {"not inside another program",
         {{"Other", "com.example.other", true}, {"Other/Zanfo", "com.tandrel.zanfo", true}},
         ""},
        {"not inside a broken bundle", {{"Odd", "broken", false}, {"Odd/Zanfo", "com.tandrel.zanfo", true}}, ""},
        {"our identifier without the program", {{"Zanfo", "com.tandrel.zanfo", false}}, ""},
        {"another identifier only", {{"Zanfo", "com.example.zanfo", true}}, ""},
        {"nothing", {{"docs", nullptr, false}}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string root = dir / "x";
        fs::create_directories(root);
        for (const Folder& f : c.folders) {
            const std::string folder = root + "/" + f.path;
            fs::create_directories(folder);
            // The null check must come first, since building a std::string from a null pointer is
            // undefined.
            if (f.identifier && std::string(f.identifier) == "broken")
                test::writeText(folder + "/bundle.json", "{not json");
            else if (f.identifier)
                test::writeText(folder + "/bundle.json", std::string("{\"identifier\": \"") + f.identifier + "\"}");
            if (f.program) {
                test::writeText(folder + "/bin/zanfo", "#!/bin/sh\n");
                fs::permissions(folder + "/bin/zanfo", fs::perms::owner_all);
            }
        }
        const std::string found = vumFindApp(root, "com.tandrel.zanfo");
        // An empty "found" means no result at all, so it must not be joined to the root; otherwise
        // the expectation would be the root with a slash.
        EXPECT_EQ(found, *c.found ? root + "/" + c.found : "") << c.name;
    }
}

// A complete program is reachable only through the link x/linked, and the root x is a complete
// program as well. Neither may be returned, so the answer is empty.
TEST_F(Installer, TheSearchFollowsNoLinkAndSkipsTheRootItself)
{
    TempDir dir;
    test::makeFakeProgram(dir / "elsewhere/Zanfo", "2", "new", dir / "launches");
    test::makeFakeProgram(dir / "x", "2", "new", dir / "launches");
    fs::create_symlink(dir / "elsewhere/Zanfo", dir / "x/linked");
    EXPECT_EQ(vumFindApp(dir / "x", "com.tandrel.zanfo"), "");
}

// A process that stands for the running program until it is killed.
class Sleeper {
public:
    Sleeper() { process_.start("sleep", {"1000"}); }
    // A failed ASSERT leaves the test early; the destructor then still ends the process.
    ~Sleeper() { end(); }
    int64_t pid() const { return process_.processId(); }
    // May be called twice, as the test calls it and the destructor follows. Waiting also reaps the
    // child: until then a killed process keeps its id as a zombie, and whoever watches that id
    // would still find it.
    void end()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
};

TEST_F(Installer, TheScriptSwapsOnlyOnceTheProgramHasEndedAndNeverLosesTheInstalledOne)
{
    struct Case {
        const char* name;
        // Runs after both fake programs exist and before the digests are taken, so its changes
        // count as the starting state.
        std::function<void(const TempDir&)> prepare;
        bool swapped;                   // the new program is installed
        std::vector<std::string> left;  // what the program's folder holds afterwards
    } cases[] = {
        {"a clean swap", [](const TempDir&) {}, true, {"Zanfo"}},
        {"an earlier backup is replaced",
         [](const TempDir& dir) { test::writeText(dir / "apps/Zanfo.old/stale", "old"); },
         true,
         {"Zanfo"}},
        {"an earlier backup that cannot be removed is set aside",
         [](const TempDir& dir) {
             // Deleting "stale" needs write permission on "locked", which is taken away here, so
             // the old backup cannot be removed. The swap has to succeed regardless and leave that
             // backup as it was.
             test::writeText(dir / "apps/Zanfo.old/locked/stale", "old");
             fs::permissions(dir / "apps/Zanfo.old/locked", fs::perms::owner_read | fs::perms::owner_exec);
         },
         true,
         {"Zanfo", "Zanfo.old"}},
        {"a copy that fails",
         [](const TempDir& dir) {
             // A file nobody may read makes the copy of the new program fail after it has begun,
             // so the installed folder must survive a half-made copy. This relies on a user other
             // than root, whom modes do not stop.
             test::writeText(dir / "t/x/Zanfo/share/unreadable", "secret");
             fs::permissions(dir / "t/x/Zanfo/share/unreadable", fs::perms::none);
         },
         false,
         {"Zanfo"}},
        {"a folder that takes no copy",
         [](const TempDir& dir) { fs::permissions(dir / "apps", fs::perms::owner_read | fs::perms::owner_exec); },
         false,
         {"Zanfo"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        TempDir dir;
        const std::string installed = dir / "apps/Zanfo";
        const std::string fresh = dir / "t/x/Zanfo";
        const std::string launches = dir / "launches";
        // Both programs report to the same file, so its content tells which one was started and
        // how often.
        test::makeFakeProgram(installed, "1", "old", launches);
        test::makeFakeProgram(fresh, "2", "new", launches);
        c.prepare(dir);
        const auto before = test::treeDigest(installed);
        // Most rows have no such folder; the value is compared only where the stale backup is
        // expected to stay.
        const auto stale = test::treeDigest(dir / "apps/Zanfo.old");

        Sleeper program;
        QProcess script;
        // With sh -c, the first argument after the script becomes $0, so "sh" fills that place and
        // $1, $2 and $3 are the installed folder, the new one and the temporary folder. The new
        // program lies inside the temporary folder, so that folder can only go once the copy is
        // done.
        script.start("/bin/sh", {"-c", QString::fromStdString(vumInstallerScript(program.pid())), "sh",
                                 QString::fromStdString(installed), QString::fromStdString(fresh),
                                 QString::fromStdString(dir / "t")});
        // Only the first row pays for the second of waiting. It must stay the clean swap: the
        // check of "apps" below expects no earlier backup in it.
        if (first) {
            // While the program runs, the script only waits.
            test::settle(1000);
            EXPECT_EQ(script.state(), QProcess::Running) << c.name;
            EXPECT_EQ(test::treeDigest(installed), before) << c.name;
            EXPECT_EQ(test::entriesOf(dir / "apps"), std::vector<std::string>{"Zanfo"}) << c.name;
            EXPECT_FALSE(fs::exists(launches)) << c.name;
            first = false;
        }
        program.end();
        ASSERT_TRUE(script.waitForFinished(20000)) << c.name;
        // The exit code is 0 for a swap that failed as well; the outcome shows in the folders and
        // in which program was started.
        EXPECT_EQ(script.exitCode(), 0) << c.name;
        // The started program writes its line on its own time, possibly after the script has
        // ended, hence the second wait.
        ASSERT_TRUE(test::waitUntil([&] { return test::lineWritten(launches); }))
            << c.name << ": a program was started";

        const std::string tag = c.swapped ? "new" : "old";
        // The whole file is compared, so exactly one start is accepted, and it must come from the
        // installed path and not from the temporary one.
        EXPECT_EQ(test::readText(launches), installed + " " + tag + "\n") << c.name;
        EXPECT_EQ(test::readText(installed + "/share/tag"), tag + "\n") << c.name;
        if (!c.swapped) {
            EXPECT_EQ(test::treeDigest(installed), before) << c.name << ": the installed folder is untouched";
        }
        EXPECT_FALSE(fs::exists(dir / "t")) << c.name << ": the temporary folder is gone";
        if (c.left.size() > 1) {
            EXPECT_EQ(test::treeDigest(dir / "apps/Zanfo.old"), stale) << c.name << ": the stale backup is kept";
        }
        // Comes after the digest comparisons because it changes permissions inside the tree.
        TempDir::makeWritable(dir / "apps");
        // The full list also rules out a half-made copy left under some other name.
        EXPECT_EQ(test::entriesOf(dir / "apps"), c.left) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
