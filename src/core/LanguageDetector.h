#pragma once
// The dominant language of a text, as a code ("en", "fr", "zh", "zh-Hant", "ja", …), or none when
// the text is too short or too mixed to tell.

#include <optional>
#include <string>

namespace zanfo {

std::optional<std::string> detectLanguage(const std::string& utf8Text);

}  // namespace zanfo
