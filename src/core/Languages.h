#pragma once
// The nine target languages, in menu order, and the target setting.

#include <array>
#include <string>

namespace zanfo {

struct TargetLanguage {
    const char* code;         // stored in the "target" setting and handed to the engines
    const char* nativeName;   // shown in menus in both interface languages
    const char* englishName;  // names the language in the chat-completions instruction
};

inline constexpr std::array<TargetLanguage, 9> targetLanguages{{
    {"fr", "Français", "French"},
    {"en", "English", "English"},
    {"es", "Español", "Spanish"},
    {"de", "Deutsch", "German"},
    {"it", "Italiano", "Italian"},
    {"pt", "Português", "Portuguese"},
    {"nl", "Nederlands", "Dutch"},
    {"ja", "日本語", "Japanese"},
    {"zh-Hans", "中文", "Simplified Chinese"},
}};

inline constexpr const char* DefaultTarget = "fr";

// The "target" setting as stored (any text, even empty), or "fr" when absent.
std::string targetCode();

}  // namespace zanfo
