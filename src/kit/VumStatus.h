#pragma once
// The status feed's object: what the maker publishes at https://<site>/status/<app>.json, read into a
// settings dictionary (kept whole under vum.remote.status), and the fields the update check reads.

#include "core/Settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zanfo {

// The body of a feed answer as a status: a JSON object with its top-level null entries removed.
// Nested values are kept as they are, nulls included. Not JSON, another top-level value, or values
// nested deeper than MaxStatusDepth: no status.
inline constexpr int MaxStatusDepth = 64;
std::optional<SettingsDict> parseStatus(const std::string& body);

// `latest_build` when it is a JSON integer that fits a signed 64-bit number; otherwise 0. A number
// written with a fraction or an exponent (2.0, 2e0) is not an integer.
int64_t latestBuildOf(const SettingsDict& status);
// The field when it is a string.
std::optional<std::string> statusString(const SettingsDict& status, const char* field);

}  // namespace zanfo
