// zanfo: the desktop program, and `zanfo translate` for a picture file.

#include "app/TranslateCommand.h"
#include "app/TrayProgram.h"
#include "core/AppInfo.h"
#include "core/Autostart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// What the process reads only when it starts must be in its environment before that: the program sets
// what is missing and starts itself again. A variable the user set is kept as it is (GLIBC_TUNABLES
// whole).
//
// - The recogniser's OpenMP threads make it several times slower on two cores.
// - The allocator puts large blocks on huge pages, where memory first touched takes one page fault per
//   2 MB instead of one per 4 kB: a 4K screen's picture is 33 MB, and where page faults are slow (in a
//   virtual machine) its first copy took 90 ms instead of 4.
// - The allocator keeps one heap per core at most. By default each new thread may take a heap of its
//   own, up to eight per core, and every heap keeps what its threads let go of: the desktop program's
//   memory grew with each request, by tens of MB with two 4K screens.
bool setOnce(const char* name, const std::string& value)
{
    if (std::getenv(name))
        return false;
    setenv(name, value.c_str(), 1);
    return true;
}

void prepareEnvironment(char** argv)
{
    const unsigned heaps = std::max(2u, std::thread::hardware_concurrency());
    const bool threads = setOnce("OMP_THREAD_LIMIT", "1");
    const bool allocator =
        setOnce("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=" + std::to_string(heaps));
    if (!threads && !allocator)
        return;
    // Through its file's own path, so that the process keeps the file's name in process lists (started
    // through /proc/self/exe it would be "exe"); through the link when the path no longer works.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        execv(self.c_str(), argv);
    execv("/proc/self/exe", argv);
    // Carry on as it is if the program cannot start itself again.
}

}  // namespace

int main(int argc, char** argv)
{
    prepareEnvironment(argv);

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
