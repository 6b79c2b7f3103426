/*
 * Serves the control protocol on a Unix socket and keeps track of which connection holds which
 * modem. Complete lines go from readLines to answer, which parses them, asks the ControlHandler
 * and writes the reply. m_holds is the shared state: answer adds a hold, and endHold takes it out
 * again, whether the cause is a release, the timer, a closed connection or the daemon stopping.
 * The map and the sockets are used on this object's thread, so the worker's released callback is
 * queued back to it.
 */
#include "ControlSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero::gateway {

namespace {

// The group whose members may use the socket.
constexpr const char* kSocketGroup = "mero";

} // namespace

ControlSocket::ControlSocket(ControlHandler& handler, QObject* parent) : QObject(parent), m_handler(handler)
{
}

ControlSocket::~ControlSocket()
{
    close();
}

bool ControlSocket::listen(const QString& path, std::string& error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        error = "cannot make the folder of the control socket " + info.absolutePath().toStdString();
        return false;
    }
    if (info.exists()) {
        // A file at the path may be left over from a process that ended without removing it.
        // Connecting tells the two cases apart: an answer within 500 ms means the socket is in
        // use.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            error = "another merod answers on the control socket " + path.toStdString();
            return false;
        }
        // A folder or a symbolic link at this path is left in place.
        if (!info.isDir() && !QFileInfo(path).isSymLink())
            QLocalServer::removeServer(path);
    }
    m_server = new QLocalServer(this);
    // The access options take effect when the server starts to listen, so they are set first.
    m_server->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    if (!m_server->listen(path)) {
        error = "cannot listen on the control socket " + path.toStdString() + ": " +
                m_server->errorString().toStdString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_path = path;
    // Its group: "mero" when the system has it and this process may give
    // files to it; else the process's own.
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    const group* g = ::getgrnam(kSocketGroup);
    // An owner of -1 leaves the user unchanged. If the change of group fails, that is reported and
    // listening goes on.
    if (g && ::stat(native.constData(), &st) == 0 && st.st_gid != g->gr_gid) {
        if (::chown(native.constData(), static_cast<uid_t>(-1), g->gr_gid) != 0)
            std::fprintf(stderr, "merod: the control socket stays in this process's group: %s\n",
                         std::strerror(errno));
    }
    ::chmod(native.constData(), 0660);
    connect(m_server, &QLocalServer::newConnection, this, &ControlSocket::accept);
    return true;
}

void ControlSocket::close()
{
    while (!m_holds.empty())
        endHold(m_holds.begin()->first, "stopping");
    // The null pointer makes a second call harmless here, as when the destructor follows an
    // explicit close.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
        QFile::remove(m_path);
    }
}

void ControlSocket::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            dropHolder(socket);
            socket->deleteLater();
        });
    }
}

void ControlSocket::readLines(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        // The two extra bytes leave room for "\r\n" after a line of the full 4096 bytes.
        QByteArray line = socket->readLine(kControlLineLimit + 2);
        // canReadLine promised a line end, so its absence means the line is longer than was read.
        // The rest would be taken for a new request, hence the disconnect.
        if (!line.endsWith('\n')) {
            socket->write(
                ControlError("a line holds at most " + std::to_string(kControlLineLimit) + " bytes"));
            socket->disconnectFromServer();
            return;
        }
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines get no reply.
        if (!line.trimmed().isEmpty())
            answer(socket, line);
    }
    // What remains here has no line end yet. Without this limit a client that sends none could
    // make the buffer grow on and on.
    if (socket->bytesAvailable() > kControlLineLimit) {
        socket->write(ControlError("a line holds at most " + std::to_string(kControlLineLimit) + " bytes"));
        socket->disconnectFromServer();
    }
}

void ControlSocket::answer(QLocalSocket* socket, const QByteArray& line)
{
    std::string error;
    const std::optional<ControlRequest> request = ParseControlLine(line, error);
    if (!request) {
        socket->write(ControlError(error));
        return;
    }
    if (request->command == ControlRequest::Status) {
        QJsonObject status = m_handler.status();
        status.insert(QStringLiteral("ok"), true);
        socket->write(ControlLine(status));
        return;
    }
    // From here on the daemon's own name for the device is used, so two paths of one modem meet at
    // the same key in m_holds.
    const QString device = m_handler.modemNamed(request->device);
    if (device.isEmpty()) {
        socket->write(ControlError("no modem " + request->device.toStdString() + " here"));
        return;
    }
    const QJsonObject done{{QStringLiteral("ok"), true}, {QStringLiteral("device"), device}};
    switch (request->command) {
    case ControlRequest::Status:
        break;
    case ControlRequest::Pause:
    case ControlRequest::Resume:
        error = m_handler.pause(device, request->command == ControlRequest::Pause);
        socket->write(error.empty() ? ControlLine(done) : ControlError(error));
        break;
    case ControlRequest::Hold: {
        // A second hold is refused even from the same client; it does not extend the first.
        const auto held = m_holds.find(device);
        if (held != m_holds.end()) {
            socket->write(ControlError(held->second.holder == socket
                                           ? device.toStdString() + " is held already"
                                           : device.toStdString() + " is held by another client"));
            break;
        }
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, device] { endHold(device, "ttl"); });
        // The entry must be in the map by the time the queued released call looks for it.
        m_holds[device] = HoldEntry{socket, timer};
        QPointer<QLocalSocket> holder(socket);
        QPointer<ControlSocket> self(this);
        error = m_handler.hold(device, std::chrono::seconds(request->ttlSeconds), [self, holder, device] {
            // The callback may come from a worker's thread, while sockets and m_holds belong to
            // this one, so the work is queued to this object's event loop.
            QMetaObject::invokeMethod(
                self.data(),
                [self, holder, device] {
                    if (!self || !holder)
                        return;
                    const auto at = self->m_holds.find(device);
                    // The hold may have ended, or the device gone to another connection, before
                    // the queued call ran; then nothing is written.
                    if (at == self->m_holds.end() || at->second.holder != holder)
                        return;
                    holder->write(
                        ControlLine(QJsonObject{{QStringLiteral("ok"), true},
                                                {QStringLiteral("event"), QStringLiteral("released")},
                                                {QStringLiteral("device"), device}}));
                },
                Qt::QueuedConnection);
        });
        // A refused hold is undone, or the device would go on counting as held.
        if (!error.empty()) {
            m_holds.erase(device);
            delete timer;
            socket->write(ControlError(error));
            break;
        }
        // The time runs from the accepted request, not from the moment the port is free: with a
        // ttl of 60 and 5 seconds of waiting, the client has the port for about 55.
        timer->start(std::chrono::seconds(request->ttlSeconds));
        break;
    }
    case ControlRequest::Release: {
        const auto held = m_holds.find(device);
        if (held == m_holds.end() || held->second.holder != socket) {
            socket->write(ControlError(device.toStdString() + " is not held by this client"));
            break;
        }
        // A release gets no separate "ok" line; the hold-ended line that endHold writes is its
        // reply.
        endHold(device, "release");
        break;
    }
    }
}

void ControlSocket::endHold(const QString& device, const char* reason)
{
    const auto at = m_holds.find(device);
    if (at == m_holds.end())
        return;
    // The entry is copied out and erased before the handler is called, so the map no longer shows
    // the hold while the handler ends it.
    const HoldEntry entry = at->second;
    m_holds.erase(at);
    delete entry.timer;
    m_handler.endHold(device);
    if (entry.holder && entry.holder->state() == QLocalSocket::ConnectedState)
        entry.holder->write(
            ControlLine(QJsonObject{{QStringLiteral("event"), QStringLiteral("hold-ended")},
                                    {QStringLiteral("device"), device},
                                    {QStringLiteral("reason"), QString::fromLatin1(reason)}}));
}

void ControlSocket::dropHolder(QLocalSocket* socket)
{
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        // endHold erases the current entry, so the next position is taken beforehand; erasing from
        // a map leaves its other iterators valid.
        const auto next = std::next(it);
        if (it->second.holder == socket) {
            // A copy, because the key goes away with the erased entry.
            const QString device = it->first;
            // With no holder, endHold still frees the modem but writes nothing to the closed
            // connection.
            it->second.holder = nullptr;
            endHold(device, "closed");
        }
        it = next;
    }
}

} // namespace mero::gateway
