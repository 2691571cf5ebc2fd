#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <unistd.h>

namespace zanfo {

namespace {

constexpr int AnswerWaitMs = 2000;  // a running instance answers at once; a hung one is given up on
constexpr char ReopenRequest[] = "reopen\n";
constexpr char SelectRequest[] = "select\n";
constexpr qint64 LongestRequest = 64;

}  // namespace

QString SingleInstance::socketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    QString display = QString::fromLocal8Bit(wayland && *wayland ? wayland : std::getenv("DISPLAY")).replace('/', '_');
    const QString folder = runtime && *runtime ? QString::fromLocal8Bit(runtime) : QString("/tmp");
    return folder + QString("/zanfo-%1-%2.socket").arg(getuid()).arg(display);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(Ask ask)
{
    const QString path = socketPath();
    QLocalSocket running;
    running.connectToServer(path);
    if (running.waitForConnected(AnswerWaitMs)) {
        running.write(ask == Ask::Select ? SelectRequest : ReopenRequest);
        running.waitForBytesWritten(AnswerWaitMs);
        running.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file still there was left by a program that died.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readRequests);
    // Failing to listen (an unwritable folder) leaves this instance running alone, unreachable.
    server_->listen(path);
    return true;
}

void SingleInstance::readRequests()
{
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto answer = [this, client] {
            if (client->bytesAvailable() > LongestRequest) {
                client->abort();
                return;
            }
            if (!client->canReadLine())
                return;
            const QByteArray request = client->readLine(LongestRequest);
            if (request == ReopenRequest)
                emit reopenRequested();
            else if (request == SelectRequest)
                emit selectRequested();
            client->disconnectFromServer();
        };
        connect(client, &QLocalSocket::readyRead, this, answer);
        // The request may have arrived with the connection, before readyRead was connected.
        QMetaObject::invokeMethod(client, answer, Qt::QueuedConnection);
    }
}

}  // namespace zanfo
