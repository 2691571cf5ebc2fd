// zanfo: the desktop program, and `zanfo translate` for a picture file.

#include "app/TranslateCommand.h"
#include "app/TrayProgram.h"
#include "core/AppInfo.h"
#include "core/Autostart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const Usage =
    "Usage: zanfo [--background]\n"
    "       zanfo --select\n"
    "       zanfo [--help|-h] [--version]\n"
    "       zanfo translate IMAGE -o OUT.png [--scale S] [--target CODE] [--engine apertium|own]\n"
    "                       [--report REPORT.json] [--lines LINES.json] [--translations TRANSLATIONS.json]\n"
    "                       [--trace DIR]\n"
    "\n"
    "Translates the text of a screen area in place. With no arguments, starts the tray program: press\n"
    "Ctrl+Alt+T (or pick \"Translate an area\" in the tray menu) and drag over the text to translate.\n"
    "\n"
    "  --background\n"
    "              start the tray program without opening its settings window, as the session does at login\n"
    "              when \"Start at login\" is on\n"
    "  --select    start a translation: the running Zanfo opens the selection (Zanfo starts first if none\n"
    "              runs); bind it to a key where the desktop offers programs no global shortcut\n"
    "  translate   read, translate and repaint the text of a screenshot file, and write the result as PNG\n"
    "              to -o (or --output);\n"
    "              --engine apertium translates offline (also accepted as apple), own with your online service;\n"
    "              --trace DIR writes what reading saw and decided, stage by stage, into DIR\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

// The recogniser's OpenMP threads make it several times slower on two cores; the limit is only read
// when the OpenMP runtime loads, so it must be in the environment before the process starts.
void limitRecognitionThreads(char** argv)
{
    if (std::getenv("OMP_THREAD_LIMIT"))
        return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    // Carry on unlimited if the program cannot start itself again.
}

}  // namespace

int main(int argc, char** argv)
{
    limitRecognitionThreads(argv);

    if (argc == 1)
        return zanfo::runTrayProgram(argc, argv, zanfo::TrayStart::WithSettings);
    if (argc == 2 && std::strcmp(argv[1], zanfo::Autostart::BackgroundOption) == 0)
        return zanfo::runTrayProgram(argc, argv, zanfo::TrayStart::InBackground);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s (%lld)\n", zanfo::displayName().c_str(), zanfo::appVersion().c_str(),
                    static_cast<long long>(zanfo::appBuild()));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--select") == 0)
        return zanfo::runTrayProgram(argc, argv, zanfo::TrayStart::Select);
    if (argc >= 2 && std::strcmp(argv[1], "translate") == 0)
        return zanfo::runTranslateCommand(argc - 1, argv + 1);
    std::fputs(Usage, stderr);
    return 2;
}
