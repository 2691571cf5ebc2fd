// VumRemote against the stand-in web site of with-update-site.sh, on the private desktop of
// with-desktop.sh: the feed and its cache, the update check and prompt with their alerts, and the
// installer in this process (its failures, a read-only installation, and a whole update of a fake
// program folder).
#include "KitSupport.h"

#include "core/UiText.h"
#include "kit/VumKit.h"
#include "kit/VumRemote.h"
#include "support/TempSettings.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace zanfo {
namespace {

using test::AlertAnswerer;
using test::SeenAlert;
using test::TempDir;
namespace fs = std::filesystem;

// Keeps the comparisons short where expected texts are std::string and the alerts hold QString.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A port of 127.0.0.1 on which nothing listens.
std::string closedHost()
{
    // The address is zeroed, so its port is 0 and bind lets the kernel pick a free one;
    // getsockname then reads which. The socket never listens and is closed, so a connection to the
    // returned port is refused at once instead of running into a timeout.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Points TMPDIR, where the installer makes its temporary folder, to `folder` for a while.
class TemporaryFolderAt {
public:
    // The old value is saved in the initialiser, before setenv overwrites it. Declare the object
    // after the Remote whose folder it uses: it is then destroyed first, and TMPDIR points
    // elsewhere again before that folder goes.
    explicit TemporaryFolderAt(const std::string& folder) : old_(test::env("TMPDIR"))
    {
        fs::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt()
    {
        // An empty old value is restored by removing the variable, so an unset TMPDIR does not
        // come back as an empty one.
        if (old_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

// A remote for a fake installed program of build `build`, with its own settings file; or, with
// `installedAt`, for the program installed there.
struct Remote {
    // Build 5 is the base that the feeds are written against: latest_build 6 is newer, 5 is the
    // same and 4 is older. The alerts show this build as version 5.0.
    explicit Remote(const std::string& build = "5", const std::string& host = test::siteHost(),
                    const std::string& installedAt = {})
    {
        test::makeFakeProgram(folder(), build, "old", dir / "launches");
        VumRemoteOptions options;
        options.siteHost = host;
        options.updatePublicKey = test::env("ZANFO_TEST_UPDATE_PUBLIC_KEY");
        options.programFolder = installedAt.empty() ? folder() : installedAt;
        // The process to wait for is the test program itself, and terminate only counts. An update
        // that wrongly got as far as ending the program would thus show in the counter without
        // stopping the tests.
        options.processId = getpid();
        // The callbacks hold this object's address, so a Remote must stay where it was created.
        options.terminate = [this] { ++terminations; };
        // Records the address and reports success, so no browser is opened.
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        // The options are captured by value, so each call builds a fresh remote over the same
        // folder and settings file. That is how a test plays a second run of the program.
        make = [options]() mutable { return std::make_unique<VumRemote>(options); };
        remote = make();
    }

    std::string folder() const { return dir / "apps/Zanfo"; }

    // Fetches once and waits for the answer.
    bool fetch()
    {
        // The optional tells "no answer yet" from "answered false". If the wait runs out, the
        // expectation fails and the result counts as a failed fetch.
        std::optional<bool> result;
        remote->fetchStatus(false, [&](bool ok) { result = ok; });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
        return result.value_or(false);
    }

    // The folder and the settings are declared before the remote, so they are destroyed after it
    // and it never outlives the files it works with.
    TempDir dir;
    test::TempSettings temp;
    std::function<std::unique_ptr<VumRemote>()> make;
    std::unique_ptr<VumRemote> remote;
    int terminations = 0;
    std::vector<std::string> opened;
};

// These tests need both the site and a private desktop, because the alerts are real windows that
// get answered.
class VumRemoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::besideTheSite() || test::env("ZANFO_TEST_DESKTOP").empty())
            GTEST_SKIP() << "needs tests/kit/with-update-site.sh and tests/support/with-desktop.sh";
    }
};

// The suite runs once in each interface language (tests/kit/CMakeLists.txt).
TEST_F(VumRemoteTest, RunsInTheExpectedInterfaceLanguage)
{
    // "1" expects French and any other value English; without the variable there is nothing to
    // compare.
    const std::string expectFrench = test::env("ZANFO_EXPECT_FRENCH");
    if (expectFrench.empty())
        GTEST_SKIP() << "run without a language to expect";
    EXPECT_EQ(isFrench(), expectFrench == "1");
}

TEST_F(VumRemoteTest, StartShowsTheCachedStatusAtOnceThenTheFetchedOne)
{
    Remote r;
    const SettingsDict cached{{"latest_build", 4}, {"from", "the last run"}};
    // The cache has to be written before start, which is where the remote takes it over.
    r.temp.store().setDictionary(keys::RemoteStatus, cached);
    test::publish("status/feed-start.json", R"({"latest_build": 5, "latest_version": "5.0", "list": [1, null]})");
    const SettingsDict fetched{{"latest_build", 5}, {"latest_version", "5.0"}, {"list", SettingsList{1, nullptr}}};

    r.remote->start("feed-start");
    EXPECT_EQ(r.remote->status(), cached) << "the cache, before the fetch has answered";
    ASSERT_TRUE(test::waitUntil([&] { return r.remote->status() == fetched; }));
    // A new store over the same path reads what was saved to disk, not what the first store holds
    // in memory.
    EXPECT_EQ(IniSettingsStore(r.temp.store().path()).dictionary(keys::RemoteStatus), fetched);

    const auto requests = test::requestsFor("status/feed-start.json");
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject headers = requests[0].value("headers").toObject();
    // The header joins the app's name and the installed build, here 5 from the fake program's
    // bundle.json.
    EXPECT_EQ(headers.value("X-Vum-App").toString(), "feed-start/5");
    EXPECT_EQ(headers.value("Cache-Control").toString(), "no-cache");
    ASSERT_NE(r.remote->timer(), nullptr);
    EXPECT_TRUE(r.remote->timer()->isActive());
    EXPECT_EQ(r.remote->timer()->intervalAsDuration(), std::chrono::minutes(30));

    // A second start does nothing: no second request, the same timer.
    const QTimer* timer = r.remote->timer();
    // Both the same name and another one are tried: the second start must neither repeat the
    // request nor switch the app.
    r.remote->start("feed-start");
    r.remote->start("other");
    // Gives a stray request time to reach the log; without the pause the counts below would pass
    // too early.
    test::settle(500);
    EXPECT_EQ(test::requestsFor("status/feed-start.json").size(), 1u);
    EXPECT_TRUE(test::requestsFor("status/other.json").empty());
    EXPECT_EQ(r.remote->timer(), timer);
    EXPECT_EQ(r.remote->app(), "feed-start");
}

TEST_F(VumRemoteTest, WithoutACacheTheStatusStartsEmpty)
{
    Remote r;
    test::publish("status/feed-nocache.json", R"({"latest_build": 1})");
    r.remote->start("feed-nocache");
    EXPECT_TRUE(r.remote->status().empty());
    // The status is empty first and filled only by the fetch, which shows that the earlier check
    // was not just reading a feed that never came.
    EXPECT_TRUE(test::waitUntil([&] { return r.remote->latestBuild() == 1; }));
}

TEST_F(VumRemoteTest, AFailedFetchLeavesTheOldStatus)
{
    // Where an answer could be mistaken for a good one it carries build 99, so a remote that read
    // the body of the 500, looked into the array or reached the closed port's feed would visibly
    // replace the cached build 3.
    struct Case {
        const char* name;
        const char* file;    // the feed's file; nullptr: none
        const char* answer;  // a scripted answer; nullptr: none
        bool closedPort;
    } cases[] = {
        {"304", nullptr, R"({"status": 304})", false},
        {"404", nullptr, nullptr, false},
        {"500", nullptr, R"({"status": 500, "body": "{\"latest_build\": 99}"})", false},
        {"not JSON", "<html>maintenance</html>", nullptr, false},
        {"a JSON array", R"([{"latest_build": 99}])", nullptr, false},
        {"a JSON string", R"("latest_build")", nullptr, false},
        {"a closed port", R"({"latest_build": 99})", nullptr, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A name of its own per row keeps the request counts apart.
        const std::string app = "feed-fail-" + std::to_string(n++);
        const std::string path = "status/" + app + ".json";
        // An empty text stands for no file here and for no scripted answer on the next line, so
        // the 404 row, which has neither, gets the site's plain refusal.
        test::publish(path, c.file ? c.file : "");
        test::script(path, c.answer ? c.answer : "");
        Remote r("5", c.closedPort ? closedHost() : test::siteHost());
        const SettingsDict cached{{"latest_build", 3}, {"notes", "cached"}};
        r.temp.store().setDictionary(keys::RemoteStatus, cached);
        r.remote->start(app);
        // The start has already sent a fetch of its own and this is the second one, hence the two
        // requests expected below.
        EXPECT_FALSE(r.fetch()) << c.name;
        EXPECT_EQ(r.remote->status(), cached) << c.name;
        EXPECT_EQ(IniSettingsStore(r.temp.store().path()).dictionary(keys::RemoteStatus), cached) << c.name;
        // The fetch at start runs on a thread of its own and may reach the site after the one asked for.
        const size_t requests = c.closedPort ? 0u : 2u;
        EXPECT_TRUE(test::waitUntil([&] { return test::requestsFor(path).size() == requests; })) << c.name;
        EXPECT_EQ(test::requestsFor(path).size(), requests) << c.name;
    }
}

TEST_F(VumRemoteTest, NullNotesAreDroppedAndTheRestIsKeptWhole)
{
    Remote r;
    test::publish("status/feed-null.json", R"({"latest_build": 5, "notes": null, "more": {"x": null, "y": [true]}})");
    r.remote->start("feed-null");
    // Only the top-level null "notes" goes. The null inside "more" stays, so the cleaning must not
    // reach into nested values.
    const SettingsDict expected{{"latest_build", 5}, {"more", SettingsDict{{"x", nullptr}, {"y", SettingsList{true}}}}};
    ASSERT_TRUE(test::waitUntil([&] { return r.remote->status() == expected; }));
    EXPECT_EQ(IniSettingsStore(r.temp.store().path()).dictionary(keys::RemoteStatus), expected);
}

TEST_F(VumRemoteTest, TheRequestNamesTheAppAndItsBuild)
{
    // Only a version that is a whole number counts as a build: "42" is sent as 42, while "4.2" and
    // "beta" both become 0.
    struct Case {
        const char* name;
        const char* version;  // bundle.json's "version"
        const char* header;
    } cases[] = {
        {"a build number", "42", "/42"},
        {"a dotted version", "4.2", "/0"},
        {"a word", "beta", "/0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string app = "feed-header-" + std::to_string(n++);
        // Build 0 is not newer than any of the installed ones, not even those that count as 0, so
        // no prompt opens in the middle of this test.
        test::publish("status/" + app + ".json", R"({"latest_build": 0})");
        Remote r(c.version);
        r.remote->start(app);
        ASSERT_TRUE(test::waitUntil([&] { return !test::requestsFor("status/" + app + ".json").empty(); })) << c.name;
        EXPECT_EQ(test::requestsFor("status/" + app + ".json")[0].value("headers").toObject().value("X-Vum-App"),
                  q(app + c.header))
            << c.name;
    }
}

TEST_F(VumRemoteTest, WithoutAnAppNothingIsSent)
{
    Remote r;
    // There is no app name to filter by, so the whole log is compared before and after.
    const auto before = test::readText(test::siteDir() + "/requests.log");
    std::optional<bool> result;
    r.remote->fetchStatus(false, [&](bool ok) { result = ok; });
    // Nothing waits between the call and this check: the callback has to run inside fetchStatus
    // itself.
    ASSERT_TRUE(result.has_value()) << "answered at once";
    EXPECT_FALSE(*result);
    test::settle(300);
    EXPECT_EQ(test::readText(test::siteDir() + "/requests.log"), before);
}

// The texts of the alerts, in the interface language of the run.
std::string upToDate(const std::string& version)
{
    // Only the words around the version change with the language; the caller supplies the version,
    // such as "5.0" for build 5.
    return std::string(uiText("Version ", "Version ")) + version +
           uiText(" — aucune nouvelle version pour l'instant.", " — no newer version for now.");
}
std::string prompt(const std::string& version)
{
    return isFrench() ? "Nouvelle version de Zanfo : " + version : "New version of Zanfo: " + version;
}
std::string sentence()
{
    // The version is fixed at 5.0, so this text fits only remotes with the default build.
    return isFrench() ? "Vous avez la version 5.0. L'application se relancera toute seule."
                      : "You have version 5.0. The app will relaunch by itself.";
}
// These lists are initialised before main runs, so the language is asked for then and not in a
// test body. The manual prompt has no Skip button; the automatic one adds it as the third.
const QStringList ManualButtons{uiText("Mettre à jour", "Update"), uiText("Plus tard", "Later")};
const QStringList AutomaticButtons{uiText("Mettre à jour", "Update"), uiText("Plus tard", "Later"),
                                   uiText("Ignorer cette version", "Skip this version")};

// Answers the update prompt with Later and any other alert with its default button.
QString laterToPrompts(const SeenAlert& alert)
{
    // The number of buttons tells the alerts apart: update prompts have two or three, plain
    // messages a single OK. An empty answer stands for the default button.
    return alert.buttons.size() > 1 ? uiText("Plus tard", "Later") : QString();
}

// The alerts seen after the update prompts.
std::vector<SeenAlert> besidesPrompts(const std::vector<SeenAlert>& seen)
{
    std::vector<SeenAlert> others;
    for (const SeenAlert& alert : seen) {
        // The same rule by button count as in laterToPrompts; both rely on every plain message
        // having one button.
        if (alert.buttons.size() == 1)
            others.push_back(alert);
    }
    return others;
}

TEST_F(VumRemoteTest, TheManualCheckOffersSaysUpToDateOrSaysItCouldNotCheck)
{
    // The first row announces version 9.9 with the same build and must still say up to date,
    // because builds are compared and not version texts. Without latest_version the prompt falls
    // back to the build, "6". Notes come before the fixed sentence with a blank line between, and
    // markup in them is shown as written.
    struct Case {
        const char* name;
        const char* feed;  // nullptr: the site cannot be reached
        int64_t skipped;
        std::string text;
        std::string informative;
        QStringList buttons;
    } cases[] = {
        {"the same build",
         R"({"latest_build": 5, "latest_version": "9.9"})",
         0,
         uiText("Zanfo est à jour", "Zanfo is up to date"),
         upToDate("5.0"),
         {"OK"}},
        {"an older build",
         R"({"latest_build": 4})",
         0,
         uiText("Zanfo est à jour", "Zanfo is up to date"),
         upToDate("5.0"),
         {"OK"}},
        {"offline",
         nullptr,
         0,
         uiText("Impossible de vérifier les mises à jour", "Updates could not be checked"),
         uiText("Vérifiez la connexion Internet puis réessayez.", "Check the internet connection and try again."),
         {"OK"}},
        {"a newer build with notes", R"({"latest_build": 6, "latest_version": "6.0", "notes": "Faster."})", 0,
         prompt("6.0"), "Faster.\n\n" + sentence(), ManualButtons},
        {"a newer build skipped before", R"({"latest_build": 6, "latest_version": "6.0"})", 6, prompt("6.0"),
         sentence(), ManualButtons},
        {"no latest_version", R"({"latest_build": 6})", 0, prompt("6"), sentence(), ManualButtons},
        {"empty notes", R"({"latest_build": 6, "latest_version": "6.0", "notes": ""})", 0, prompt("6.0"), sentence(),
         ManualButtons},
        {"notes that look like markup", R"({"latest_build": 6, "notes": "<b>bold</b>"})", 0, prompt("6"),
         "<b>bold</b>\n\n" + sentence(), ManualButtons},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string app = "check-" + std::to_string(n++);
        test::publish("status/" + app + ".json", c.feed ? c.feed : "");
        Remote r("5", c.feed ? test::siteHost() : closedHost());
        if (c.skipped)
            r.temp.store().setInteger(keys::RemoteSkipped, c.skipped);
        AlertAnswerer answerer(laterToPrompts);
        r.remote->start(app);
        // The fetch at start: it offers a newer build that was not skipped; the manual check follows.
        if (c.feed) {
            ASSERT_TRUE(test::waitUntil([&] { return !r.remote->status().empty(); })) << c.name;
            // Mirrors the remote's own rule for the offer at start: with build 6 and nothing
            // skipped an alert comes first, with 6 skipped none does. Waiting for it here keeps it
            // from being taken for the manual check's alert.
            if (r.remote->latestBuild() > 5 && c.skipped != r.remote->latestBuild()) {
                ASSERT_TRUE(answerer.waitFor(1)) << c.name;
            }
        }
        test::settle(200);
        // Whatever the start has shown is dropped, so the single alert counted below belongs to
        // the manual check.
        answerer.seen.clear();
        r.remote->checkForUpdates();
        ASSERT_TRUE(answerer.waitFor(1)) << c.name;
        test::settle(200);
        ASSERT_EQ(answerer.seen.size(), 1u) << c.name;
        const SeenAlert& a = answerer.seen[0];
        EXPECT_EQ(a.title, "Zanfo") << c.name;
        EXPECT_EQ(a.text, q(c.text)) << c.name;
        EXPECT_EQ(a.informative, q(c.informative)) << c.name;
        EXPECT_EQ(a.buttons, c.buttons) << c.name;
        // The first button is the default in both kinds of alert, OK or Update.
        EXPECT_EQ(a.defaultButton, c.buttons[0]) << c.name;
        EXPECT_TRUE(a.active) << c.name << ": brought to the front";
        // 0 in the table means that nothing was stored, which reads back as no value. A build
        // skipped earlier stays stored even though the manual check offers it again.
        EXPECT_EQ(r.temp.store().integer(keys::RemoteSkipped),
                  c.skipped ? std::optional<int64_t>(c.skipped) : std::nullopt)
            << c.name << ": the manual check never skips";
    }
}

TEST_F(VumRemoteTest, TheFirstFetchOffersANewerBuildUnlessItWasSkipped)
{
    struct Case {
        const char* name;
        const char* feed;
        int64_t skipped;
        // Holds the button's French and English captions, separated by a bar.
        const char* answer;  // nullptr: no prompt is expected
        std::optional<int64_t> skippedAfter;
    } cases[] = {
        {"a newer build, skipped now", R"({"latest_build": 6, "latest_version": "6.0"})", 0,
         "Ignorer cette version|Skip this version", 6},
        {"a newer build, later", R"({"latest_build": 6, "latest_version": "6.0"})", 0, "Plus tard|Later", std::nullopt},
        {"the skipped build", R"({"latest_build": 6, "latest_version": "6.0"})", 6, nullptr, 6},
        {"a build beyond the skipped one", R"({"latest_build": 7, "latest_version": "6.0"})", 6,
         "Ignorer cette version|Skip this version", 7},
        {"the same build", R"({"latest_build": 5})", 0, nullptr, std::nullopt},
        {"no latest_build", R"({"latest_version": "6.0"})", 0, nullptr, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string app = "offer-" + std::to_string(n++);
        test::publish("status/" + app + ".json", c.feed);
        Remote r;
        if (c.skipped)
            r.temp.store().setInteger(keys::RemoteSkipped, c.skipped);
        // Picks the caption for the language of the run: section 0 is the French one, section 1
        // the English one. Rows without an answer get an empty text, which is not used unless an
        // unexpected alert appears.
        const QString answer = c.answer ? q(c.answer).section('|', isFrench() ? 0 : 1, isFrench() ? 0 : 1) : "";
        AlertAnswerer answerer([&](const SeenAlert&) { return answer; });
        r.remote->start(app);
        if (c.answer) {
            ASSERT_TRUE(answerer.waitFor(1)) << c.name;
            const SeenAlert& a = answerer.seen[0];
            // One expected text serves every offered row, because the row with build 7 also names
            // version 6.0.
            EXPECT_EQ(a.text, q(prompt("6.0"))) << c.name;
            EXPECT_EQ(a.buttons, AutomaticButtons) << c.name;
            EXPECT_EQ(a.defaultButton, AutomaticButtons[0]) << c.name;
            EXPECT_TRUE(a.active) << c.name;
        } else {
            // That no prompt comes can only be judged after the feed has arrived, so the status is
            // awaited first and an alert then gets some time to appear.
            ASSERT_TRUE(test::waitUntil([&] { return !r.remote->status().empty(); })) << c.name;
            test::settle(300);
            EXPECT_TRUE(answerer.seen.empty()) << c.name;
        }
        // Skipping stores the offered build and not a flag: after 6 was skipped, build 7 is
        // offered, and skipping that one replaces 6 by 7. Later stores nothing.
        EXPECT_EQ(r.temp.store().integer(keys::RemoteSkipped), c.skippedAfter) << c.name;
        EXPECT_EQ(r.terminations, 0) << c.name;
    }
}

TEST_F(VumRemoteTest, LaterOffersTheSameBuildAgainAtTheNextStart)
{
    Remote r;
    test::publish("status/offer-again.json", R"({"latest_build": 6})");
    AlertAnswerer answerer([](const SeenAlert&) { return uiText("Plus tard", "Later"); });
    r.remote->start("offer-again");
    ASSERT_TRUE(answerer.waitFor(1));
    // The 30-minute refreshes never offer: only a new run does.
    std::optional<bool> refreshed;
    // Calls by hand what the timer would call, so the test need not wait for the 30 minutes.
    r.remote->fetchStatus(false, [&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return refreshed.has_value(); }));
    test::settle(300);
    EXPECT_EQ(answerer.seen.size(), 1u);
    // A new remote over the same settings stands for the next start of the program. Since Later
    // stored nothing, it offers build 6 again.
    r.remote = r.make();
    r.remote->start("offer-again");
    // The count runs over the whole life of the answerer, so 2 means one further alert.
    ASSERT_TRUE(answerer.waitFor(2));
    EXPECT_EQ(answerer.seen[1].buttons, AutomaticButtons);
}

TEST_F(VumRemoteTest, ACheckFromAnotherThreadRunsOnTheMainThread)
{
    Remote r;
    // The same build as the installed one, so the start shows no prompt and the only alert comes
    // from the check.
    test::publish("status/thread.json", R"({"latest_build": 5})");
    r.temp.store().setDictionary(keys::RemoteStatus, {});
    r.remote->start("thread");
    AlertAnswerer answerer;
    std::thread caller([&] { r.remote->checkForUpdates(); });
    // The main thread has to process its events here for the alert to appear, so the caller is
    // joined only afterwards.
    ASSERT_TRUE(answerer.waitFor(1));
    caller.join();
    EXPECT_EQ(answerer.seen[0].text, uiText("Zanfo est à jour", "Zanfo is up to date"));
}

// The tray menu's "Check for Updates…" runs the check of the program's shared remote. Its feed was
// not started in this test program, so it has no app: the check fails without a request and says so.
TEST_F(VumRemoteTest, TheMenuItemChecksForUpdates)
{
    test::TempSettings temp;
    AlertAnswerer answerer;
    VumMenuTarget::shared().updates();
    ASSERT_TRUE(answerer.waitFor(1, 30000));
    EXPECT_EQ(answerer.seen[0].text, uiText("Impossible de vérifier les mises à jour", "Updates could not be checked"));
    // A single OK button shows that this is the plain failure message and not an offer.
    EXPECT_EQ(answerer.seen[0].buttons, QStringList{"OK"});
}

// What the installer tests serve: a signed archive of a fake version 2, and the feed that names it.
struct Published {
    std::string archive;    // its path on the site
    std::string signature;  // base64
};

// The fake program in the archive reports its starts to `launches`.
Published publishArchive(const std::string& name, const QStringList& extra, const std::string& launches = "/dev/null",
                         bool withProgram = true, const std::string& identifier = "com.tandrel.zanfo")
{
    // The program tree exists only while the archive is being made; what remains is the zip in the
    // site's folder.
    TempDir dir;
    QStringList items;
    if (withProgram) {
        // Build 6 and the tag "new" set the archived program apart from the installed build 5 with
        // "old".
        test::makeFakeProgram(dir / "Zanfo", "6", "new", launches, identifier);
        items << "--tree" << q(dir / "Zanfo") << "Zanfo";
    }
    // The extra entries come after the program, so a link or file of theirs may lie in folders
    // that the tree has already created.
    items << extra;
    const std::string zip = test::siteDir() + "/" + name;
    EXPECT_TRUE(test::makeArchive(zip, items));
    // Signed after the archive is complete, since the signature covers its exact bytes.
    return {name, test::signFile(zip)};
}

// No signature leaves the field out, while an empty one writes an empty field; the failure tests
// need both forms.
std::string feedFor(const std::string& url, const std::optional<std::string>& signature)
{
    QJsonObject feed{{"latest_build", 6}, {"latest_version", "6.0"}, {"download_url", q(url)}};
    if (signature)
        feed.insert("signature", q(*signature));
    return QJsonDocument(feed).toJson().toStdString();
}

TEST_F(VumRemoteTest, AFailedUpdateIsToldOnceAndChangesNothing)
{
    const Published good = publishArchive("good-6.zip", {});
    const Published empty = publishArchive("empty-6.zip", {"--file", "README", "nothing here"}, "/dev/null", false);
    const Published other = publishArchive("other-6.zip", {}, "/dev/null", true, "com.example.other");
    const Published dotdot = publishArchive("dotdot-6.zip", {"--file", "../../../escaped", "x"});
    const Published absolute = publishArchive("absolute-6.zip", {"--file", "/tmp/zanfo-kit-escaped-absolute", "x"});
    // From Zanfo/share the target climbs four steps: to Zanfo, to the unpacking folder and then
    // two levels above it. The file after it would be written through that link.
    const Published link = publishArchive(
        "link-6.zip", {"--link", "Zanfo/share/esc", "../../../..", "--file", "Zanfo/share/esc/escaped-link", "x"});
    // A single space at the end is enough: the signature is the good archive's, but the bytes are
    // no longer the signed ones.
    test::publish("tampered-6.zip", test::readText(test::siteDir() + "/good-6.zip") + " ");
    test::script("broken-6.zip", R"({"status": 500, "body": "oops"})");

    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> signature;
        // The start of the dialog's text. It is empty for the unreachable site, whose wording is
        // left open; a later check on the length still demands that some error is named.
        const char* error;
        bool withKey;
    } cases[] = {
        {"a tampered archive", test::siteUrl("tampered-6.zip"), good.signature, "signature invalide", true},
        {"another archive's signature", test::siteUrl("good-6.zip"), empty.signature, "signature invalide", true},
        {"an empty signature", test::siteUrl("good-6.zip"), std::string(), "signature invalide", true},
        {"no signature", test::siteUrl("good-6.zip"), std::nullopt, "signature invalide", true},
        {"a build without a key", test::siteUrl("good-6.zip"), good.signature, "signature invalide", false},
        {"404", test::siteUrl("missing-6.zip"), good.signature, "téléchargement refusé", true},
        {"500", test::siteUrl("broken-6.zip"), good.signature, "téléchargement refusé", true},
        {"no program in the archive", test::siteUrl("empty-6.zip"), empty.signature,
         "application introuvable dans l'archive", true},
        {"another program in the archive", test::siteUrl("other-6.zip"), other.signature,
         "application introuvable dans l'archive", true},
        {"a .. entry", test::siteUrl("dotdot-6.zip"), dotdot.signature, "Path contains '..'", true},
        {"an absolute entry", test::siteUrl("absolute-6.zip"), absolute.signature, "Path is absolute", true},
        {"a link leading out", test::siteUrl("link-6.zip"), link.signature,
         "Link leads out of the archive: Zanfo/share/esc", true},
        {"an unreachable site", "https://" + closedHost() + "/good-6.zip", good.signature, "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string app = "install-fail-" + std::to_string(n++);
        test::publish("status/" + app + ".json", feedFor(c.url, c.signature));
        Remote r;
        const std::string tmp = r.dir / "tmp";
        TemporaryFolderAt temporary(tmp);
        const auto before = test::treeDigest(r.folder());
        // Declared after the Remote and so destroyed before it, because its terminate callback
        // counts in that object.
        std::unique_ptr<VumRemote> keyless;
        VumRemote* remote = r.remote.get();
        if (!c.withKey) {
            // The same program, built without a key.
            VumRemoteOptions options;
            options.siteHost = test::siteHost();
            options.programFolder = r.folder();
            options.processId = getpid();
            options.terminate = [&r] { ++r.terminations; };
            keyless = std::make_unique<VumRemote>(options);
            remote = keyless.get();
        }
        // The offer at start is answered with Later, so the update begins only with the direct
        // call below.
        AlertAnswerer answerer(laterToPrompts);
        remote->start(app);
        ASSERT_TRUE(answerer.waitFor(1)) << c.name << ": the offer at start, answered Later";
        ASSERT_EQ(remote->latestBuild(), 6) << c.name;
        // The request log knows paths without the leading slash, so the first character is cut
        // off: "/good-6.zip" becomes "good-6.zip".
        const std::string archivePath = QUrl(q(c.url)).path().mid(1).toStdString();
        // Several rows download good-6.zip, so only the increase within this row can be checked.
        const size_t downloadsBefore = test::requestsFor(archivePath).size();

        remote->installUpdate();
        // The flag has to be set before installUpdate returns; that is what makes the second call
        // below do nothing.
        EXPECT_TRUE(remote->updating()) << c.name;
        remote->installUpdate();  // a second one while the first runs starts nothing
        ASSERT_TRUE(test::waitUntil([&] { return !besidesPrompts(answerer.seen).empty(); }, 30000)) << c.name;
        const SeenAlert a = besidesPrompts(answerer.seen)[0];
        EXPECT_EQ(a.title, "Zanfo") << c.name;
        EXPECT_EQ(a.text, uiText("La mise à jour n'a pas pu s'installer", "The update could not be installed"))
            << c.name;
        const QString tail =
            q(uiText("\n\nVous pouvez la télécharger à la main sur ", "\n\nYou can download it from ") +
              test::siteHost() + ".");
        EXPECT_TRUE(a.informative.endsWith(tail)) << c.name << ": " << a.informative.toStdString();
        EXPECT_TRUE(a.informative.startsWith(c.error)) << c.name << ": " << a.informative.toStdString();
        // With an empty expected error the check before accepts any beginning, so this one makes
        // sure that there is text ahead of the fixed ending.
        EXPECT_GT(a.informative.size(), tail.size()) << c.name << ": the error is named";
        EXPECT_EQ(a.buttons, QStringList{"OK"}) << c.name;
        EXPECT_TRUE(a.active) << c.name;
        // The flag may still be set at the moment the dialog is seen, so its end is awaited.
        EXPECT_TRUE(test::waitUntil([&] { return !remote->updating(); })) << c.name;

        test::settle(200);
        EXPECT_EQ(answerer.seen.size(), 2u) << c.name << ": the offer and one failure dialog";
        EXPECT_EQ(r.terminations, 0) << c.name;
        EXPECT_EQ(test::treeDigest(r.folder()), before) << c.name << ": the installed folder is untouched";
        EXPECT_EQ(test::entriesOf(r.dir / "apps"), std::vector<std::string>{"Zanfo"}) << c.name;
        EXPECT_EQ(test::entriesOf(tmp), std::vector<std::string>{}) << c.name << ": nothing is left behind";
        // Besides stray files from the archives, this list would show "launches", which the
        // installed program writes when it is started. Its absence means that a failed update
        // restarts nothing.
        EXPECT_EQ(test::entriesOf(r.dir.path()), (std::vector<std::string>{"apps", "tmp"})) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/zanfo-kit-escaped-absolute")) << c.name;
        // Requests to the closed port never reach the site's log, so that row has no download to
        // count.
        if (c.url.find(test::siteHost()) != std::string::npos) {
            EXPECT_EQ(test::requestsFor(archivePath).size(), downloadsBefore + 1)
                << c.name << ": one download for two calls";
        }
    }
}

TEST_F(VumRemoteTest, AnInstallationTheUserCannotWriteSendsTheUserToTheBrowser)
{
    Remote r;
    const Published good = publishArchive("readonly-6.zip", {});
    test::publish("status/install-readonly.json", feedFor(test::siteUrl(good.archive), good.signature));
    AlertAnswerer answerer(laterToPrompts);
    r.remote->start("install-readonly");
    ASSERT_TRUE(answerer.waitFor(1));
    const auto before = test::treeDigest(r.folder());
    // The rights are taken from the folder around the program, not from the program itself:
    // swapping means renaming and creating entries in "apps".
    fs::permissions(r.dir / "apps", fs::perms::owner_read | fs::perms::owner_exec);
    // Root passes this check whatever the mode says, and the test would then try a real update.
    ASSERT_NE(access((r.dir / "apps").c_str(), W_OK), 0) << "the test runs without the rights to write there";

    r.remote->installUpdate();
    // The decision falls within the call, before any update is under way, so neither this check
    // nor the next one waits.
    EXPECT_FALSE(r.remote->updating());
    EXPECT_EQ(r.opened, std::vector<std::string>{test::siteUrl(good.archive)});
    test::settle(300);
    // The one alert is the offer at start; handing over to the browser adds none.
    EXPECT_EQ(answerer.seen.size(), 1u) << "no dialog";
    EXPECT_TRUE(test::requestsFor(good.archive).empty()) << "nothing downloaded";
    EXPECT_EQ(test::treeDigest(r.folder()), before);
}

// The Debian package's program: root may write /usr, but the package manager owns it.
TEST_F(VumRemoteTest, APackagedInstallationUnderUsrSendsTheUserToTheBrowser)
{
    Remote r("5", test::siteHost(), "/usr");
    // No archive and no signature: were /usr taken as replaceable, the update would end in the failure
    // dialog at the download, long before anything could be swapped.
    const std::string archive = "usr-missing-6.zip";
    test::publish("status/install-usr.json", feedFor(test::siteUrl(archive), std::nullopt));
    AlertAnswerer answerer(laterToPrompts);
    r.remote->start("install-usr");
    ASSERT_TRUE(answerer.waitFor(1)) << "the built-in build is older than the feed's";

    r.remote->installUpdate();
    EXPECT_FALSE(r.remote->updating());
    // The browser gets the feed's address as it is, although no such archive exists; the site is
    // not asked first.
    EXPECT_EQ(r.opened, std::vector<std::string>{test::siteUrl(archive)});
    test::settle(300);
    EXPECT_EQ(answerer.seen.size(), 1u) << "no dialog";
    EXPECT_TRUE(test::requestsFor(archive).empty()) << "nothing downloaded";
}

TEST_F(VumRemoteTest, NoDownloadAddressDoesNothing)
{
    // In order: no address, a value that is not a string, a text that is no valid URL, and a
    // relative one without a host.
    const char* feeds[] = {
        R"({"latest_build": 6})",
        R"({"latest_build": 6, "download_url": 12})",
        R"({"latest_build": 6, "download_url": "https://exa mple.com/%zz"})",
        R"({"latest_build": 6, "download_url": "relative/zanfo.zip"})",
    };
    int n = 0;
    for (const char* feed : feeds) {
        const std::string app = "install-nourl-" + std::to_string(n++);
        test::publish("status/" + app + ".json", feed);
        Remote r;
        AlertAnswerer answerer(laterToPrompts);
        r.remote->start(app);
        // The offer depends on latest_build alone, so it appears even when there is nothing usable
        // to download.
        ASSERT_TRUE(answerer.waitFor(1)) << feed;
        r.remote->installUpdate();
        EXPECT_FALSE(r.remote->updating()) << feed;
        test::settle(200);
        EXPECT_EQ(answerer.seen.size(), 1u) << feed << ": no dialog";
        // The browser is the way out for a folder that cannot be replaced, not for an unusable
        // address.
        EXPECT_TRUE(r.opened.empty()) << feed;
    }
}

TEST_F(VumRemoteTest, UpdateInThePromptInstallsAndRelaunchesOnceTheProgramHasEnded)
{
    // Only the folder, the settings and the launches path of this object are used. Its own remote
    // is never started; the one built below watches another process.
    Remote r;
    const Published good = publishArchive("whole-6.zip", {}, r.dir / "launches");
    test::publish("status/install-whole.json", feedFor(test::siteUrl(good.archive), good.signature));
    const std::string tmp = r.dir / "tmp";
    TemporaryFolderAt temporary(tmp);

    // The running program is a stand-in process that the installer's end of the program ends.
    QProcess program;
    program.start("sleep", {"1000"});
    // The process id is read a few lines further down and is valid only once the process has
    // started.
    ASSERT_TRUE(program.waitForStarted());
    VumRemoteOptions options;
    options.siteHost = test::siteHost();
    options.updatePublicKey = test::env("ZANFO_TEST_UPDATE_PUBLIC_KEY");
    options.programFolder = r.folder();
    options.processId = program.processId();
    int terminations = 0;
    // Only kills and does not wait: the installer's script is to notice the end of the process by
    // itself and swap the folders after that.
    options.terminate = [&] {
        ++terminations;
        program.kill();
    };
    VumRemote remote(options);
    // Without a function of its own the answerer presses the default button, so this test goes
    // through the prompt and never calls installUpdate directly.
    AlertAnswerer answerer;  // the default button: Update
    remote.start("install-whole");
    ASSERT_TRUE(answerer.waitFor(1));
    EXPECT_EQ(answerer.seen[0].buttons, AutomaticButtons);

    const std::string launches = r.dir / "launches";
    // This line is the last link of the chain: download, signature, unpacking, the end of the old
    // process, the swap and the new start must all have worked for it to appear.
    ASSERT_TRUE(test::waitUntil([&] { return test::lineWritten(launches); }, 30000)) << "the new program was started";
    EXPECT_EQ(terminations, 1);
    // The path shows that the program was started from its installed place and not from the
    // temporary folder, and the single line that it was started once.
    EXPECT_EQ(test::readText(launches), r.folder() + " new\n");
    EXPECT_EQ(test::readText(r.folder() + "/share/tag"), "new\n");
    EXPECT_NE(test::readText(r.folder() + "/bundle.json").find("\"version\": \"6\""), std::string::npos);
    // The clean-up may still be going on when the new program writes its line, so it is awaited
    // and not checked at once.
    EXPECT_TRUE(test::waitUntil([&] { return test::entriesOf(tmp).empty(); })) << "the temporary folder is gone";
    EXPECT_EQ(test::entriesOf(r.dir / "apps"), std::vector<std::string>{"Zanfo"}) << "no backup is left";
    EXPECT_EQ(answerer.seen.size(), 1u) << "no failure";
}

}  // namespace
}  // namespace zanfo
