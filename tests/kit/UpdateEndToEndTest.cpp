// The whole update with the real program, on the private desktop of with-desktop.sh beside the
// stand-in web site of with-update-site.sh: version 1.0.0 (build 1) is installed from the build that
// scripts/release published as version 2.0.0 (build 2); the feed offers 2, "Update" is pressed in
// the prompt, and version 2 must run from the same folder. Every failure leaves version 1 installed
// and running.
#include "KitSupport.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace zanfo {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The pattern is a regular expression. xdotool prints one window id per line, and skipping empty
// parts turns "no match" into an empty list rather than a list with one empty id.
QStringList windowsNamed(const QString& pattern)
{
    return test::toolOutput("xdotool", {"search", "--onlyvisible", "--name", pattern}).split('\n', Qt::SkipEmptyParts);
}

// Gives 0 when the output is not a number, for example when the window has closed in the meantime.
int64_t pidOfWindow(const QString& window)
{
    return test::toolOutput("xdotool", {"getwindowpid", window}).trimmed().toLongLong();
}

// The stat line reads "pid (name) state ...", and the name may itself hold spaces or parentheses,
// so the state is sought after the last ')'. In "42 (a) b) S 1" that finds 'S'. A vanished process
// gives an empty text and so false; a zombie, state 'Z', also counts as ended although its /proc
// entry remains.
bool alive(int64_t pid)
{
    const std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The anchors keep this from matching "Zanfo Settings". The prompt and the failure dialog share
// the title, so a test has to tell them apart by window id.
const QString Alert = "^Zanfo$";  // the prompt and the failure dialog
const QString Settings = "^(Zanfo Settings|Réglages Zanfo)$";

// Version 1 installed in a folder of its own, started with its own settings, temporary folder and
// browser.
class Installed {
public:
    Installed()
    {
        fs::create_directories(dir / "apps");
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "outside");
        // The -a option keeps modes and symbolic links as they are in the source folder.
        EXPECT_TRUE(test::run("cp", {"-a", q(test::env("ZANFO_TEST_V1_FOLDER")), q(folder())}));
        // Appends the address and a newline for each call, so a second opening would show up as a
        // second line.
        test::writeText(dir / "browser", "#!/bin/sh\necho \"$1\" >> '" + (dir / "browser.txt") + "'\n");
        fs::permissions(dir / "browser", fs::perms::owner_all);
        // Also the default web browser of its own desktop settings: xdg-open asks for it before
        // $BROWSER, and would start a browser installed on the machine.
        fs::create_directories(dir / "data/applications");
        test::writeText(dir / "data/applications/test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + (dir / "browser") +
                            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        test::writeText(dir / "config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                        "x-scheme-handler/https=test-browser.desktop\n");
        // Taken before the program first runs, so a later comparison also catches changes the
        // running program makes to its own folder.
        original = test::treeDigest(folder());
    }
    // Stops the program before the members go, since the folder it runs from is deleted with dir.
    // It gets 5 seconds to end by itself before it is killed.
    ~Installed()
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(5000);
        }
    }

    std::string folder() const { return dir / "apps/Zanfo"; }

    void start()
    {
        // Starts from the test's own environment, so the program still finds the desktop and the
        // site; only the four variables below differ.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", q(dir / "config"));
        environment.insert("XDG_DATA_HOME", q(dir / "data"));
        environment.insert("TMPDIR", q(dir / "tmp"));
        environment.insert("BROWSER", q(dir / "browser"));
        program.setProcessEnvironment(environment);
        program.setStandardOutputFile(q(dir / "out.log"));
        program.setStandardErrorFile(q(dir / "err.log"));
        program.start(q(folder() + "/bin/zanfo"), {});
        // A fatal assertion leaves only start(), not the test that called it.
        ASSERT_TRUE(program.waitForStarted());
    }

    // Waits for the prompt and presses Return, its default button: Update.
    QString pressUpdate()
    {
        // Returns the prompt's window id, which callers need to tell the prompt from a later
        // dialog of the same title; empty if no prompt came.
        QStringList alerts;
        EXPECT_TRUE(test::waitUntil([&] { return !(alerts = windowsNamed(Alert)).isEmpty(); }, 30000))
            << "the update prompt opens";
        // The expectation above does not stop the function, so this guards alerts[0].
        if (alerts.isEmpty())
            return {};
        // With --sync the call returns once the window is active, so the Return key reaches the
        // prompt and not another window.
        EXPECT_TRUE(test::runTool("xdotool", {"windowactivate", "--sync", alerts[0]}));
        // Started after the prompt is in front, so the measured time leaves out the wait for it.
        clock.start();
        EXPECT_TRUE(test::runTool("xdotool", {"key", "Return"}));
        return alerts[0];
    }

    // Runs whichever program is in the folder at that moment, as a second process beside the one
    // start() launched. After an update it therefore answers for the new version. A non-zero exit
    // is recorded as a test failure by run().
    std::string said(const QStringList& arguments)
    {
        QString output;
        test::run(q(folder() + "/bin/zanfo"), arguments, &output);
        return output.trimmed().toStdString();
    }

    // Declared before program, so it is destroyed after it.
    TempDir dir;
    QProcess program;
    std::map<std::string, std::string> original;
    QElapsedTimer clock;
};

struct Feed {
    std::string url;
    // Unset leaves the key out of the feed; an empty string writes the key with an empty value.
    std::optional<std::string> signature;
};

// The build is fixed at 2, so version 1 is offered an update whatever the address and signature
// are.
std::string feedText(const Feed& feed)
{
    QJsonObject json{{"latest_build", 2}, {"latest_version", "2.0.0"}, {"download_url", q(feed.url)}};
    if (feed.signature)
        json.insert("signature", q(*feed.signature));
    return QJsonDocument(json).toJson().toStdString();
}

// Holds the feed as the release script published it. Tests may overwrite the feed on the site, and
// TearDown puts it back for the next one.
class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, so released stays empty.
        if (test::env("ZANFO_TEST_V1_FOLDER").empty() || test::env("ZANFO_TEST_DESKTOP").empty())
            GTEST_SKIP() << "needs with-update-site.sh --release and with-desktop.sh";
        released = test::readText(test::siteDir() + "/status/zanfo.json");
        const QJsonObject feed = QJsonDocument::fromJson(QByteArray::fromStdString(released)).object();
        archiveUrl = feed.value("download_url").toString().toStdString();
        signature = feed.value("signature").toString().toStdString();
        archive = test::siteDir() + "/zanfo-2.0.0.zip";
    }
    void TearDown() override
    {
        // After a skip there is nothing to restore, and publishing an empty text would delete the
        // site's feed.
        if (!released.empty())
            test::publish("status/zanfo.json", released);
    }

    std::string released;
    std::string archiveUrl;
    std::string signature;
    std::string archive;
};

TEST_F(UpdateEndToEnd, TheReleaseScriptPublishedVersion2ForThisSite)
{
    const QJsonObject feed = QJsonDocument::fromJson(QByteArray::fromStdString(released)).object();
    EXPECT_EQ(feed.value("latest_build").toInteger(), 2);
    EXPECT_EQ(feed.value("latest_version").toString(), "2.0.0");
    EXPECT_EQ(archiveUrl, test::siteUrl("zanfo-2.0.0.zip"));
    EXPECT_FALSE(feed.contains("notes")) << "no notes file was given";
    EXPECT_EQ(signature, test::signFile(archive)) << "Ed25519 signatures are deterministic";
    Installed v1;
    EXPECT_EQ(v1.said({"--version"}), "Zanfo 1.0.0 (1)");
    EXPECT_TRUE(fs::exists(v1.folder() + "/Legal"));
}

TEST_F(UpdateEndToEnd, UpdateReplacesVersion1WithVersion2AndStartsIt)
{
    Installed v1;
    // The request log is shared with earlier tests, so only the increase over this count says what
    // this program fetched.
    const size_t fetches = test::requestsFor("status/zanfo.json").size();
    v1.start();
    const QString prompt = v1.pressUpdate();
    ASSERT_FALSE(prompt.isEmpty());
    const auto requests = test::requestsFor("status/zanfo.json");
    ASSERT_EQ(requests.size(), fetches + 1) << "one fetch at start";
    EXPECT_EQ(requests.back().value("headers").toObject().value("X-Vum-App").toString(), "zanfo/1");
    // Read while version 1 still runs, because QProcess gives 0 once the process has ended.
    const int64_t oldPid = v1.program.processId();
    ASSERT_TRUE(v1.program.waitForFinished(30000)) << "version 1 ends to be replaced";

    // Version 2 is not started by this test, so its process id can only be learnt from the window
    // it shows.
    int64_t newPid = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const QString& window : windowsNamed(Settings)) {
                const int64_t pid = pidOfWindow(window);
                // Skips windows whose process could not be read (0) and a window of the old
                // process.
                if (pid > 0 && pid != oldPid)
                    newPid = pid;
            }
            return newPid != 0;
        },
        30000))
        << "version 2 starts and shows its settings window";
    const qint64 elapsed = v1.clock.elapsed();
    std::printf("update: from \"Update\" to version 2's settings window: %lld ms\n", static_cast<long long>(elapsed));
    RecordProperty("update_to_running_ms", static_cast<int>(elapsed));

    // The link would end in " (deleted)" if the running file had since been replaced, so equality
    // shows that the process runs the very file now installed.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(newPid) + "/exe").string(), v1.folder() + "/bin/zanfo");
    EXPECT_EQ(v1.said({"--version"}), "Zanfo 2.0.0 (2)");
    const std::string bundle = test::readText(v1.folder() + "/bundle.json");
    EXPECT_NE(bundle.find("\"shortVersion\": \"2.0.0\""), std::string::npos) << bundle;
    EXPECT_NE(bundle.find("\"version\": \"2\""), std::string::npos) << bundle;
    // Waited for, since the clean-up may finish after the settings window has appeared.
    EXPECT_TRUE(test::waitUntil([&] { return test::entriesOf(v1.dir / "tmp").empty(); }))
        << "the temporary folder is gone";
    EXPECT_EQ(test::entriesOf(v1.dir / "apps"), std::vector<std::string>{"Zanfo"}) << "no backup is left";
    // An absent dialog cannot be waited for, so time is given for one to appear before the check.
    test::settle(500);
    EXPECT_TRUE(windowsNamed(Alert).isEmpty()) << "version 2 offers nothing";

    ::kill(static_cast<pid_t>(newPid), SIGTERM);
    // The process is not a child of the test's QProcess, so its end is watched through /proc.
    EXPECT_TRUE(test::waitUntil([&] { return !alive(newPid); }));
}

TEST_F(UpdateEndToEnd, AFailedUpdateLeavesVersion1InstalledAndRunning)
{
    // Archives for the failures, signed with the update key.
    const auto publishArchive = [&](const std::string& name, const QStringList& items) {
        // Written into the site's folder, so siteUrl(name) serves it. The returned signature is
        // valid for exactly these bytes, which lets a case get past the signature check and fail
        // on the archive's content.
        const std::string zip = test::siteDir() + "/" + name;
        EXPECT_TRUE(test::makeArchive(zip, items));
        return test::signFile(zip);
    };
    // One extra byte at the end is enough to make the original signature no longer fit.
    test::publish("tampered-2.0.0.zip", test::readText(archive) + "x");
    const std::string other = publishArchive("other.zip", {"--file", "README", "not the program"});

    struct Case {
        const char* name;
        // A function rather than a value, because some archives must name paths inside the folder
        // of the installation under test, which exists only once the loop reaches the case.
        std::function<Feed(const Installed&)> feed;
        bool readOnly = false;
    } cases[] = {
        {"a tampered archive",
         [&](const Installed&) {
             return Feed{test::siteUrl("tampered-2.0.0.zip"), signature};
         }},
        {"a signature of other bytes",
         [&](const Installed&) {
             // The archive is the genuine one; the signature is valid too, but for other.zip.
             return Feed{archiveUrl, other};
         }},
        {"an empty signature",
         [&](const Installed&) {
             return Feed{archiveUrl, std::string()};
         }},
        {"404",
         [&](const Installed&) {
             // Nothing is published under this name, so the download itself fails.
             return Feed{test::siteUrl("zanfo-9.zip"), signature};
         }},
        {"an archive without the program",
         [&](const Installed&) {
             // Archive and signature match here, so only the missing program can stop the update.
             return Feed{test::siteUrl("other.zip"), other};
         }},
        {"a ../ entry",
         [&](const Installed&) {
             // The file would land in v1.dir, where the loop looks for it, if unpacking happened
             // two folders below its tmp: from tmp/a/b, three steps up lead there.
             return Feed{test::siteUrl("dotdot.zip"), publishArchive("dotdot.zip", {"--from", q(archive), "--file",
                                                                                    "../../../escaped-dotdot", "x"})};
         }},
        {"an absolute path",
         [&](const Installed& v1) {
             // The entry names a place in this installation's own folder, so an escape is visible
             // to the check below and goes away with the folder.
             return Feed{
                 test::siteUrl("absolute.zip"),
                 publishArchive("absolute.zip", {"--from", q(archive), "--file", q(v1.dir / "escaped-absolute"), "x"})};
         }},
        {"a symbolic link leading out",
         [&](const Installed& v1) {
             // The link entry comes first and the file is then addressed through it. An unpacker
             // that follows the link would write pwned into outside, which must stay empty.
             return Feed{test::siteUrl("link.zip"),
                         publishArchive("link.zip", {"--from", q(archive), "--link", "Zanfo/share/esc",
                                                     q(v1.dir / "outside"), "--file", "Zanfo/share/esc/pwned", "x"})};
         }},
        {"a program folder the user cannot write",
         [&](const Installed&) {
             // Feed, archive and signature are all genuine; only the folder's mode stands in the
             // way.
             return Feed{archiveUrl, signature};
         },
         true},
    };
    // Each case gets a fresh installation, whose destructor stops the program before the next case
    // publishes its feed.
    for (const Case& c : cases) {
        Installed v1;
        const Feed feed = c.feed(v1);
        // Must precede start(), because the program fetches the feed when it starts.
        test::publish("status/zanfo.json", feedText(feed));
        // Write permission is taken from the parent folder, since replacing or renaming Zanfo
        // changes an entry of apps.
        if (c.readOnly)
            fs::permissions(v1.dir / "apps", fs::perms::owner_read | fs::perms::owner_exec);
        v1.start();
        const QString prompt = v1.pressUpdate();
        ASSERT_FALSE(prompt.isEmpty()) << c.name;

        if (c.readOnly) {
            // Waits for the newline and not just for the file, so the comparison below does not
            // read half a line.
            EXPECT_TRUE(test::waitUntil([&] { return test::lineWritten(v1.dir / "browser.txt"); }, 20000))
                << c.name << ": the browser is asked to open the address";
            EXPECT_EQ(test::readText(v1.dir / "browser.txt"), feed.url + "\n") << c.name;
            test::settle(500);
            EXPECT_TRUE(windowsNamed(Alert).isEmpty()) << c.name << ": no dialog";
        } else {
            QStringList dialog;
            // Removing the prompt's id leaves only a new dialog. The wait also ends if the program
            // stops, so a crash is reported at once by the assertion below instead of after 30
            // seconds.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    dialog = windowsNamed(Alert);
                    dialog.removeAll(prompt);
                    return !dialog.isEmpty() || v1.program.state() != QProcess::Running;
                },
                30000))
                << c.name;
            ASSERT_FALSE(dialog.isEmpty()) << c.name << ": the failure dialog opens";
            EXPECT_TRUE(test::runTool("xdotool", {"windowactivate", "--sync", dialog[0], "key", "Return"})) << c.name;
            EXPECT_TRUE(test::waitUntil([&] { return windowsNamed(Alert).isEmpty(); })) << c.name;
        }
        // Lets an exit that follows the dialog or the browser call show before the state is
        // checked.
        test::settle(300);
        EXPECT_EQ(v1.program.state(), QProcess::Running) << c.name << ": version 1 still runs";
        // Undoes the read-only case. The mode of apps does not enter the digest, which covers only
        // what lies below the Zanfo folder.
        TempDir::makeWritable(v1.dir / "apps");
        EXPECT_EQ(test::entriesOf(v1.dir / "apps"), std::vector<std::string>{"Zanfo"}) << c.name;
        // Compares paths, types, modes, file contents and link targets, so even a changed
        // permission bit fails.
        EXPECT_EQ(test::treeDigest(v1.folder()), v1.original) << c.name << ": version 1 is untouched";
        EXPECT_EQ(v1.said({"--version"}), "Zanfo 1.0.0 (1)") << c.name;
        EXPECT_EQ(test::entriesOf(v1.dir / "tmp"), std::vector<std::string>{}) << c.name;
        // Together with the next two checks, this looks where the link, ../ and absolute entries
        // would have written. They run for all cases, since the places must be empty in the others
        // too.
        EXPECT_EQ(test::entriesOf(v1.dir / "outside"), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(fs::exists(v1.dir / "escaped-dotdot")) << c.name;
        EXPECT_FALSE(fs::exists(v1.dir / "escaped-absolute")) << c.name;
    }
}

}  // namespace
}  // namespace zanfo
