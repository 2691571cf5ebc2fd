#include "core/AppInfo.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace zanfo {

std::string appVersion()
{
    return ZANFO_VERSION;
}

std::string appBuild()
{
    return ZANFO_BUILD_NUMBER;
}

std::string programFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().parent_path().string();
}

std::string displayNameFrom(const std::string& bundleJsonPath)
{
    std::ifstream in(bundleJsonPath);
    if (in) {
        const auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        if (info.is_object()) {
            const auto it = info.find("displayName");
            if (it != info.end() && it->is_string())
                return it->get<std::string>();
        }
    }
    return ZANFO_BRAND_NAME;
}

std::string displayName()
{
    return displayNameFrom(programFolder() + "/bundle.json");
}

}  // namespace zanfo
