/*
 * Checks which install folders count as the system's and where bundle.json and the Legal file are
 * found for each kind of install. The first test works on paths alone; the second builds both
 * layouts in a temporary folder and follows bundle.json on to the display name and build number.
 */
#include "core/AppInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zanfo {
namespace {

namespace fs = std::filesystem;

TEST(AppInfo, TheSystemsPackageManagerOwnsWhatIsUnderUsr)
{
    // Whole path components count, so /usrx is outside, and /usr/../opt is resolved to /opt first.
    // A relative usr does not match.
    struct Case {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr", true},      {"/usr/", true},       {"/usr/local", true},      {"/usr/lib/zanfo", true},
        {"/usrx", false},    {"/opt/Zanfo", false}, {"/home/me/Zanfo", false}, {"/usr/../opt", false},
        {"/tmp/usr", false}, {"usr", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSystemInstall(c.folder), c.system) << c.folder;
}

TEST(AppInfo, BundleJsonAndLegalAtTheRootOrWhereTheSystemKeepsThem)
{
    // mkdtemp() writes the final name into this buffer, so it must be a writable array.
    char pattern[] = "/tmp/zanfo-appinfo-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const fs::path folder = dir / "Zanfo";
    const fs::path usr = dir / "usr";
    fs::create_directories(folder);
    fs::create_directories(usr / "share/zanfo");
    fs::create_directories(usr / "share/doc/zanfo");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // they are read.
    std::ofstream(folder / "bundle.json") << R"({"displayName": "Zanfo Folder", "version": "7"})";
    std::ofstream(folder / "Legal") << "terms";
    std::ofstream(usr / "share/zanfo/bundle.json") << R"({"displayName": "Zanfo Packaged", "version": "8"})";
    std::ofstream(usr / "share/doc/zanfo/Legal") << "terms";

    EXPECT_EQ(bundleJsonIn(folder.string()), (folder / "bundle.json").string());
    EXPECT_EQ(legalFileIn(folder.string()), (folder / "Legal").string());
    EXPECT_EQ(bundleJsonIn(usr.string()), (usr / "share/zanfo/bundle.json").string());
    EXPECT_EQ(legalFileIn(usr.string()), (usr / "share/doc/zanfo/Legal").string());
    EXPECT_EQ(displayNameFrom(bundleJsonIn(usr.string())), "Zanfo Packaged");
    EXPECT_EQ(appBuildOf(bundleInfoFrom(bundleJsonIn(folder.string()))), 7);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zanfo
