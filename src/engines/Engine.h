#pragma once
// The two translation engines share one contract: block texts in, one translation per text out, in
// the same order, or no result.

#include <optional>
#include <string>
#include <vector>

namespace zanfo {

using Translations = std::optional<std::vector<std::string>>;

inline constexpr const char* EngineOwn = "own";       // the chat-completions engine
inline constexpr const char* EngineDevice = "apple";  // the offline engine (stored value kept as is)

// "own" when the "engine" setting is exactly "own"; "apple" otherwise. Read afresh at every call.
std::string currentEngine();
std::string engineFor(const std::optional<std::string>& setting);

}  // namespace zanfo
