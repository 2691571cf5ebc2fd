#pragma once
// Helpers for tests on the private X server of with-desktop.sh: drive it with xdotool and the X
// tools, and let the event loop run until what a test waits for has happened.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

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

inline bool press(const QString& keys)
{
    return runTool("xdotool", {"key", keys});
}

// xdotool works in the X server's pixels; Qt's global coordinates are logical ones.
inline bool clickOn(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center()) * widget->devicePixelRatioF();
    return runTool("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

// What xwininfo reports of a window, in the X server's (device) pixels.
struct XWindowInfo {
    QRect geometry;
    bool viewable = false;
    bool overrideRedirect = false;
    QString name;
};

inline XWindowInfo xWindowInfo(WId window)
{
    const QString report = toolOutput("xwininfo", {"-id", QString::number(window)});
    const auto fieldAfter = [&](const QString& label) {
        const qsizetype at = report.indexOf(label);
        return at < 0 ? -1 : report.mid(at + label.size()).section('\n', 0, 0).trimmed().toInt();
    };
    XWindowInfo info;
    info.geometry = QRect(fieldAfter("Absolute upper-left X:"), fieldAfter("Absolute upper-left Y:"),
                          fieldAfter("Width:"), fieldAfter("Height:"));
    info.viewable = report.contains("Map State: IsViewable");
    info.overrideRedirect = report.contains("Override Redirect State: yes");
    info.name = report.section('"', 1, 1);
    return info;
}

// Another X client (tests/input/XClient.cpp), run until the test is done with it; `answer` is the
// first line it printed.
class OtherClient {
public:
    OtherClient(const QString& program, const QStringList& arguments)
    {
        process_.start(program, arguments);
        if (process_.waitForReadyRead(10000))
            answer_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~OtherClient()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    const QString& answer() const { return answer_; }

private:
    QProcess process_;
    QString answer_;
};

}  // namespace zanfo::test
