// The status object read from a feed body, the fields the update check reads from it, the status
// kept whole in the settings file, and the program's own build, version and name from bundle.json.
#include "kit/VumStatus.h"
#include "core/AppInfo.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

namespace zanfo {
namespace {

// Each body goes through parseStatus and the whole result is compared, so value types and nesting
// count as well as keys. Nulls are dropped at the top level only: the null inside "a" and the one
// under "b" both survive. Only a JSON object makes a status, and nesting is bounded, since 80
// arrays inside one another are refused.
TEST(VumStatus, TheBodyBecomesAStatusWithoutItsTopLevelNulls)
{
    struct Case {
        const char* name;
        std::string body;
        // No value means the body was refused. An empty dictionary is a different result: "{}" is
        // a valid status that has no fields.
        std::optional<SettingsDict> status;
    } cases[] = {
        {"a full feed",
         R"({"latest_build": 7, "latest_version": "1.4", "notes": "Faster.", "download_url": "https://x/z.zip",
             "signature": "c2ln"})",
         SettingsDict{{"latest_build", 7},
                      {"latest_version", "1.4"},
                      {"notes", "Faster."},
                      {"download_url", "https://x/z.zip"},
                      {"signature", "c2ln"}}},
        {"top-level nulls go", R"({"latest_build": 3, "notes": null})", SettingsDict{{"latest_build", 3}}},
        {"nested values stay, nulls included",
         R"({"extra": {"a": [1, 2.5, "x", true, null, {"b": null}], "c": {}}, "n": -4})",
         SettingsDict{
             {"extra", SettingsDict{{"a", SettingsList{1, 2.5, "x", true, nullptr, SettingsDict{{"b", nullptr}}}},
                                    {"c", SettingsDict{}}}},
             {"n", -4}}},
        {"whole numbers and fractions stay apart", R"({"a": 2, "b": 2.0, "c": 2e0})",
         SettingsDict{{"a", 2}, {"b", 2.0}, {"c", 2.0}}},
        {"beyond the signed range: a fraction", R"({"big": 18446744073709551615})",
         SettingsDict{{"big", 18446744073709551615.0}}},
        {"an empty object", "{}", SettingsDict{}},
        {"a JSON array", "[1, 2]", std::nullopt},
        {"a string", R"("zanfo")", std::nullopt},
        {"null", "null", std::nullopt},
        {"not JSON", "<html>Not here</html>", std::nullopt},
        {"cut short", R"({"latest_build": 7)", std::nullopt},
        {"empty", "", std::nullopt},
        {"too deep", R"({"a": )" + std::string(80, '[') + std::string(80, ']') + "}", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseStatus(c.body), c.status) << c.name;
}

// Zero stands for every value that is not stored as an integer, so a caller cannot tell an absent
// build from a malformed one. 4.0 gives 0 because the parser keeps it as a fraction, and
// 9223372036854775808 gives 0 because it is one past the largest int64_t and is no longer an
// integer after parsing.
TEST(VumStatus, LatestBuildIsAWholeNumberOrZero)
{
    struct Case {
        const char* name;
        const char* body;
        int64_t build;
    } cases[] = {
        {"an integer", R"({"latest_build": 42})", 42},
        {"the largest", R"({"latest_build": 9223372036854775807})", 9223372036854775807LL},
        {"negative", R"({"latest_build": -3})", -3},
        {"absent", R"({"latest_version": "2"})", 0},
        {"a fraction", R"({"latest_build": 4.5})", 0},
        {"written with a fraction", R"({"latest_build": 4.0})", 0},
        {"a string", R"({"latest_build": "42"})", 0},
        {"true", R"({"latest_build": true})", 0},
        {"beyond the signed range", R"({"latest_build": 9223372036854775808})", 0},
    };
    // value() throws on a refused body, so each case here has to be a JSON object.
    for (const Case& c : cases)
        EXPECT_EQ(latestBuildOf(parseStatus(c.body).value()), c.build) << c.name;
}

TEST(VumStatus, StringFieldsAreReadOnlyWhenTheyAreStrings)
{
    // Covers the three situations a reader has to tell apart: an empty string that is present, a
    // value of another type, and a missing key. The last two both come back as no value, while the
    // empty string comes back as itself.
    const SettingsDict status = parseStatus(R"({"notes": "", "latest_version": 2, "signature": "abc"})").value();
    EXPECT_EQ(statusString(status, "notes"), "");
    EXPECT_EQ(statusString(status, "latest_version"), std::nullopt);
    EXPECT_EQ(statusString(status, "signature"), "abc");
    EXPECT_EQ(statusString(status, "download_url"), std::nullopt);
}

// The nested text holds quotes, an equals sign, a semicolon and non-ASCII letters, which could
// clash with the syntax of a settings file, and the lists hold a null that has to come back as a
// null.
TEST(VumStatus, TheStatusIsKeptWholeInTheSettingsFile)
{
    test::TempSettings temp;
    const SettingsDict status =
        parseStatus(R"({"latest_build": 9, "ratio": 0.25, "flag": false, "nested": {"list": [1, "two", 3.5,
                       [null, {"deep": "é 日本 \"quoted\" a=b; c"}]], "empty": []}})")
            .value();
    temp.store().setDictionary(keys::RemoteStatus, status);
    // A second store on the same path has to get the status from the file, so the comparison does
    // not rest on what the first store holds in memory.
    IniSettingsStore again(temp.store().path());
    EXPECT_EQ(again.dictionary(keys::RemoteStatus), status);
    // Replaced whole: nothing of the old status stays.
    temp.store().setDictionary(keys::RemoteStatus, SettingsDict{{"latest_build", 10}});
    // Opened after the second write, so it shows what the file holds now. Had the two dictionaries
    // been merged, "ratio", "flag" and "nested" would still be there.
    EXPECT_EQ(IniSettingsStore(temp.store().path()).dictionary(keys::RemoteStatus),
              (SettingsDict{{"latest_build", 10}}));
}

// The build is parsed from "version", and the version shown is "shortVersion" or, without a usable
// one, the parsed build as text: "+7" gives 7 and then "7". The application name tries
// "displayName", then "name", then a fixed phrase, whereas the display name skips "name", so
// {"name": "Zan"} gives "Zan" and "Zanfo".
TEST(BundleInfo, BuildVersionAndNameComeFromTheBundleAtEachUse)
{
    struct Case {
        const char* name;
        const char* json;
        // Text that is not wholly an optional sign and digits, or that overflows, gives 0 rather
        // than a clamped or partly read number.
        int64_t build;
        const char* version;
        const char* appName;
        const char* displayName;
    } cases[] = {
        {"all set", R"({"displayName": "Zanfo Beta", "name": "Zanfo", "shortVersion": "1.2", "version": "42"})", 42,
         "1.2", "Zanfo Beta", "Zanfo Beta"},
        {"a plus sign", R"({"version": "+7"})", 7, "7", "Cette application", "Zanfo"},
        {"a minus sign", R"({"version": "-7"})", -7, "-7", "Cette application", "Zanfo"},
        {"the most negative", R"({"version": "-9223372036854775808"})", INT64_MIN, "-9223372036854775808",
         "Cette application", "Zanfo"},
        {"overflow", R"({"version": "9223372036854775808"})", 0, "0", "Cette application", "Zanfo"},
        {"a space", R"({"version": " 7"})", 0, "0", "Cette application", "Zanfo"},
        {"a dotted version", R"({"version": "1.2"})", 0, "0", "Cette application", "Zanfo"},
        {"a sign alone", R"({"version": "+"})", 0, "0", "Cette application", "Zanfo"},
        {"two signs", R"({"version": "+-7"})", 0, "0", "Cette application", "Zanfo"},
        {"a number, not a string", R"({"version": 7, "shortVersion": 3})", 0, "0", "Cette application", "Zanfo"},
        {"only a name", R"({"name": "Zan"})", 0, "0", "Zan", "Zanfo"},
    };
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path = "/tmp/zanfo-kit-bundle-" + std::to_string(getpid()) + ".json";
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. All cases share one path, so a value remembered from an
        // earlier case would show up as a failure in the next.
        std::ofstream(path, std::ios::trunc) << c.json;
        const BundleInfo info = bundleInfoFrom(path);
        EXPECT_EQ(appBuildOf(info), c.build) << c.name;
        EXPECT_EQ(appVersionOf(info), c.version) << c.name;
        EXPECT_EQ(appNameOf(info), c.appName) << c.name;
        EXPECT_EQ(displayNameOf(info), c.displayName) << c.name;
    }
    // From here on the path names no file, which the last checks depend on.
    std::remove(path.c_str());
    const BundleInfo built = builtInBundleInfo();
    EXPECT_EQ(bundleInfoFrom(path).version, built.version) << "no file: the build's own values";
    EXPECT_EQ(bundleInfoFrom(path).identifier, "com.tandrel.zanfo");
}

}  // namespace
}  // namespace zanfo
