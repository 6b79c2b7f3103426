/*
 * Creates and starts simulated modems, launches merod on their device paths, and talks to it with
 * newline-ended JSON over a local socket. The modems run from construction on, so their device
 * paths are ready when the argument list is built. A test calls start(), which returns once the
 * control socket accepts a connection; modems may still be down then, so waitUp() polls the status
 * command for them. The destructor stops the process before the modems and the folder go away.
 */
#pragma once

// merod run as a process of its own against simulated modems on
// pseudo-terminals, with its state, socket and the serial lock files in the
// test's own folders; and a client of its control socket.

#include "SimModem.h"
#include "TestScratch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <vector>

// A client of merod's control socket, one JSON object a line.
class ControlClient
{
public:
    bool connect(const QString& path)
    {
        m_socket.connectToServer(path);
        return m_socket.waitForConnected(5000);
    }
    void send(const QJsonObject& request)
    {
        // Compact JSON holds no raw line break, so the added one marks the end of the request.
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
    }
    // The next line, waiting up to ms; empty when none came.
    QJsonObject next(int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        // A partial line stays in the socket's buffer for a later call. If the peer hangs up, the
        // wait ends early, but a complete line already received is still returned below.
        while (!m_socket.canReadLine() && timer.elapsed() < ms &&
               m_socket.state() == QLocalSocket::ConnectedState)
            m_socket.waitForReadyRead(50);
        if (!m_socket.canReadLine())
            return {};
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }
    // Takes the next unread line as the answer, so lines left over from earlier requests must be
    // read first.
    QJsonObject ask(const QJsonObject& request)
    {
        send(request);
        return next();
    }
    void close()
    {
        m_socket.disconnectFromServer();
        // The disconnect can finish at once; waiting is only valid while the socket is not yet
        // unconnected.
        if (m_socket.state() != QLocalSocket::UnconnectedState)
            m_socket.waitForDisconnected(1000);
    }
    QLocalSocket& socket() { return m_socket; }

private:
    QLocalSocket m_socket;
};

class MerodFixture
{
public:
    explicit MerodFixture(int modems = 1)
    {
        for (int i = 0; i < modems; ++i) {
            auto modem = std::make_unique<mero::sim::SimModem>(
                m_dir.filePath(QStringLiteral("modem%1").arg(i)).toStdString());
            modem->start();
            m_modems.push_back(std::move(modem));
        }
        // arguments() does not pass this file; a test that needs it hands tokenFile() over in
        // extra.
        QFile token(tokenFile());
        if (token.open(QIODevice::WriteOnly)) {
            token.write(QByteArray("test-token\n"));
            token.close();
        }
        ::chmod(QFile::encodeName(tokenFile()).constData(), 0600);
    }
    ~MerodFixture() { stop(); }

    QString folder() const { return m_dir.path(); }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("merod.sock")); }
    QString tokenFile() const { return m_dir.filePath(QStringLiteral("token")); }
    QString database() const
    {
        return QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("queue.sqlite"));
    }
    QString device(int i) const
    {
        return QString::fromStdString(m_modems[static_cast<std::size_t>(i)]->devicePath());
    }
    mero::sim::SimModem& modem(int i) { return *m_modems[static_cast<std::size_t>(i)]; }
    QProcess& process() { return m_process; }

    QStringList arguments(const QStringList& extra = {}) const
    {
        QStringList arguments{QStringLiteral("--state-dir"), m_dir.path(), QStringLiteral("--control-socket"),
                              socketPath()};
        // Devices are given in index order, and waitUp() looks a modem up in the status array by
        // that same index.
        for (std::size_t i = 0; i < m_modems.size(); ++i)
            arguments << QStringLiteral("-d") << device(static_cast<int>(i));
        return arguments + extra;
    }

    // Starts merod and waits until its control socket answers.
    bool start(const QStringList& extra = {}, const QProcessEnvironment& extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MERO_LOCK_DIR"), ScratchLockFolder());
        // Keeps merod from reporting to a service manager that the test run itself may be under.
        environment.remove(QStringLiteral("NOTIFY_SOCKET"));
        // Applied last, so a test's own values override those set above.
        for (const QString& key : extraEnvironment.keys())
            environment.insert(key, extraEnvironment.value(key));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MEROD_PROGRAM), arguments(extra));
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        // An early exit of merod ends the loop at once instead of using up the 20 seconds. On a
        // timeout the process is left running until stop().
        while (timer.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            if (probe.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // The status of every modem, by the control socket.
    QJsonArray modems()
    {
        ControlClient client;
        if (!client.connect(socketPath()))
            return {};
        return client.ask(QJsonObject{{"command", "status"}}).value("modems").toArray();
    }

    // Waits until modem i shows up (true) or down; false when it does not within ms.
    bool waitUp(int i, bool up, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            const QJsonArray all = modems();
            // A modem absent from the array counts as neither up nor down, so a failed status
            // request never satisfies a wait for down.
            if (all.size() > i && all.at(i).toObject().value("up").toBool() == up)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // SIGTERM and the exit status; -1 when it did not end within ms.
    int stop(int ms = 60000)
    {
        // A process that has already ended still yields its exit code, so calling stop() again is
        // harmless.
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        m_process.terminate();
        if (!m_process.waitForFinished(ms)) {
            m_process.kill();
            m_process.waitForFinished();
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    // Members are destroyed in reverse order, so the folder outlives the modems and the process
    // that use paths in it.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<mero::sim::SimModem>> m_modems;
    QProcess m_process;
};
