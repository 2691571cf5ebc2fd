// The language download window on Qt's offscreen platform.
#include "engines/LanguageDownloadWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace zanfo {
namespace {

// The package name here must reappear in the window, both in its text and in the apt-get command.
const DownloadOffer offer{"en", "fr", {"apertium-fr-es"}};

// Runs the download step on a worker, as the pipeline does, and lets `act` work the window from the
// main thread once it is up.
Translations runWithWindow(std::function<bool()> installed, std::function<Translations()> translate,
                           std::function<void(LanguageDownloadDialog*)> act)
{
    // Written by the worker and read by the main thread after join(), so it needs no lock of its
    // own.
    Translations result;
    // Set as the worker's last step, after `result` is written; it ends the event loop below.
    std::atomic<bool> ended = false;
    std::thread worker([&] {
        LanguageDownloadWindow window(false);
        result = window.run(offer, installed, translate);
        ended = true;
    });
    // The window can stay up for many turns of the loop, so this keeps `act` from running again on
    // the next one.
    bool acted = false;
    while (!ended) {
        // run() blocks the worker while the dialog needs a live event loop on the main thread.
        // Without this call the window would never react and the loop would not end. Each turn
        // handles events for at most about 20 ms before `ended` is read again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!acted && LanguageDownloadWindow::current()) {
            acted = true;
            act(LanguageDownloadWindow::current());
        }
    }
    worker.join();
    // Handles what was still queued when the worker ended, so the caller sees the window in its
    // final state.
    QCoreApplication::processEvents();
    return result;
}

// Collects the text of every label below `w`, nested ones included. The strings are copies, so
// they stay valid after the dialog is gone.
QStringList labelTexts(QWidget* w)
{
    QStringList texts;
    for (QLabel* label : w->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(LanguageDownloadWindow, NamesThePackagesAndTranslatesOnceTheyAreInstalled)
{
    // Stands for the state of the system: the `installed` callback reads it, and `act` flips it
    // between the two clicks.
    bool packagesInstalled = false;
    int translations = 0;
    QStringList shown;
    QString title;
    bool visible = false, onTop = false;
    // A QPointer turns null when the dialog is destroyed, so the last check holds whether the
    // window was deleted or just hidden.
    QPointer<LanguageDownloadDialog> dialog;
    const Translations result = runWithWindow([&] { return packagesInstalled; },
                                              [&]() -> Translations {
                                                  ++translations;
                                                  return std::vector<std::string>{"Le chat"};
                                              },
                                              [&](LanguageDownloadDialog* d) {
                                                  dialog = d;
                                                  title = d->windowTitle();
                                                  shown = labelTexts(d);
                                                  visible = d->isVisible();
                                                  onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                                                  d->actionButton()->click();  // not installed yet: the window stays
                                                  EXPECT_TRUE(d->isVisible());
                                                  EXPECT_FALSE(d->statusLabel()->text().isEmpty());
                                                  packagesInstalled = true;
                                                  // The second click finds the packages installed, so
                                                  // the translation runs and the call completes.
                                                  d->actionButton()->click();
                                              });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->at(0), "Le chat");
    // Two clicks but one translation: the click made before the installation must not have called
    // translate.
    EXPECT_EQ(translations, 1);
    EXPECT_TRUE(title == "Zanfo — language download" || title == "Zanfo — téléchargement de la langue")
        << title.toStdString();
    // contains() on the list compares whole labels, so this text must be a label of its own. The
    // labels were read before the first click, so it is there from the start. The next check joins
    // them because the package name may sit inside a longer text.
    EXPECT_TRUE(shown.contains("Translating…") || shown.contains("Traduction…")) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.join("\n").contains("apertium-fr-es"));
    EXPECT_TRUE(shown.contains("sudo apt-get install apertium-fr-es")) << shown.join("|").toStdString();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "the window is gone after the translation";
}

// The packages never become installed and the button is not clicked, so closing is the one thing
// that can release the waiting worker. Were it not to, runWithWindow would loop for ever.
TEST(LanguageDownloadWindow, ClosingTheWindowEndsTheCallWithNoResult)
{
    int translations = 0;
    const Translations result = runWithWindow([] { return false; },
                                              [&]() -> Translations {
                                                  ++translations;
                                                  return std::vector<std::string>{"x"};
                                              },
                                              [](LanguageDownloadDialog* d) { d->close(); });
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(translations, 0);
}

TEST(LanguageDownloadWindow, DoneCompletesTheCallOnce)
{
    DownloadCompletion completion;
    // Taken before the first complete(), as a waiting caller would do.
    auto future = completion.future();
    EXPECT_TRUE(completion.complete(std::vector<std::string>{"first"}));
    // Once a result is set, later ones are refused whether they hold a translation or not, and the
    // future keeps "first".
    EXPECT_FALSE(completion.complete(std::nullopt));
    EXPECT_FALSE(completion.complete(std::vector<std::string>{"second"}));
    const Translations result = future.get();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->at(0), "first");
}

TEST(LanguageDownloadWindow, ATranslationEndingAfterTheWindowClosedChangesNothing)
{
    std::atomic<bool> release = false;
    std::atomic<bool> translated = false;
    // The translation spins until `release` is set, which happens after this call has returned.
    // The test therefore gets past this point only if run() gives up on the translation instead of
    // waiting for it.
    const Translations result = runWithWindow([] { return true; },
                                              [&]() -> Translations {
                                                  while (!release)
                                                      std::this_thread::yield();
                                                  translated = true;
                                                  return std::vector<std::string>{"late"};
                                              },
                                              [](LanguageDownloadDialog* d) {
                                                  d->actionButton()->click();  // starts the translation
                                                  d->close();                  // the user gives up before it ends
                                              });
    EXPECT_FALSE(result.has_value());
    // The callback still refers to `release` and `translated`, which live on this stack frame.
    // Waiting for it to set `translated` keeps it from reading `release` after the test has
    // returned.
    release = true;
    while (!translated)
        std::this_thread::yield();
    QCoreApplication::processEvents();  // the late result arrives with no window and no waiting call
}

TEST(LanguageDownloadWindow, TheOfflineEngineTranslatesThroughTheWindowOnceThePairIsInstalled)
{
    // A private Apertium data folder with English–Spanish only: English → French needs apertium-fr-es.
    char pattern[] = "/tmp/zanfo-apertium-XXXXXX";
    // mkdtemp writes the generated name over the X's, which is why `pattern` is a writable array
    // and not a pointer to a literal.
    const std::filesystem::path data = mkdtemp(pattern);
    // copy_file does not create missing folders, so this one has to exist before the first
    // install().
    std::filesystem::create_directories(data / "modes");
    // Copies a mode file from the system's Apertium, so the pairs used here must be installed on
    // the machine running the test; copy_file throws if one is absent.
    const auto install = [&](const char* mode) {
        std::filesystem::copy_file(std::filesystem::path("/usr/share/apertium/modes") / (std::string(mode) + ".mode"),
                                   data / "modes" / (std::string(mode) + ".mode"));
    };
    install("eng-spa");

    Translations result;
    std::atomic<bool> ended = false;
    std::thread pipeline([&] {
        Translator translator(std::make_shared<LanguageDownloadWindow>(false), Apertium(data.string()));
        result = translator.translate({"The cat", "The red car"}, "en", "fr");
        ended = true;
    });
    QStringList shown;
    bool clicked = false;
    // The same loop as in runWithWindow, written out because here the Translator opens the window
    // itself.
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!clicked && LanguageDownloadWindow::current()) {
            clicked = true;
            shown = labelTexts(LanguageDownloadWindow::current());
            // Must come before the click, which checks for the pair. With eng-spa already there,
            // es-fr completes the route English → Spanish → French.
            install("es-fr");  // what the user's apt-get would have done
            LanguageDownloadWindow::current()->actionButton()->click();
        }
    }
    pipeline.join();
    // After join(), since the translator reads this folder while it works.
    std::filesystem::remove_all(data);

    EXPECT_TRUE(shown.contains("sudo apt-get install apertium-fr-es")) << shown.join("|").toStdString();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::vector<std::string>{"Le chat", "La voiture rouge"}));
}

}  // namespace
}  // namespace zanfo

// The zero passed to setenv keeps a platform already chosen in the environment; offscreen is just
// the default.
int main(int argc, char** argv)
{
    // Headless and without a session bus: the window draws offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Built after InitGoogleTest, which takes its own flags out of argv, and before the tests,
    // since Qt widgets need a QApplication. It also makes this the thread that must process the
    // window's events.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
