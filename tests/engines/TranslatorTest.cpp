/*
 * Checks how a language pair is turned into a route of Apertium modes, and how a Translator acts
 * on that route by translating, going through the download step or giving no result. The route
 * table works on hand-made mode lists, while the translation tests run real modes, either those
 * installed on the machine or a temporary folder holding a chosen few. A recording download step
 * shows whether it was reached and with what offer. The expected sentences need the
 * English–Spanish and Spanish–French modes installed.
 */
#include "engines/Translator.h"
#include "engines/Engines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zanfo {
namespace {

namespace fs = std::filesystem;

std::vector<ApertiumMode> modes(std::initializer_list<const char*> names)
{
    return plainModes(std::vector<std::string>(names.begin(), names.end()));
}

// The comma depends on what has been gathered so far: {"a", "b"} gives "a,b", and an empty list
// gives "", which is how the table writes "none".
std::string joined(const std::vector<std::string>& list)
{
    std::string s;
    for (const auto& x : list)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

TEST(Translator, RoutesDirectlyThroughSpanishOrToThePackagesThatWouldProvideThePair)
{
    // No mode here links English and French, so that pair has to go through Spanish. The names mix
    // three-letter and two-letter codes, so "en" must find "eng-spa" and "fr" must find "es-fr".
    const auto all = modes({"eng-spa", "spa-eng", "fr-es", "es-fr", "es-pt", "pt-es", "spa-ita", "ita-spa"});
    const auto englishOnly = modes({"eng-spa", "spa-eng"});
    struct Case {
        const char* source;
        const char* target;
        std::vector<ApertiumMode> installed;
        // Whether Apertium itself is present. When it is false, "apertium" is expected ahead of
        // the pair's own package.
        bool apertium;
        PairStatus status;
        const char* modes;     // comma-separated
        const char* packages;  // comma-separated
    } cases[] = {
        {"en", "es", all, true, PairStatus::Installed, "eng-spa", ""},
        {"en", "fr", all, true, PairStatus::Installed, "eng-spa,es-fr", ""},
        {"fr", "en", all, true, PairStatus::Installed, "fr-es,spa-eng", ""},
        {"pt", "it", all, true, PairStatus::Installed, "pt-es,spa-ita", ""},
        {"en-GB", "pt-BR", all, true, PairStatus::Installed, "eng-spa,es-pt", ""},
        {"en", "fr", englishOnly, true, PairStatus::Supported, "", "apertium-fr-es"},
        {"it", "fr", englishOnly, true, PairStatus::Supported, "", "apertium-spa-ita,apertium-fr-es"},
        {"en", "es", {}, false, PairStatus::Supported, "", "apertium,apertium-eng-spa"},
        {"af", "nl", all, true, PairStatus::Supported, "", "apertium-afr-nld"},
        {"en", "nl", all, true, PairStatus::Unsupported, "", ""},
        {"en", "de", all, true, PairStatus::Unsupported, "", ""},
        {"en", "ja", all, true, PairStatus::Unsupported, "", ""},
        {"zh-Hans", "fr", all, true, PairStatus::Unsupported, "", ""},
        {"en", "zh-Hans", all, true, PairStatus::Unsupported, "", ""},
        {"en", "en", all, true, PairStatus::Unsupported, "", ""},
        {"", "fr", all, true, PairStatus::Unsupported, "", ""},
    };
    for (const Case& c : cases) {
        const PairRoute r = routeFor(c.source, c.target, c.installed, c.apertium);
        const std::string name = std::string(c.source) + " → " + c.target;
        EXPECT_EQ(r.status, c.status) << name;
        // Joined lists make the order count: "eng-spa,es-fr" is the order in which the text passes
        // through the modes. A pair that is only supported names no modes, even when one half is
        // installed.
        EXPECT_EQ(joined(r.modes), c.modes) << name;
        EXPECT_EQ(joined(r.packages), c.packages) << name;
    }
}

// Records what the download step was offered; optionally "installs" by running a callback first.
class RecordingDownload final : public LanguageDownload {
public:
    // Left empty, it plays a download step in which nothing gets installed.
    std::function<void()> install;
    int calls = 0;
    DownloadOffer offer;
    // The order matters: the callback adds the modes first, so that installed() can see them, and
    // translate() runs only once that check holds.
    Translations run(const DownloadOffer& o, std::function<bool()> installed,
                     std::function<Translations()> translate) override
    {
        ++calls;
        offer = o;
        if (install)
            install();
        if (!installed())
            return std::nullopt;
        return translate();
    }
};

TEST(Translator, TranslatesEnglishToSpanishAndToFrenchThroughSpanish)
{
    auto download = std::make_shared<RecordingDownload>();
    Translator translator(download);
    // The third text holds characters that Apertium's stream format uses as markup, so it shows
    // whether they are escaped on the way in and restored on the way out.
    const std::vector<std::string> texts = {"Hello world", "The cat", "Price: $5 [draft] <i>x</i>"};

    const Translations spanish = translator.translate(texts, "en", "es");
    ASSERT_TRUE(spanish.has_value());
    ASSERT_EQ(spanish->size(), 3u);
    EXPECT_EQ((*spanish)[0], "Hola Mundo");
    EXPECT_EQ((*spanish)[1], "El gato");

    const Translations french = translator.translate(texts, "en", "fr");
    ASSERT_TRUE(french.has_value());
    ASSERT_EQ(french->size(), 3u);
    EXPECT_EQ((*french)[1], "Le chat");
    EXPECT_NE((*french)[0].find("Monde"), std::string::npos) << (*french)[0];
    // These pieces have to survive two modes in a row, since the French goes through Spanish.
    for (const char* kept : {"$5", "[", "]", "<i>", "</i>"})
        EXPECT_NE((*french)[2].find(kept), std::string::npos) << kept << " in " << (*french)[2];
    EXPECT_EQ(download->calls, 0) << "installed pairs need no download step";
}

TEST(Translator, AnUnsupportedPairGivesNoResultAtOnceWithoutDownloadStep)
{
    auto download = std::make_shared<RecordingDownload>();
    Translator translator(download);
    for (const char* target : {"ja", "zh-Hans", "de", "nl"}) {
        EXPECT_FALSE(translator.translate({"Hello"}, "en", target).has_value()) << target;
    }
    // The refusal comes from the route alone; the download step is not asked about a pair that no
    // package would provide.
    EXPECT_EQ(download->calls, 0);
}

// A private Apertium data folder holding only some of the installed modes, so that a pair can be
// "not installed" and then installed by copying its modes in.
class PartialData {
public:
    PartialData()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/zanfo-apertium-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ / "modes");
    }
    // Tests declare the folder before the translator that reads it, so it is removed only after
    // that translator is gone.
    ~PartialData() { fs::remove_all(dir_); }
    // copy_file throws when the mode is not installed on the machine or is already in the folder,
    // which fails the test at that point.
    void add(const char* mode) const
    {
        fs::copy_file(fs::path("/usr/share/apertium/modes") / (std::string(mode) + ".mode"),
                      dir_ / "modes" / (std::string(mode) + ".mode"));
    }
    // Puts a made-up script in place of a real mode, replacing one of the same name.
    void write(const char* mode, const std::string& script) const
    {
        std::ofstream(dir_ / "modes" / (std::string(mode) + ".mode")) << script;
    }
    std::string dir() const { return dir_.string(); }

private:
    fs::path dir_;
};

TEST(Translator, AMissingPairGoesThroughTheDownloadStepAndTranslatesOnceInstalled)
{
    PartialData data;
    data.add("eng-spa");
    auto download = std::make_shared<RecordingDownload>();
    // Runs in the middle of translate(), so the second half of the route appears only after the
    // pair was found missing.
    download->install = [&] { data.add("es-fr"); };
    Translator translator(download, Apertium(data.dir()));
    // The same translator must notice the new mode later on, so a route remembered from this call
    // would make the test fail.
    EXPECT_EQ(translator.route("en", "fr").status, PairStatus::Supported);

    const Translations french = translator.translate({"The cat", "Hello world"}, "en", "fr");
    EXPECT_EQ(download->calls, 1);
    EXPECT_EQ(download->offer.source, "en");
    EXPECT_EQ(download->offer.target, "fr");
    EXPECT_EQ(joined(download->offer.packages), "apertium-fr-es");
    ASSERT_TRUE(french.has_value());
    EXPECT_EQ(french->at(0), "Le chat");
}

TEST(Translator, NothingInstalledInTheDownloadStepMeansNoResult)
{
    PartialData data;
    data.add("eng-spa");
    auto download = std::make_shared<RecordingDownload>();
    Translator translator(download, Apertium(data.dir()));
    EXPECT_FALSE(translator.translate({"The cat"}, "en", "fr").has_value());
    EXPECT_EQ(download->calls, 1);
}

TEST(Translator, ABrokenInstalledPairGivesNoResult)
{
    PartialData data;
    // The mode file exists, which is enough for the route to count as installed, but its program
    // fails when run because the dictionary it names is absent.
    data.write("eng-spa", "lt-proc '/nonexistent/eng-spa.automorf.bin'\n");
    auto download = std::make_shared<RecordingDownload>();
    Translator translator(download, Apertium(data.dir()));
    ASSERT_EQ(translator.route("en", "es").status, PairStatus::Installed);
    EXPECT_FALSE(translator.translate({"The cat", "Hello"}, "en", "es").has_value());
    // A failing mode is not mistaken for a missing one, so nothing is offered for download.
    EXPECT_EQ(download->calls, 0);
}

TEST(Translator, HeadlessEnginesNameThePackagesToInstallAndGiveNoResult)
{
    PartialData data;
    data.add("eng-spa");
    std::ostringstream err;
    Translator translator(std::make_shared<HeadlessLanguageDownload>(err), Apertium(data.dir()));
    // The English to Spanish half is there, so only the package for Spanish to Italian should be
    // named.
    EXPECT_FALSE(translator.translate({"The cat"}, "en", "it").has_value());
    EXPECT_NE(err.str().find("apertium-spa-ita"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("sudo apt-get install apertium-spa-ita"), std::string::npos) << err.str();

    std::ostringstream quiet;
    // These engines use the machine's own modes and not the partial folder, so the pair is
    // installed and nothing is written to the stream.
    auto engines = headlessEngines(quiet);
    const Translations spanish = engines->deviceTranslate({"The cat"}, "en", "es");
    ASSERT_TRUE(spanish.has_value());
    EXPECT_EQ(spanish->at(0), "El gato");
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace zanfo
