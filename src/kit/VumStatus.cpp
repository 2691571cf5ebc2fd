/*
 * Turns the body of a status answer into a settings dictionary and reads single fields back out of
 * it. parseStatus parses the text and passes each top-level entry to toValue, which walks nested
 * arrays and objects recursively. One refused value anywhere drops the whole status, so a caller
 * gets a complete dictionary or none. The two field readers work on that dictionary and treat a
 * missing field and one of another type alike.
 */
#include "kit/VumStatus.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zanfo {

namespace {

std::optional<SettingsValue> toValue(const nlohmann::json& j, int depth)
{
    // Top-level entries start at depth 1, so a value at depth 64 is still converted and one at
    // depth 65 is refused. The limit also bounds this recursion.
    if (depth > MaxStatusDepth)
        return std::nullopt;
    switch (j.type()) {
    case nlohmann::json::value_t::null:
        return SettingsValue(nullptr);
    case nlohmann::json::value_t::boolean:
        return SettingsValue(j.get<bool>());
    case nlohmann::json::value_t::string:
        return SettingsValue(j.get<std::string>());
    case nlohmann::json::value_t::number_integer:
        return SettingsValue(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        // Whole numbers beyond the signed range can only be kept as fractions.
        const uint64_t n = j.get<uint64_t>();
        // 9223372036854775807 stays an integer; 9223372036854775808 becomes a double and may lose
        // its last digits.
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return SettingsValue(static_cast<double>(n));
        return SettingsValue(static_cast<int64_t>(n));
    }
    case nlohmann::json::value_t::number_float:
        return SettingsValue(j.get<double>());
    case nlohmann::json::value_t::array: {
        SettingsList list;
        for (const auto& item : j) {
            auto value = toValue(item, depth + 1);
            if (!value)
                return std::nullopt;
            list.push_back(std::move(*value));
        }
        return SettingsValue(std::move(list));
    }
    case nlohmann::json::value_t::object: {
        SettingsDict dict;
        for (const auto& [name, item] : j.items()) {
            auto value = toValue(item, depth + 1);
            if (!value)
                return std::nullopt;
            dict.emplace(name, std::move(*value));
        }
        return SettingsValue(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<SettingsDict> parseStatus(const std::string& body)
{
    // Without exceptions, text that is not JSON gives a discarded value, which the object check
    // below turns away too.
    const auto j = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
        return std::nullopt;
    SettingsDict status;
    for (const auto& [name, item] : j.items()) {
        if (item.is_null())
            continue;
        auto value = toValue(item, 1);
        if (!value)
            return std::nullopt;
        status.emplace(name, std::move(*value));
    }
    return status;
}

int64_t latestBuildOf(const SettingsDict& status)
{
    const auto it = status.find("latest_build");
    if (it == status.end())
        return 0;
    // get gives a null pointer when another type is stored, so 2.0, kept as a double, ends up as
    // 0.
    const int64_t* build = it->second.get<int64_t>();
    return build ? *build : 0;
}

std::optional<std::string> statusString(const SettingsDict& status, const char* field)
{
    const auto it = status.find(field);
    if (it == status.end())
        return std::nullopt;
    const std::string* text = it->second.get<std::string>();
    if (!text)
        return std::nullopt;
    return *text;
}

}  // namespace zanfo
