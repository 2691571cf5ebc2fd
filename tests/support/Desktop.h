#pragma once
// Helpers for tests on the private X server of with-desktop.sh: drive it with xdotool and the X
// tools, and let the event loop run until what a test waits for has happened.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <functional>

namespace zanfo::test {

// Runs an X tool (xdotool, setxkbmap, xprop…) to its end; true when it exited 0.
inline bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

inline QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(20000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Lets the event loop run until `done` holds or `limitMs` has passed; returns `done()`. The limit is
// generous: it only bounds a test that fails.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Lets the event loop run for a while, to show that something does not happen.
inline void settle(int ms = 300)
{
    QTest::qWait(ms);
}

}  // namespace zanfo::test
