#pragma once

// merod's control socket: a Unix stream socket (mode 0660, group "mero" when
// that group exists) that takes the JSON Lines of ControlProtocol.h. A hold
// belongs to the connection that asked for it: it ends when that connection
// closes (the holder exits or is killed), when its time runs out, or on
// "release".

#include "ControlProtocol.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace mero::gateway {

// What the socket asks of the daemon. Errors come back as texts (empty: done).
class ControlHandler
{
public:
    virtual ~ControlHandler() = default;
    virtual QJsonObject status() = 0;
    // The device as the daemon names it, or empty when it has no such modem.
    virtual QString modemNamed(const QString& device) = 0;
    virtual std::string pause(const QString& device, bool paused) = 0;
    // released may be called on any thread, once, when the port is free.
    virtual std::string hold(const QString& device, std::chrono::seconds ttl,
                             std::function<void()> released) = 0;
    virtual void endHold(const QString& device) = 0;
};

class ControlSocket : public QObject
{
public:
    explicit ControlSocket(ControlHandler& handler, QObject* parent = nullptr);
    ~ControlSocket() override;

    // Listens at path, replacing a socket file that no process answers on;
    // false with error when another one answers there or it cannot listen.
    bool listen(const QString& path, std::string& error);
    // Ends every hold (the daemon is stopping) and closes the socket.
    void close();

private:
    struct HoldEntry
    {
        QLocalSocket* holder = nullptr;
        QTimer* timer = nullptr;
    };

    void accept();
    void readLines(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QByteArray& line);
    void endHold(const QString& device, const char* reason);
    void dropHolder(QLocalSocket* socket);

    ControlHandler& m_handler;
    QLocalServer* m_server = nullptr;
    QString m_path;
    std::map<QString, HoldEntry> m_holds; // by the daemon's device name
};

} // namespace mero::gateway
