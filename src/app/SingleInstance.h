#pragma once
// One tray program per user session. The first `zanfo` listens on a local socket in the user's
// runtime folder; a second one asks it to show its settings window (or, for `zanfo --select`, to start
// a request) and leaves.

#include <QObject>

#include <memory>

class QLocalServer;

namespace zanfo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a second `zanfo` asks of the running one.
    enum class Ask { Reopen, Select };

    // The socket's name for this user and display (the Wayland display, else the X display).
    static QString socketPath();

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance; false when another one answered and was
    // asked `ask`. A socket left behind by a program that died is taken over.
    bool claim(Ask ask = Ask::Reopen);

signals:
    // Another `zanfo` was started while this one runs.
    void reopenRequested();
    // `zanfo --select` was run while this one runs.
    void selectRequested();

private:
    void readRequests();

    QLocalServer* server_ = nullptr;
};

}  // namespace zanfo
