#include "core/LanguageDetector.h"

#include <QString>

// The detector's headers use size_t and friends without including them: <cstdio> comes first, in a
// block of its own so that sorting the includes keeps it there.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

namespace zanfo {

std::optional<std::string> detectLanguage(const std::string& utf8Text)
{
    // The detector trusts its input to be valid UTF-8; a round trip through QString replaces any
    // malformed sequence, so recognised text with a stray byte cannot mislead it.
    const QByteArray text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())).toUtf8();

    CLD2::Language top3[3];
    int percent3[3];
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language language = CLD2::ExtDetectLanguageSummary(
        text.constData(), static_cast<int>(text.size()), /*is_plain_text=*/true, top3, percent3, &textBytes, &reliable);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (!code || std::string(code) == "un")
        return std::nullopt;
    return std::string(code);
}

}  // namespace zanfo
