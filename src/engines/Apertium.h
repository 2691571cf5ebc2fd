#pragma once
// The Apertium program: its installed translation modes and one pass of many texts through a mode.
// It is always started with an argument list, never through a shell, and a mode name is used only when
// the modes folder holds it (a mode names a script that apertium runs).

#include "core/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zanfo {

// An installed direction, with its languages as two-letter codes ("eng-spa" is en → es).
struct ApertiumMode {
    std::string name;
    std::string from;
    std::string to;
};

// The two-letter code of a language code from the pipeline or an Apertium mode ("zh-Hans" → "zh",
// "eng" → "en", "pt_BR" → "pt"); "" when it is not a language code.
std::string primaryLanguage(const std::string& code);

// Runs a chain of modes over a text as `apertium -u` does each, one after another: the answer, and
// what the modes wrote on standard error when it is known.
using ModeRun = std::function<Result<std::string>(const std::vector<std::string>& modes, const std::string& input,
                                                  std::string* errors)>;

// The plain two-language modes among mode names (as `apertium -l` lists them), in their order: variants
// ("es-pt_BR") and special modes ("eco-es-fr") are left out.
std::vector<ApertiumMode> plainModes(const std::vector<std::string>& names);

class Apertium {
public:
    // `dataDir` is apertium's -d folder (holding modes/); empty for the system's installed data.
    explicit Apertium(std::string dataDir = {});

    // The installed modes: the names of the modes folder's `*.mode` files, which `apertium -l` lists.
    // The listing is read again only when the folder changed (a pair was installed or removed).
    Result<std::vector<ApertiumMode>> modes() const;

    // Translates every text in one run of `mode`. Each text comes back whole and in order: a text's
    // lines travel as separate segments and are joined again with its own line breaks and outer spaces.
    Result<std::vector<std::string>> translate(const std::string& mode, const std::vector<std::string>& texts) const;
    // Through a chain of modes at once (en → es → fr runs both passes side by side, joined by a pipe),
    // checking each against a listing the caller just read from modes().
    Result<std::vector<std::string>> translate(const std::vector<std::string>& chain,
                                               const std::vector<std::string>& texts,
                                               const std::vector<ApertiumMode>& listed) const;
    // The same through `run` instead of one `apertium` per mode (the desktop's pipelines kept running:
    // ApertiumPipelines.h), which gets the very text those would.
    Result<std::vector<std::string>> translate(const std::vector<std::string>& chain,
                                               const std::vector<std::string>& texts,
                                               const std::vector<ApertiumMode>& listed, const ModeRun& run) const;

    // The folder holding modes/.
    std::string dataFolder() const;

private:
    struct ModeListing;

    std::vector<std::string> command(const std::vector<std::string>& arguments) const;
    std::string dataDir_;
    std::shared_ptr<ModeListing> listing_;  // shared by copies, which list the same folder
};

}  // namespace zanfo
