#pragma once
// One tray program per user session. The first `zanfo` listens on a local socket in the user's
// runtime folder; a second one asks it to show its settings window and leaves.

#include <QObject>

#include <memory>

class QLocalServer;

namespace zanfo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's name for this user and X display.
    static QString socketPath();

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance; false when another one answered and was
    // asked to reopen. A socket left behind by a program that died is taken over.
    bool claim();

signals:
    // Another `zanfo` was started while this one runs.
    void reopenRequested();

private:
    void readRequests();

    QLocalServer* server_ = nullptr;
};

}  // namespace zanfo
