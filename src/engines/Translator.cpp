/*
 * Answers translation requests by picking a route of one or two Apertium modes and running the
 * texts through them. Each request lists the modes again, so a route reflects what is installed at
 * that moment. routeFor weighs that list against the package table; an installed route goes to
 * runModes, which prefers the kept pipelines, while a supported one goes to the download step with
 * two callbacks that work the route out anew. Failures to translate end as an empty result plus a
 * line in the system log, not as an exception raised here.
 */
#include "engines/Translator.h"

#include "core/UiText.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <syslog.h>

namespace zanfo {

namespace {

constexpr const char* Pivot = "es";
constexpr const char* ApertiumPackage = "apertium";

using Direction = std::pair<std::string, std::string>;

// One leg of a route: an installed mode, or the package that would install it.
struct Leg {
    std::string mode;
    std::string package;
};

// An installed mode wins over the table, so a package is named only for a direction that has no
// mode yet. Exactly one field of the returned leg is filled, and routeFor tells the two kinds
// apart by whether `package` is empty. Where several packages list a direction, the first in table
// order is taken.
std::optional<Leg> legFor(const Direction& d, const std::map<Direction, std::string>& installed)
{
    if (const auto found = installed.find(d); found != installed.end())
        return Leg{found->second, {}};
    for (const PairPackage& p : pairPackages())
        for (const auto& [from, to] : p.directions)
            if (d.first == from && d.second == to)
                return Leg{{}, p.name};
    return std::nullopt;
}

// Tries the kept pipelines first when there are some. If they fail, the error is logged and the
// whole list is translated again by a fresh run, so the caller sees an empty result only when that
// second attempt fails too.
Translations runModes(const Apertium& apertium, const PairRoute& route, const std::vector<std::string>& texts,
                      const std::shared_ptr<ApertiumPipelines>& pipelines = nullptr)
{
    if (pipelines) {
        // Adapts the pipelines to the run function that Apertium::translate accepts. The unnamed
        // last parameter is left unwritten, so a failure is told through the returned result
        // alone.
        const ModeRun kept = [&pipelines](const std::vector<std::string>& modes, const std::string& input,
                                          std::string*) { return pipelines->run(modes, input); };
        Result<std::vector<std::string>> translated = apertium.translate(route.modes, texts, route.listed, kept);
        if (translated)
            return std::move(*translated);
        logTranslationError(translated.error() + " (running apertium afresh)");
    }
    Result<std::vector<std::string>> translated = apertium.translate(route.modes, texts, route.listed);
    if (!translated) {
        logTranslationError(translated.error());
        return std::nullopt;
    }
    return std::move(*translated);
}

// A failed listing is taken to mean that apertium itself is missing: the route is then worked out
// from no modes and asks for the program's package as well. On success the list travels with the
// route, because runModes hands it on to Apertium::translate.
PairRoute currentRoute(const Apertium& apertium, const std::string& source, const std::string& target)
{
    const Result<std::vector<ApertiumMode>> modes = apertium.modes();
    PairRoute route = routeFor(source, target, modes ? *modes : std::vector<ApertiumMode>{}, modes.ok());
    if (modes)
        route.listed = *modes;
    return route;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// A direction counts only as listed: br to fr has a package here, fr to br has none.
const std::vector<PairPackage>& pairPackages()
{
    // Debian 12's pair packages that reach the nine target languages, directly or through Spanish.
    static const std::vector<PairPackage> table = {
        {"apertium-eng-spa", {{"en", "es"}, {"es", "en"}}},
        {"apertium-fr-es", {{"fr", "es"}, {"es", "fr"}}},
        {"apertium-es-pt", {{"es", "pt"}, {"pt", "es"}}},
        {"apertium-spa-ita", {{"es", "it"}, {"it", "es"}}},
        {"apertium-afr-nld", {{"af", "nl"}, {"nl", "af"}}},
        {"apertium-spa-cat", {{"es", "ca"}, {"ca", "es"}}},
        {"apertium-fra-cat", {{"fr", "ca"}, {"ca", "fr"}}},
        {"apertium-eng-cat", {{"en", "ca"}, {"ca", "en"}}},
        {"apertium-cat-ita", {{"ca", "it"}, {"it", "ca"}}},
        {"apertium-por-cat", {{"pt", "ca"}, {"ca", "pt"}}},
        {"apertium-es-gl", {{"es", "gl"}, {"gl", "es"}}},
        {"apertium-pt-gl", {{"pt", "gl"}, {"gl", "pt"}}},
        {"apertium-oc-es", {{"oc", "es"}, {"es", "oc"}}},
        {"apertium-oci-fra", {{"oc", "fr"}, {"fr", "oc"}}},
        {"apertium-es-ro", {{"es", "ro"}, {"ro", "es"}}},
        {"apertium-br-fr", {{"br", "fr"}}},
        {"apertium-eu-es", {{"eu", "es"}}},
        {"apertium-eu-en", {{"eu", "en"}}},
    };
    return table;
}

PairRoute routeFor(const std::string& source, const std::string& target, const std::vector<ApertiumMode>& installed,
                   bool apertiumPresent)
{
    const std::string s = primaryLanguage(source);
    const std::string t = primaryLanguage(target);
    // The default route is Unsupported, with no modes or packages.
    if (s.empty() || t.empty() || s == t)
        return {};
    // emplace keeps the existing entry, so when two modes share a direction the one listed first
    // is used.
    std::map<Direction, std::string> modes;
    for (const ApertiumMode& m : installed)
        modes.emplace(Direction{m.from, m.to}, m.name);

    // Candidate routes: direct, then through the pivot. The first fully installed one wins; otherwise the
    // one needing the fewest packages.
    std::vector<std::vector<Leg>> candidates;
    if (auto direct = legFor({s, t}, modes))
        candidates.push_back({*direct});
    // With Spanish at either end, one leg would run from es to es, so only the direct route makes
    // sense.
    if (s != Pivot && t != Pivot) {
        auto first = legFor({s, Pivot}, modes);
        auto second = legFor({Pivot, t}, modes);
        if (first && second)
            candidates.push_back({*first, *second});
    }
    if (candidates.empty())
        return {};

    // Example for fr to ca with no direct mode: the direct candidate needs apertium-fra-cat and
    // becomes best, but if fr to es and es to ca are both installed, the second candidate returns
    // at once. If only fr to es is installed, both need one package.
    std::optional<PairRoute> best;
    for (const auto& legs : candidates) {
        PairRoute r;
        for (const Leg& leg : legs) {
            if (!leg.package.empty())
                r.packages.push_back(leg.package);
            else
                r.modes.push_back(leg.mode);
        }
        if (apertiumPresent && r.packages.empty()) {
            r.status = PairStatus::Installed;
            return r;
        }
        // Added to every candidate alike, so it does not sway the comparison of package counts
        // below.
        if (!apertiumPresent)
            r.packages.insert(r.packages.begin(), ApertiumPackage);
        r.status = PairStatus::Supported;
        // A half-installed pivot route must not hand out its one mode as if it were runnable.
        r.modes.clear();
        // Strictly fewer, so on a tie the earlier, direct candidate stays.
        if (!best || r.packages.size() < best->packages.size())
            best = std::move(r);
    }
    // Set by now: there was at least one candidate, and each either returned or was weighed
    // against best.
    return *best;
}

std::string packagesText(const DownloadOffer& offer)
{
    std::string names;
    for (const std::string& p : offer.packages)
        names += (names.empty() ? "" : " ") + p;
    return uiText("Paquets à installer : ", "Packages to install: ") + names;
}

std::string installCommand(const DownloadOffer& offer)
{
    std::string command = "sudo apt-get install";
    for (const std::string& p : offer.packages)
        command += " " + p;
    return command;
}

// Only a reference is kept, so the stream must outlive this object.
HeadlessLanguageDownload::HeadlessLanguageDownload(std::ostream& err) : err_(err) {}

// Ignores both callbacks and returns at once, without waiting for an installation.
Translations HeadlessLanguageDownload::run(const DownloadOffer& offer, std::function<bool()>,
                                           std::function<Translations()>)
{
    err_ << packagesText(offer) << "\n" << installCommand(offer) << std::endl;
    return std::nullopt;
}

Translator::Translator(std::shared_ptr<LanguageDownload> download, Apertium apertium)
    : download_(std::move(download)), apertium_(std::move(apertium))
{
}

PairRoute Translator::route(const std::string& source, const std::string& target) const
{
    return currentRoute(apertium_, source, target);
}

Translations Translator::translate(const std::vector<std::string>& texts, const std::string& source,
                                   const std::string& target)
{
    const PairRoute r = route(source, target);
    switch (r.status) {
    case PairStatus::Unsupported:
        return std::nullopt;
    case PairStatus::Installed:
        return runModes(apertium_, r, texts, pipelines_);
    case PairStatus::Supported:
        break;
    }
    // Without a download step, a pair that is merely supported gives no result, like an
    // unsupported one.
    if (!download_)
        return std::nullopt;
    // The download step may outlive this call (a window closed early leaves its translation running), so
    // its callbacks own copies of everything they use.
    const Apertium apertium = apertium_;
    // Lists the modes afresh on each call, which is how a package installed in the meantime is
    // noticed.
    auto installed = [apertium, source, target] {
        return currentRoute(apertium, source, target).status == PairStatus::Installed;
    };
    // The route found above carries packages but no modes, so it has to be worked out again after
    // installing. This run gets no pipelines and starts apertium afresh.
    auto translateNow = [apertium, source, target, texts]() -> Translations {
        const PairRoute now = currentRoute(apertium, source, target);
        if (now.status != PairStatus::Installed)
            return std::nullopt;
        return runModes(apertium, now, texts);
    };
    return download_->run({source, target, r.packages}, installed, translateNow);
}

void Translator::keepPipelinesRunning(std::shared_ptr<ApertiumPipelines> pipelines)
{
    pipelines_ = std::move(pipelines);
}

void Translator::warmUp(const std::string& target)
{
    if (!pipelines_)
        return;
    // The assumed source must differ from the target, since routeFor rejects a pair with the same
    // language at both ends.
    const std::string likelySource = primaryLanguage(target) == "en" ? "fr" : "en";
    const PairRoute r = route(likelySource, target);
    if (r.status == PairStatus::Installed)
        pipelines_->keep(r.modes);
}

void logTranslationError(const std::string& description)
{
    const std::string line = "translation error: " + description;
    // The text goes in as an argument rather than as the format, so a percent sign in an error
    // message is logged as it stands.
    syslog(LOG_ERR, "%s", line.c_str());
}

}  // namespace zanfo
