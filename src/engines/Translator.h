#pragma once
// The offline engine: Apertium. A pair is installed when its mode is (directly, or through Spanish as
// the pivot, en → es → fr); supported when a known Debian package would provide it; unsupported
// otherwise. Installed pairs translate at once; supported ones go through a language download step,
// which the desktop shows as a window and `zanfo translate` as a message on standard error.

#include "engines/Apertium.h"
#include "engines/ApertiumPipelines.h"
#include "engines/Engine.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace zanfo {

enum class PairStatus { Installed, Supported, Unsupported };

struct PairRoute {
    PairStatus status = PairStatus::Unsupported;
    std::vector<std::string> modes;     // installed: the modes to run, in order (one, or two through Spanish)
    std::vector<std::string> packages;  // supported: the Debian packages that would make it installed
    std::vector<ApertiumMode> listed;   // the installed modes the route was worked out from
};

// A Debian package of Apertium language data and the directions it installs.
struct PairPackage {
    const char* name;
    std::vector<std::pair<const char*, const char*>> directions;  // two-letter codes, from → to
};
const std::vector<PairPackage>& pairPackages();

// How `source` → `target` can be translated, given the installed modes. `apertiumPresent` false means
// the program itself is missing, so its package is needed too.
PairRoute routeFor(const std::string& source, const std::string& target, const std::vector<ApertiumMode>& installed,
                   bool apertiumPresent = true);

// What the download step offers to install for one pair.
struct DownloadOffer {
    std::string source;
    std::string target;
    std::vector<std::string> packages;
};

// The line naming the packages, in the interface language, and the command that installs them.
std::string packagesText(const DownloadOffer& offer);
std::string installCommand(const DownloadOffer& offer);

class LanguageDownload {
public:
    virtual ~LanguageDownload() = default;
    LanguageDownload() = default;
    LanguageDownload(const LanguageDownload&) = delete;
    LanguageDownload& operator=(const LanguageDownload&) = delete;

    // Offers the packages. `installed` tells whether the pair is installed now; `translate` translates
    // (it blocks; call it off the main thread). Ends with translate's list, or no result when nothing
    // got installed or the user gave up. Blocks the calling thread until then.
    virtual Translations run(const DownloadOffer& offer, std::function<bool()> installed,
                             std::function<Translations()> translate) = 0;
};

// For `zanfo translate`, which opens no window: names the packages on `err` and gives no result.
class HeadlessLanguageDownload final : public LanguageDownload {
public:
    explicit HeadlessLanguageDownload(std::ostream& err);
    Translations run(const DownloadOffer& offer, std::function<bool()> installed,
                     std::function<Translations()> translate) override;

private:
    std::ostream& err_;
};

class Translator {
public:
    explicit Translator(std::shared_ptr<LanguageDownload> download, Apertium apertium = Apertium());

    PairRoute route(const std::string& source, const std::string& target) const;

    // Installed routes then go through Apertium's modes kept running (the desktop program); a
    // request they fail takes the one-shot run. Without, every request runs `apertium` afresh.
    void keepPipelinesRunning(std::shared_ptr<ApertiumPipelines> pipelines);
    // Starts the pipelines of the route into `target` that requests will most likely take (from
    // English, or from French into English) and stops the others; waits until they have loaded. Without
    // kept pipelines, or for a route not installed, does nothing.
    void warmUp(const std::string& target);

    // All texts in one pass (two through the pivot), or no result. Synchronous: the pipeline calls it
    // from its own thread; a download window runs on the main thread meanwhile.
    Translations translate(const std::vector<std::string>& texts, const std::string& source, const std::string& target);

private:
    std::shared_ptr<LanguageDownload> download_;
    Apertium apertium_;
    std::shared_ptr<ApertiumPipelines> pipelines_;
};

// Writes "translation error: " + description to the system log.
void logTranslationError(const std::string& description);

}  // namespace zanfo
