#include "app/TrayProgram.h"

#include "app/AppDelegate.h"
#include "app/DesktopStages.h"
#include "app/SingleInstance.h"
#include "core/RuntimeFolder.h"
#include "engines/LanguageDownloadWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zanfo {

namespace {

// How long Quit waits for a running request.
constexpr std::chrono::milliseconds QuitWaitLimit{5000};

}  // namespace

int runTrayProgram(int argc, char** argv, TrayStart start)
{
    ensureRuntimeFolder("zanfo");
    // Every window of the program carries the X11 class ("zanfo", "Zanfo"), whatever the binary's name.
    setenv("RESOURCE_NAME", "zanfo", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zanfo");
    QApplication::setDesktopFileName("zanfo");
    // A tray program lives on when its last window closes; only Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.claim(start == TrayStart::Select ? SingleInstance::Ask::Select : SingleInstance::Ask::Reopen))
        return 0;

    AppDelegate delegate(desktopParts());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    QObject::connect(&instance, &SingleInstance::selectRequested, &delegate, &AppDelegate::startTranslation);
    delegate.launch(start == TrayStart::WithSettings);
    if (start == TrayStart::Select)
        QTimer::singleShot(0, &delegate, &AppDelegate::startTranslation);
    // What the first request would otherwise wait for loads once the windows are up.
    QTimer::singleShot(0, &delegate, [&delegate] {
        warmUpRequests();
        delegate.warmUpEngines();
        delegate.prepareOverlay();
    });
    const int status = QApplication::exec();

    // A request may still run: the program ends after it. The download window's wait ends with the
    // window; anything else gets a few seconds, after which the program ends without running the
    // destructors of its static objects, which the request's thread may still be using.
    if (QPointer<LanguageDownloadDialog> window = LanguageDownloadWindow::current())
        window->close();
    if (!waitForBackgroundWork(QuitWaitLimit)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace zanfo
