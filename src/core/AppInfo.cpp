/*
 * Answers questions about the program's name, version and location from a JSON file beside its
 * executable. The path runs from programFolder() through bundleJsonIn() to bundleInfoFrom(), and
 * the functions ending in "Of" turn the resulting fields into values with fallbacks. Nothing is
 * cached, so each parameterless getter finds and parses the file again, and two calls may see
 * different contents.
 */
#include "core/AppInfo.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace zanfo {

namespace {

std::optional<std::string> stringField(const nlohmann::json& info, const char* name)
{
    const auto it = info.find(name);
    // A number such as 42 counts as absent; the type check also keeps get() from throwing.
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

BundleInfo builtInBundleInfo()
{
    return {ZANFO_IDENTIFIER, ZANFO_BRAND_NAME, ZANFO_BRAND_NAME, ZANFO_VERSION, ZANFO_BUILD_NUMBER};
}

BundleInfo bundleInfoFrom(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return builtInBundleInfo();
    // Without exceptions, malformed text yields a discarded value, which is no object and so takes
    // the fallback below.
    const auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!info.is_object())
        return builtInBundleInfo();
    // Fields missing from a valid object stay empty and are not filled in from the build's values.
    return {stringField(info, "identifier"), stringField(info, "name"), stringField(info, "displayName"),
            stringField(info, "shortVersion"), stringField(info, "version")};
}

BundleInfo bundleInfo()
{
    return bundleInfoFrom(bundleJsonIn(programFolder()));
}

int64_t appBuildOf(const BundleInfo& info)
{
    if (!info.version)
        return 0;
    // from_chars takes a "-" but no "+", so the sign is cut off and only a minus put back: "+12"
    // gives 12, "-7" gives -7, while "+-5" and "1.2" give 0.
    std::string_view text = *info.version;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    // The digits are read with their sign, so that the most negative number still fits.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

std::string appVersionOf(const BundleInfo& info)
{
    return info.shortVersion ? *info.shortVersion : std::to_string(appBuildOf(info));
}

std::string appNameOf(const BundleInfo& info)
{
    if (info.displayName)
        return *info.displayName;
    if (info.name)
        return *info.name;
    return "Cette application";
}

std::string displayNameOf(const BundleInfo& info)
{
    return info.displayName ? *info.displayName : ZANFO_BRAND_NAME;
}

int64_t appBuild()
{
    return appBuildOf(bundleInfo());
}

std::string appVersion()
{
    return appVersionOf(bundleInfo());
}

std::string appName()
{
    return appNameOf(bundleInfo());
}

std::string appIdentifier()
{
    return bundleInfo().identifier.value_or("");
}

std::string programFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    // Drops the file name and its directory: /opt/zanfo/bin/zanfo gives /opt/zanfo.
    return exe.parent_path().parent_path().string();
}

namespace {

std::string rootOrShared(const std::string& folder, const std::string& name, const std::string& shared)
{
    std::error_code ec;
    const std::string root = folder + "/" + name;
    // An error while looking counts as not there; the shared path is returned without checking
    // that it exists.
    return std::filesystem::exists(root, ec) ? root : folder + "/" + shared + "/" + name;
}

}  // namespace

std::string bundleJsonIn(const std::string& folder)
{
    return rootOrShared(folder, "bundle.json", "share/zanfo");
}

std::string legalFileIn(const std::string& folder)
{
    return rootOrShared(folder, "Legal", "share/doc/zanfo");
}

bool isSystemInstall(const std::string& folder)
{
    const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path usr("/usr");
    // Compares whole path components, so /usr/local matches but /usrlocal does not. Normalising
    // first turns /usr/../opt into /opt; symbolic links are not resolved.
    const auto [end, rest] = std::mismatch(usr.begin(), usr.end(), path.begin(), path.end());
    return end == usr.end();
}

std::string displayNameFrom(const std::string& bundleJsonPath)
{
    return displayNameOf(bundleInfoFrom(bundleJsonPath));
}

std::string displayName()
{
    return displayNameOf(bundleInfo());
}

}  // namespace zanfo
