#pragma once
// The two engines as one run uses them. The desktop adds the language download window
// (LanguageDownloadWindow.h); `zanfo translate` builds them headless.

#include "engines/OwnEngine.h"
#include "engines/Translator.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace zanfo {

class Engines {
public:
    explicit Engines(std::shared_ptr<LanguageDownload> download);

    // The chat-completions engine: a list of texts.size() strings, or no result (no key, bad address,
    // network failure, unreadable answer). Blocks; call off the main thread.
    Translations ownTranslate(const std::vector<std::string>& texts, const std::string& target) const;
    // The offline engine: a list, or no result (unsupported pair, missing packages, Apertium failure).
    Translations deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                 const std::string& target);
    // The current provider's name for the progress toast ("Mistral", "Autre / Other", …).
    static std::string providerName();

    OwnEngine& own() { return own_; }
    Translator& device() { return device_; }

private:
    OwnEngine own_;
    Translator device_;
};

// For `zanfo translate`: no window; a pair whose packages are missing names them on `err` and gives no
// result.
std::unique_ptr<Engines> headlessEngines(std::ostream& err);

}  // namespace zanfo
