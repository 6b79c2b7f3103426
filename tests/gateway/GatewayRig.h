#pragma once

// The gateway as its users run it, for the end-to-end tests: merod as a
// process of its own over simulated modems on real pseudo-terminals, its
// queue on a SQLite file or on a database of the test's PostgreSQL server,
// jobs added and watched through the queue's own interface, the control
// socket spoken to as a client does, and the modems' record files read back.

#include "Queue.h"
#include "SimModem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rig {

using mero::gateway::Job;
using mero::gateway::JobKind;
using mero::gateway::JobRequest;
using mero::gateway::JobState;
using mero::gateway::Queue;

// Waits until done() holds, running the events meanwhile; whether it came.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 10)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

// The environment of every program the rig starts: serial lock files in the
// test's own folder.
inline QProcessEnvironment ChildEnvironment(const QString& lockFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MERO_LOCK_DIR"), lockFolder);
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    return environment;
}

// A queue's address as merod takes it: PostgreSQL as a URL
// ("postgresql:///DB?host=...&port=...&user=..."), SQLite as it stands.
inline QString DaemonUrl(const QString& url)
{
    if (!url.startsWith(QLatin1String("postgresql:")) || url.startsWith(QLatin1String("postgresql://")))
        return url;
    QString database;
    QUrlQuery query;
    for (const QString& pair :
         url.mid(int(qstrlen("postgresql:"))).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("dbname"))
            database = value;
        else
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return QStringLiteral("postgresql:///") + database + QLatin1Char('?') +
           query.toString(QUrl::FullyEncoded);
}

// One merod process.
class Merod
{
public:
    // folder holds its state, its control socket and its (empty) configuration.
    Merod(QString folder, QStringList devices, QString database, QStringList extra = {})
        : m_folder(std::move(folder)), m_devices(std::move(devices)), m_database(DaemonUrl(database)),
          m_extra(std::move(extra))
    {
        QDir().mkpath(m_folder + QStringLiteral("/state"));
        QDir().mkpath(m_folder + QStringLiteral("/locks"));
        QFile config(m_folder + QStringLiteral("/merod.conf"));
        if (config.open(QIODevice::WriteOnly))
            config.close();
    }
    ~Merod() { kill9(); }
    Merod(const Merod&) = delete;
    Merod& operator=(const Merod&) = delete;

    // In a short folder of its own: a socket's path holds at most 107 bytes.
    QString socketPath() const { return m_socketFolder.path() + QStringLiteral("/merod.sock"); }

    QStringList arguments() const
    {
        QStringList arguments{QStringLiteral("--config"),          m_folder + QStringLiteral("/merod.conf"),
                              QStringLiteral("--database"),        m_database,
                              QStringLiteral("--state-dir"),       m_folder + QStringLiteral("/state"),
                              QStringLiteral("--control-socket"),  socketPath(),
                              QStringLiteral("--clock-tolerance"), QStringLiteral("0")};
        for (const QString& device : m_devices)
            arguments << QStringLiteral("--device") << device;
        return arguments + m_extra;
    }

    // Starts it and waits until every modem is up (the probe answered);
    // false, with why, when it is not within the time.
    bool start(QString* why = nullptr, int timeoutMs = 30000)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(ChildEnvironment(m_folder + QStringLiteral("/locks")));
        m_process->setStandardOutputFile(m_folder + QStringLiteral("/merod.out"), QIODevice::Append);
        m_process->setStandardErrorFile(m_folder + QStringLiteral("/merod.err"), QIODevice::Append);
        m_process->start(QStringLiteral(MERO_MEROD), arguments());
        if (!m_process->waitForStarted(30000)) {
            if (why)
                *why = QStringLiteral("merod did not start: ") + m_process->errorString();
            return false;
        }
        const bool up = WaitFor(
            [this] { return m_process->state() != QProcess::Running || modemsUp() == int(m_devices.size()); },
            timeoutMs, 20);
        if (!up || m_process->state() != QProcess::Running) {
            if (why)
                *why = QStringLiteral("merod is not up: ") + errors();
            return false;
        }
        return true;
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }

    void kill9()
    {
        if (!running())
            return;
        ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
        m_process->waitForFinished(30000);
    }
    void signal(int number)
    {
        if (running())
            ::kill(static_cast<pid_t>(m_process->processId()), number);
    }
    // SIGTERM and the wait for the end; its exit status, -1 when it did not
    // end normally within the time.
    int terminate(int timeoutMs = 60000)
    {
        if (!running())
            return -1;
        signal(SIGTERM);
        if (!m_process->waitForFinished(timeoutMs))
            return -1;
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }
    bool waitForEnd(int timeoutMs) { return !running() || m_process->waitForFinished(timeoutMs); }

    QString errors() const
    {
        QFile file(m_folder + QStringLiteral("/merod.err"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(4000))
                                              : QString();
    }

    // One request on the control socket and its first answer line.
    QJsonObject control(const QJsonObject& request, int timeoutMs = 5000) const
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(timeoutMs))
            return {};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        while (!line.contains('\n') && timer.elapsed() < timeoutMs) {
            if (socket.waitForReadyRead(50))
                line += socket.readAll();
            if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
                break;
        }
        return QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    }

    QJsonArray modems() const
    {
        return control({{QStringLiteral("command"), QStringLiteral("status")}})
            .value(QStringLiteral("modems"))
            .toArray();
    }
    int modemsUp() const
    {
        int up = 0;
        for (const QJsonValue& modem : modems())
            up += modem.toObject().value(QStringLiteral("up")).toBool() ? 1 : 0;
        return up;
    }

private:
    QString m_folder;
    QStringList m_devices;
    QString m_database;
    QStringList m_extra;
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_socketFolder{QStringLiteral("/tmp/merod-XXXXXX")};
};

// A job of one kind with the fields of merocli's send options.
inline JobRequest Request(JobKind kind, std::map<std::string, std::string> fields,
                          std::optional<std::string> subject, std::string body)
{
    JobRequest request;
    request.kind = kind;
    request.fields = std::move(fields);
    request.subject = std::move(subject);
    request.body = std::move(body);
    return request;
}

inline JobRequest Sms(const std::string& text, const std::string& to = "01701234567")
{
    return Request(JobKind::Sms, {{"to", to}}, std::nullopt, text);
}

// Waits until the job is in a final state; its state then, or none.
inline std::optional<JobState> WaitFinal(Queue& queue, qint64 id, int timeoutMs)
{
    std::optional<JobState> state;
    WaitFor(
        [&] {
            const auto job = queue.job(id);
            state = job ? std::optional<JobState>(job->state) : std::nullopt;
            return state && mero::gateway::IsFinal(*state);
        },
        timeoutMs, 20);
    return state && mero::gateway::IsFinal(*state) ? state : std::nullopt;
}

inline QString StateName(std::optional<JobState> state)
{
    if (!state)
        return QStringLiteral("(none)");
    const std::string_view word = mero::gateway::StateWord(*state);
    return QString::fromLatin1(word.data(), qsizetype(word.size()));
}

// One line of a modem's record file.
struct Recorded
{
    QString modem;
    QByteArray send;
    QList<QByteArray> lines;
    QString end;     // "ctrl-z" or "esc"
    QString verdict; // "ok", "error", "none"
    bool answered = false;
    qint64 sendAtUs = 0;
    qint64 endAtUs = 0;

    // Sent by the modem: closed by Ctrl-Z and answered OK by the modem.
    bool sent() const { return end == QLatin1String("ctrl-z") && verdict == QLatin1String("ok"); }
};

inline std::vector<Recorded> ReadRecord(const QString& path)
{
    std::vector<Recorded> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Recorded r;
        r.modem = o.value(QStringLiteral("modem")).toString();
        r.send = o.value(QStringLiteral("send")).toString().toLatin1();
        for (const QJsonValue& text : o.value(QStringLiteral("lines")).toArray())
            r.lines.append(text.toString().toLatin1());
        r.end = o.value(QStringLiteral("end")).toString();
        r.verdict = o.value(QStringLiteral("verdict")).toString();
        r.answered = o.value(QStringLiteral("answered")).toBool();
        r.sendAtUs = o.value(QStringLiteral("send_at_us")).toInteger();
        r.endAtUs = o.value(QStringLiteral("end_at_us")).toInteger();
        out.push_back(r);
    }
    return out;
}

// How often each message text (the first line) was sent by the modems.
inline std::map<QByteArray, int> SentCounts(const std::vector<Recorded>& records)
{
    std::map<QByteArray, int> counts;
    for (const Recorded& r : records)
        if (r.sent() && !r.lines.isEmpty())
            ++counts[r.lines.front()];
    return counts;
}

} // namespace rig
