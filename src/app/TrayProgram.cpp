#include "app/TrayProgram.h"

#include "app/AppDelegate.h"
#include "app/DesktopStages.h"
#include "app/SingleInstance.h"
#include "core/RuntimeFolder.h"

#include <QApplication>

#include <cstdlib>

namespace zanfo {

int runTrayProgram(int argc, char** argv)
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
    if (!instance.claim())
        return 0;

    AppDelegate delegate(desktopParts());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    delegate.launch();
    warmUpRequests();
    return QApplication::exec();
}

}  // namespace zanfo
