#pragma once
// What the program knows about itself: the program folder and its bundle.json, read afresh at each
// use (an update replaces the folder under the running program's successor, and a copied folder may
// have been renamed), with the build's own values when the file is missing or broken.

#include <cstdint>
#include <optional>
#include <string>

namespace zanfo {

// bundle.json's fields; each is set only when the file gives it as a string.
struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<std::string> shortVersion;  // the version shown to the user
    std::optional<std::string> version;       // the build number, as text
};

// The values this build writes into bundle.json.
BundleInfo builtInBundleInfo();
// The file at `path`; builtInBundleInfo() when it cannot be read or holds no JSON object.
BundleInfo bundleInfoFrom(const std::string& path);
// The bundle.json of programFolder().
BundleInfo bundleInfo();

// The build number: `version` when it is an optional "+" or "-" followed by decimal digits only that
// fit a signed 64-bit integer; otherwise 0.
int64_t appBuildOf(const BundleInfo& info);
// `shortVersion` when set; otherwise the decimal build number.
std::string appVersionOf(const BundleInfo& info);
// `displayName`, else `name`, else "Cette application" (in both interface languages).
std::string appNameOf(const BundleInfo& info);
// `displayName`, else the brand name of the build.
std::string displayNameOf(const BundleInfo& info);

int64_t appBuild();
std::string appVersion();
std::string appName();
// The identifier that an update's bundle.json must carry; empty when bundle.json names none.
std::string appIdentifier();

// The folder that holds bin/zanfo and share/: a program folder of its own, or /usr for the Debian
// package.
std::string programFolder();

// A program folder keeps bundle.json and Legal at its root. Installed under /usr (or any prefix laid
// out the same way), where the file-system hierarchy has no room for them, they are
// share/zanfo/bundle.json and share/doc/zanfo/Legal: each path below is the root one when that file
// exists, the shared one otherwise.
std::string bundleJsonIn(const std::string& folder);
std::string legalFileIn(const std::string& folder);

// The system's package manager owns the folder (/usr or a folder under it): an update must not
// replace it, whoever may write there.
bool isSystemInstall(const std::string& folder);

// bundle.json's "displayName" when it is a string, else the brand name of the build.
std::string displayName();
std::string displayNameFrom(const std::string& bundleJsonPath);

}  // namespace zanfo
