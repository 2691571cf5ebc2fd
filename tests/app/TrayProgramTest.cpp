// The real `zanfo` tray program on a private X server with a tray host: one instance per session, the
// tray icon and its menu driven with xdotool, Ctrl+Q while the menu is open, the start at login.
#include "core/Autostart.h"
#include "support/Desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace zanfo {
namespace {

const QString SettingsTitle = "^(Zanfo Settings|Réglages Zanfo)$";

// Windows of the zanfo X class that are on screen, or the one named `name`.
QStringList visibleWindows(const QString& name = {})
{
    const QStringList args = name.isEmpty() ? QStringList{"search", "--onlyvisible", "--classname", "zanfo"}
                                            : QStringList{"search", "--onlyvisible", "--name", name};
    return test::toolOutput("xdotool", args).split('\n', Qt::SkipEmptyParts);
}

bool settingsWindowShown()
{
    return !visibleWindows(SettingsTitle).isEmpty();
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

Geometry geometryOf(const QString& window)
{
    const QString text = test::toolOutput("xdotool", {"getwindowgeometry", "--shell", window});
    Geometry g;
    for (const QString& line : text.split('\n')) {
        const auto value = [&](const char* key) { return line.startsWith(key) ? line.section('=', 1).toInt() : -1; };
        if (int v = value("X="); v >= 0)
            g.x = v;
        if (int v = value("Y="); v >= 0)
            g.y = v;
        if (int v = value("WIDTH="); v >= 0)
            g.w = v;
        if (int v = value("HEIGHT="); v >= 0)
            g.h = v;
    }
    return g;
}

// The tray icon: the small zanfo window that the tray host (a 32-pixel bar at the top) holds.
std::optional<Geometry> trayIcon()
{
    for (const QString& window : visibleWindows()) {
        const Geometry g = geometryOf(window);
        if (g.h > 0 && g.h <= 32 && g.y < 32)
            return g;
    }
    return std::nullopt;
}

class Program {
public:
    explicit Program(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process_.setProcessEnvironment(environment);
        start();
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void start() { process_.start(ZANFO_BINARY, {}); }
    QProcess& process() { return process_; }
    bool finished(int limitMs = 10000)
    {
        return test::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, limitMs);
    }

private:
    QProcess process_;
};

void closeSettingsWindow()
{
    const QStringList windows = visibleWindows(SettingsTitle);
    ASSERT_FALSE(windows.isEmpty());
    // The window manager's Alt+F4 asks the window to close, as its close button does.
    ASSERT_TRUE(test::runTool("xdotool", {"windowactivate", "--sync", windows[0], "key", "alt+F4"}));
    ASSERT_TRUE(test::waitUntil([] { return !settingsWindowShown(); }));
}

void openTrayMenu()
{
    std::optional<Geometry> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); })) << "the tray icon is shown";
    const int x = icon->x + icon->w / 2;
    const int y = icon->y + icon->h / 2;
    const int before = visibleWindows().size();
    ASSERT_TRUE(test::runTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "3"}));
    ASSERT_TRUE(test::waitUntil([&] { return visibleWindows().size() > before; })) << "the menu opened";
}

// The process's own name and environment, as /proc shows them.
QString processName(qint64 pid)
{
    QFile file(QString("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QStringList processEnvironment(qint64 pid)
{
    QFile file(QString("/proc/%1/environ").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QChar(0), Qt::SkipEmptyParts)
                                          : QStringList();
}

TEST(TrayProgram, ASecondStartShowsTheFirstOnesSettingsWindowAndLeaves)
{
    // Started without the recogniser's and the allocator's settings, the program starts itself again
    // with them, and still shows under its own name in process lists.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.remove("OMP_THREAD_LIMIT");
    bare.remove("GLIBC_TUNABLES");
    Program first(bare);
    ASSERT_TRUE(test::waitUntil(settingsWindowShown)) << "the settings window opens at launch";
    EXPECT_EQ(processName(first.process().processId()), "zanfo");
    const QStringList environment = processEnvironment(first.process().processId());
    EXPECT_TRUE(environment.contains("OMP_THREAD_LIMIT=1"));
    EXPECT_TRUE(environment.filter(QRegularExpression("^GLIBC_TUNABLES=.*glibc\\.malloc\\.hugetlb=1")).size() == 1);
    ASSERT_TRUE(test::waitUntil([] { return trayIcon().has_value(); })) << "the tray icon is shown";
    closeSettingsWindow();
    EXPECT_EQ(first.process().state(), QProcess::Running) << "closing the window only hides it";

    Program second;
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(test::waitUntil(settingsWindowShown)) << "the first instance shows its window again";
    EXPECT_EQ(visibleWindows(SettingsTitle).size(), 1);

    // Ctrl+, in the open menu shows it too.
    closeSettingsWindow();
    openTrayMenu();
    ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+comma"}));
    EXPECT_TRUE(test::waitUntil(settingsWindowShown));
}

TEST(TrayProgram, AKilledInstanceDoesNotBlockTheNextStart)
{
    {
        Program killed;
        ASSERT_TRUE(test::waitUntil(settingsWindowShown));
        ::kill(static_cast<pid_t>(killed.process().processId()), SIGKILL);
        ASSERT_TRUE(killed.finished());
    }
    ASSERT_TRUE(test::waitUntil([] { return !settingsWindowShown(); }));
    Program next;
    EXPECT_TRUE(test::waitUntil(settingsWindowShown));
    test::settle();
    EXPECT_EQ(next.process().state(), QProcess::Running);
}

TEST(TrayProgram, TheTrayMenuStoresAChoiceThatOutlivesARestart)
{
    const QString conf = qEnvironmentVariable("XDG_CONFIG_HOME") + "/zanfo/zanfo.conf";
    QFile::remove(conf);
    {
        Program program;
        ASSERT_TRUE(test::waitUntil(settingsWindowShown));
        openTrayMenu();
        // Translate to ▸ the languages; Deutsch is the fourth.
        ASSERT_TRUE(test::runTool("xdotool",
                                  {"key", "--delay", "80", "Down", "Down", "Right", "Down", "Down", "Down", "Return"}));
        ASSERT_TRUE(test::waitUntil([&] {
            QFile file(conf);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("target=de");
        }));
        openTrayMenu();
        ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+q"}));
        ASSERT_TRUE(program.finished()) << "Ctrl+Q quits while the menu is open";
        EXPECT_EQ(program.process().exitCode(), 0);
    }
    Program again;
    ASSERT_TRUE(test::waitUntil(settingsWindowShown));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("target=de"));
}

// The session starts the autostart entry at login as any desktop entry, through its Exec line: `gio
// launch` is GLib's launcher, which GNOME's session and most desktops use. The program starts in the
// tray without its settings window, whatever the path the entry has to quote.
TEST(TrayProgram, TheAutostartEntryStartsItInTheTrayWithoutItsSettingsWindow)
{
    const std::filesystem::path odd = QDir::tempPath().toStdString() + "/Zan fo \"$HOME\" `x`/bin";
    std::filesystem::create_directories(odd);
    std::filesystem::create_symlink(ZANFO_BINARY, odd / "zanfo");
    for (const std::string& program : {std::string(ZANFO_BINARY), (odd / "zanfo").string()}) {
        ASSERT_TRUE(Autostart::enable(program)) << program;
        ASSERT_TRUE(test::runTool("gio", {"launch", QString::fromStdString(Autostart::entryPath())})) << program;
        std::optional<Geometry> icon;
        ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); })) << program << ": the tray icon";
        test::settle(1500);
        EXPECT_FALSE(settingsWindowShown()) << program << ": no settings window at login";

        // Quit from the tray menu; the program is not this test's child, its window names its process.
        const QString pid = test::toolOutput("xdotool", {"search", "--classname", "zanfo", "getwindowpid"})
                                .section('\n', 0, 0)
                                .trimmed();
        ASSERT_FALSE(pid.isEmpty()) << program;
        openTrayMenu();
        ASSERT_TRUE(test::runTool("xdotool", {"key", "ctrl+q"}));
        EXPECT_TRUE(test::waitUntil([&] { return !QDir("/proc/" + pid).exists(); })) << program << ": quit";
    }
    Autostart::disable();
}

}  // namespace
}  // namespace zanfo
