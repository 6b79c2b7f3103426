/*
 * Runs the gateway: one Worker per configured modem, with a job queue, an optional HTTP interface
 * and the control socket around them. start builds these in order and undoes nothing on failure;
 * the destructor takes down whatever exists. Afterwards the Qt event loop drives everything here:
 * timers sample jobs and feed the watchdog, and control requests reach the workers through the
 * ControlHandler methods. m_config.modems, m_workers, m_lastTicks and m_currentJobs share one
 * index, so their order must stay the same. stop winds down step by step and leaves the loop once
 * every worker has stopped.
 */
#include "Daemon.h"

#include "Notify.h"
#include "PosixSerialPort.h"
#include "Queue.h"
#include "RequestCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero::gateway {

namespace {

QString Word(std::string_view word)
{
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

// The file a device's path names, so that two paths of one device are one modem.
QString DeviceFile(const QString& path)
{
    // The canonical path follows symbolic links, so a link to /dev/ttyUSB0 compares equal to it.
    // It is empty when the file does not exist, as with an unplugged adapter; then the cleaned
    // path has to do.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// How often the workers' jobs are looked at for the duration histogram.
constexpr std::chrono::milliseconds kJobSampleInterval{100};

} // namespace

Daemon::Daemon(DaemonConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

Daemon::~Daemon()
{
    // The two interfaces go first, since they call into the queue and the workers; closing the
    // control socket still ends holds on them. All workers are then asked to stop before any is
    // waited for, so their waits overlap rather than add up.
    m_http.reset();
    m_control.reset();
    for (auto& worker : m_workers)
        worker->requestStop(std::chrono::seconds(m_config.stopLimitSeconds));
    m_workers.clear(); // each waits for its end
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

bool Daemon::start(std::string& error, int& status)
{
    // The status for a general failure, set in advance: the returns below keep 1 unless they set
    // 2, for a token that is absent or cannot be loaded. Success sets 0 at the end.
    status = 1;
    // Set before any worker starts.
    if (const char* locks = std::getenv("MERO_LOCK_DIR"))
        PosixSerialPort::setLockDirectory(locks);

    if (!QDir().mkpath(m_config.stateDir)) {
        error = "cannot make the state folder " + m_config.stateDir.toStdString();
        return false;
    }

    // The token before anything listens: a listener without one is refused.
    QByteArray token;
    if (!m_config.listenAddress.isEmpty()) {
        // A configured token file wins; otherwise a file named "token" in the service's
        // credentials directory is used if it exists.
        QString tokenFile = m_config.tokenFile;
        if (tokenFile.isEmpty()) {
            const QString credentials = QString::fromLocal8Bit(qgetenv("CREDENTIALS_DIRECTORY"));
            if (!credentials.isEmpty() && QFileInfo::exists(credentials + QStringLiteral("/token")))
                tokenFile = credentials + QStringLiteral("/token");
        }
        if (tokenFile.isEmpty()) {
            error = "--listen needs --token-file: every request must bring the token";
            status = 2;
            return false;
        }
        const std::optional<QByteArray> loaded = LoadTokenFile(tokenFile, error);
        if (!loaded) {
            status = 2;
            return false;
        }
        token = *loaded;
    }

    // Opened before the HTTP interface, which takes a reference to it. The workers are given the
    // database URL instead of this object.
    try {
        m_queue = Queue::Open(m_config.database, QStringLiteral("merod-main"));
    } catch (const QueueError& failure) {
        error = std::string("the queue cannot be opened: ") + failure.what();
        return false;
    }

    if (!m_config.listenAddress.isEmpty()) {
        HttpApi::Sources sources;
        sources.metrics = [this] { return metrics(); };
        // The answer depends on the queue alone: modems that are down lower "modems-up" but do not
        // make it false. Reading the schema version shows whether the database can be reached.
        sources.health = [this](QJsonObject& shown) {
            int up = 0;
            for (const auto& worker : m_workers)
                up += worker->status().up ? 1 : 0;
            shown.insert(QStringLiteral("modems"), static_cast<int>(m_workers.size()));
            shown.insert(QStringLiteral("modems-up"), up);
            try {
                shown.insert(QStringLiteral("schema"), m_queue->schemaVersion());
                return true;
            } catch (const QueueError& failure) {
                shown.insert(QStringLiteral("error"), QString::fromUtf8(failure.what()));
                return false;
            }
        };
        JobDefaults defaults;
        // The first try counts as an attempt: 3 retries make 4 attempts.
        defaults.maxAttempts = m_config.retries + 1;
        m_http = std::make_unique<HttpApi>(*m_queue, token, defaults, JobRequestCheck(), sources);
        if (!m_http->listen(QHostAddress(m_config.listenAddress), m_config.listenPort, error))
            return false;
    }

    // The control socket last: once it answers, HTTP does too.
    m_control = std::make_unique<ControlSocket>(static_cast<ControlHandler&>(*this));
    if (!m_control->listen(m_config.controlSocket, error))
        return false;

    WorkerOptions options;
    options.databaseUrl = m_config.database;
    // Host name and process id, such as "box:4711"; all workers of this process share it.
    options.owner = QHostInfo::localHostName() + QLatin1Char(':') + QString::number(::getpid());
    options.backoffBase = std::chrono::seconds(m_config.backoffSeconds);
    options.lease = std::chrono::seconds(m_config.leaseSeconds);
    for (const ModemEntry& entry : m_config.modems) {
        ModemConfig modem;
        modem.device = entry.device;
        modem.speed = entry.speed;
        modem.pool = entry.pool;
        // The modem's own setting wins, and 0 there switches the tolerance off: with 30 for the
        // daemon and 0 for the modem, none is set. A modem without a setting takes the daemon's,
        // if that is above 0.
        if (entry.clockTolerance)
            modem.clockToleranceSeconds = *entry.clockTolerance > 0 ? entry.clockTolerance : std::nullopt;
        else if (m_config.clockTolerance > 0)
            modem.clockToleranceSeconds = m_config.clockTolerance;
        modem.benchAfterFailures = m_config.benchAfter;
        modem.benchFor = std::chrono::seconds(m_config.benchSeconds);
        m_workers.push_back(std::make_unique<Worker>(modem, options));
        m_lastTicks.push_back(0);
    }
    for (auto& worker : m_workers)
        worker->start();
    // sampleJobs indexes this by worker, so it gets its size before the timer starts. Each entry
    // begins empty, meaning no job seen yet.
    m_currentJobs.resize(m_workers.size());
    m_sampler = new QTimer(this);
    connect(m_sampler, &QTimer::timeout, this, &Daemon::sampleJobs);
    m_sampler->start(kJobSampleInterval);

    // The watchdog, at half the supervisor's interval, only while every
    // worker's loop turns.
    if (const auto interval = WatchdogInterval()) {
        m_watchdog = new QTimer(this);
        connect(m_watchdog, &QTimer::timeout, this, &Daemon::feedWatchdog);
        // An interval of 30 s gives a check every 15 s.
        m_watchdog->start(std::chrono::duration_cast<std::chrono::milliseconds>(*interval / 2));
    }
    // Sent last, so a supervisor that waits for it sees the service as started once the listeners
    // are open and the workers started.
    Notify("READY=1\nSTATUS=sending through " + std::to_string(m_workers.size()) + " modem(s)");
    // For a database other than SQLite just the word "postgresql" is printed, which keeps the rest
    // of its URL, where a password may stand, out of the log.
    std::fprintf(
        stderr, "merod: ready: %zu modem(s), queue %s, control socket %s%s\n", m_workers.size(),
        m_config.database.startsWith(QLatin1String("sqlite:")) ? m_config.database.toLocal8Bit().constData()
                                                               : "postgresql",
        m_config.controlSocket.toLocal8Bit().constData(),
        m_http ? (", HTTP on " + m_config.listenAddress.toStdString() + ":" + std::to_string(m_http->port()))
                     .c_str()
               : "");
    status = 0;
    return true;
}

// Turns SIGTERM and SIGINT into an event of the Qt loop, where stop can do work that a signal
// handler may not. Both signals must already be blocked in every thread: signalfd delivers blocked
// signals, and an unblocked one would take its default action and end the process.
void Daemon::watchSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signalFd < 0)
        return;
    m_signals = new QSocketNotifier(m_signalFd, QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        // Reads until the descriptor is empty, or the notifier would fire again at once. Several
        // waiting signals lead to one stop.
        while (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        stop();
    });
}

// Measures finished jobs by watching each worker's current job change. If three samples show 7, 7
// and 8, job 7 is looked up at the third. A job that starts and ends between two samples, 100 ms
// apart, is not seen and stays out of the histogram.
void Daemon::sampleJobs()
{
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        const std::optional<qint64> now = m_workers[i]->status().currentJob;
        const std::optional<qint64> before = m_currentJobs[i];
        // Stored before the queue is read, so after a read error that job's duration is left out
        // rather than tried again.
        m_currentJobs[i] = now;
        if (!before || before == now)
            continue;
        try {
            const std::vector<Attempt> attempts = m_queue->attempts(*before);
            if (attempts.empty())
                continue;
            // The last attempt alone counts, from claim to end, so earlier attempts and the waits
            // between them are left out. 42500 ms is observed as 42.5 s.
            const Attempt& last = attempts.back();
            if (last.claimedAt.isValid() && last.endedAt.isValid())
                m_durations.observe(last.claimedAt.msecsTo(last.endedAt) / 1000.0);
        } catch (const QueueError& failure) {
            std::fprintf(stderr, "merod: the queue cannot be read: %s\n", failure.what());
        }
    }
}

// One worker whose tick count stands still since the last check is enough to hold back the sign of
// life for the whole process. The loop still goes through all workers, so that each count is fresh
// for the next check.
void Daemon::feedWatchdog()
{
    bool turning = true;
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        const std::uint64_t ticks = m_workers[i]->ticks();
        if (ticks == m_lastTicks[i])
            turning = false;
        m_lastTicks[i] = ticks;
    }
    if (turning)
        Notify("WATCHDOG=1");
}

void Daemon::stop()
{
    // A second signal during the wind-down must not start a second poll timer.
    if (m_stopping)
        return;
    m_stopping = true;
    Notify("STOPPING=1");
    std::fprintf(stderr, "merod: stopping: each modem finishes its dialogue (at most %d s)\n",
                 m_config.stopLimitSeconds);
    // No new work comes in over HTTP from here on. Closing the control socket then ends the holds
    // before the workers are asked to stop.
    m_http.reset();
    if (m_control)
        m_control->close();
    for (auto& worker : m_workers)
        worker->requestStop(std::chrono::seconds(m_config.stopLimitSeconds));
    // The event loop goes on (the watchdog with it) until every worker has
    // let go of its port.
    auto* poll = new QTimer(this);
    // Looks every 50 ms. Waiting for the workers straight away would block the event loop and with
    // it the watchdog; once all report Stopped, wait is left with little to do.
    connect(poll, &QTimer::timeout, this, [this, poll] {
        for (const auto& worker : m_workers) {
            if (worker->status().state != WorkerState::Stopped)
                return;
        }
        poll->stop();
        for (auto& worker : m_workers)
            worker->wait();
        QCoreApplication::exit(0);
    });
    poll->start(50);
}

// Finds the worker by its place in the configuration and compares the name exactly as configured.
// Another path of the same device gives null here, so names from clients go through modemNamed
// first.
Worker* Daemon::worker(const QString& device)
{
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        if (m_config.modems[i].device == device)
            return m_workers[i].get();
    }
    return nullptr;
}

QString Daemon::modemNamed(const QString& device)
{
    const QString file = DeviceFile(device);
    for (const ModemEntry& modem : m_config.modems) {
        // The plain comparison comes first and spares the file lookup. What is returned is the
        // configured spelling, whichever path was asked for.
        if (modem.device == device || DeviceFile(modem.device) == file)
            return modem.device;
    }
    return {};
}

QJsonObject Daemon::status()
{
    QJsonArray modems;
    for (const auto& worker : m_workers) {
        const WorkerStatus s = worker->status();
        QJsonObject modem{
            {QStringLiteral("device"), s.device},
            {QStringLiteral("pool"), s.pool},
            {QStringLiteral("state"), Word(WorkerStateWord(s.state))},
            {QStringLiteral("up"), s.up},
            {QStringLiteral("reconnects"), s.reconnects},
            {QStringLiteral("failures-in-row"), s.failuresInRow},
            {QStringLiteral("jobs-ok"), static_cast<qint64>(s.jobsOk)},
            {QStringLiteral("jobs-failed"), static_cast<qint64>(s.jobsFailed)},
            {QStringLiteral("ticks"), static_cast<qint64>(s.ticks)},
        };
        // "job" is present even when the worker is idle, as null; "benched-until" and "last-error"
        // are left out when there is nothing to tell.
        modem.insert(QStringLiteral("job"), s.currentJob ? QJsonValue(*s.currentJob) : QJsonValue());
        if (s.benchedUntil.isValid())
            modem.insert(QStringLiteral("benched-until"), s.benchedUntil.toUTC().toString(Qt::ISODate));
        if (!s.lastError.isEmpty())
            modem.insert(QStringLiteral("last-error"), s.lastError);
        modems.append(modem);
    }
    return QJsonObject{{QStringLiteral("pid"), static_cast<qint64>(::getpid())},
                       {QStringLiteral("stopping"), m_stopping},
                       {QStringLiteral("modems"), modems}};
}

std::string Daemon::pause(const QString& device, bool paused)
{
    Worker* w = worker(device);
    if (!w)
        return "no modem " + device.toStdString() + " here";
    if (paused)
        w->pause();
    else
        w->resume();
    return {};
}

std::string Daemon::hold(const QString& device, std::chrono::seconds ttl, std::function<void()> released)
{
    Worker* w = worker(device);
    if (!w)
        return "no modem " + device.toStdString() + " here";
    // Refused while stopping, so that no new hold begins during the wind-down. On either refusal
    // released is not called.
    if (m_stopping)
        return "merod is stopping";
    w->hold(ttl, std::move(released));
    return {};
}

void Daemon::endHold(const QString& device)
{
    // An unknown device is ignored.
    if (Worker* w = worker(device))
        w->endHold();
}

QByteArray Daemon::metrics()
{
    MetricsSnapshot snapshot;
    // Each state starts at 0, so it is reported even when no job is in it.
    for (const JobState state : AllStates())
        snapshot.queueJobs[std::string(StateWord(state))] = 0;
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The whole queue is read for each call, so the cost grows with the jobs it holds. The
        // totals are counted from those jobs and can fall if jobs are removed from it.
        for (const Job& job : m_queue->list(std::nullopt)) {
            const std::string state(StateWord(job.state));
            ++snapshot.queueJobs[state];
            if (IsFinal(job.state))
                ++snapshot.jobsTotal[{std::string(KindWord(job.request.kind)), state}];
            if (job.state == JobState::Unknown)
                ++snapshot.jobsUnknown;
            // Keeps the greatest age: jobs queued 10 s and 90 s ago give 90. With none queued the
            // starting value stays.
            if (job.state == JobState::Queued && job.createdAt.isValid())
                snapshot.oldestQueuedAgeSeconds =
                    std::max(snapshot.oldestQueuedAgeSeconds, job.createdAt.msecsTo(now) / 1000.0);
        }
    } catch (const QueueError& failure) {
        // The text is still built after this, with the job figures as far as they were counted,
        // and with the durations and modems, which do not need the queue.
        std::fprintf(stderr, "merod: the queue cannot be counted: %s\n", failure.what());
    }
    snapshot.durations = m_durations;
    for (const auto& worker : m_workers) {
        const WorkerStatus s = worker->status();
        snapshot.modems.push_back(ModemFigures{s.device, s.up, static_cast<quint64>(s.reconnects)});
    }
    return MetricsText(snapshot);
}

} // namespace mero::gateway
