#include "Worker.h"

#include "AnswerParser.h"
#include "CliHosts.h"
#include "MessageSubmission.h"
#include "ModemClock.h"
#include "ModemLink.h"
#include "ModemProbe.h"
#include "PosixSerialPort.h"
#include "QueueJobs.h"
#include "SerialPort.h"
#include "TimeValue.h"
#include "Transcript.h"

#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>

namespace mero::gateway {

namespace {

constexpr char kEsc = 27;

using Clock = std::chrono::steady_clock;

// How long the idle worker waits for work before it looks at the line again:
// a lost line is seen within a second.
constexpr std::chrono::milliseconds kIdleSlice{300};
constexpr std::chrono::milliseconds kLineLook{50};
// A look at a quiet line: one reader pass.
constexpr std::chrono::milliseconds kLinePass{1};

// Whether the line has something to read, or has hung up.
bool LineReadable(int fd)
{
    if (fd < 0)
        return false;
    pollfd in{fd, POLLIN, 0};
    return ::poll(&in, 1, 0) > 0;
}
// How often the modem's clock is compared with the host's.
constexpr std::chrono::minutes kClockInterval{10};

int BaudIndex(int speed)
{
    for (int i = 0; i < kBaudRateCount; ++i) {
        if (BaudRateBits(i) == speed)
            return i;
    }
    return br9600;
}

// The message area of one job, and its phases recorded in the queue as the
// submission passes them.
class JobArea final : public SubmissionHost
{
public:
    enum class Phase
    {
        Claimed,
        InDialogue,
        Ending,
        Submitted,
    };

    JobArea(Queue& queue, const Claim& claim, ModemLink& link, std::function<QStringList()> transcript,
            std::string subject, bool subjectEnabled, std::vector<std::string> lines)
        : m_queue(queue), m_claim(claim), m_link(link), m_transcript(std::move(transcript)),
          m_subject(std::move(subject)), m_subjectEnabled(subjectEnabled), m_lines(std::move(lines))
    {
    }

    std::string subject() const override { return m_subject; }
    void setSubject(const std::string& text) override { m_subject = text; }
    bool subjectEnabled() const override { return m_subjectEnabled; }
    std::vector<std::string> messageLines() const override { return m_lines; }

    void beforeSendCommand(std::string_view) override
    {
        // "POP3 before SMTP" sends two SEND commands: the first opens the dialogue.
        if (m_phase == Phase::Claimed)
            advance(JobState::InDialogue, Phase::InDialogue);
    }
    void promptReached() override
    {
        m_prompted = true;
        if (!guarded([&] { return m_queue.note(m_claim, m_transcript(), true); }))
            refuse();
    }
    void beforeEnd() override { advance(JobState::Ending, Phase::Ending); }
    void endSent() override
    {
        // The Ctrl-Z is out whatever the queue says now: from here on the
        // job is never sent again by itself.
        m_phase = Phase::Submitted;
        if (!guarded([&] { return m_queue.move(m_claim, JobState::Submitted, {{}, m_transcript(), {}}); }))
            m_lost = true;
    }

    Phase phase() const { return m_phase; }
    bool prompted() const { return m_prompted; }
    // The queue refused a move (the claim was taken over) or failed.
    bool lost() const { return m_lost; }
    // Why the queue failed, when it did (else empty).
    const std::string& queueError() const { return m_error; }

private:
    template <typename F> bool guarded(F f)
    {
        try {
            return f();
        } catch (const QueueError& error) {
            m_error = error.what();
            return false;
        }
    }
    void advance(JobState state, Phase phase)
    {
        if (m_lost)
            return;
        if (guarded([&] { return m_queue.move(m_claim, state, {{}, m_transcript(), {}}); }))
            m_phase = phase;
        else
            refuse();
    }
    // The job is no longer this worker's to send (or the queue cannot record
    // that it is): nothing more of it goes out, the modem's prompt gets ESC.
    void refuse()
    {
        m_lost = true;
        m_link.RequestStop();
    }

    Queue& m_queue;
    const Claim& m_claim;
    ModemLink& m_link;
    std::function<QStringList()> m_transcript;
    std::string m_subject;
    bool m_subjectEnabled;
    std::vector<std::string> m_lines;
    Phase m_phase = Phase::Claimed;
    bool m_prompted = false;
    bool m_lost = false;
    std::string m_error;
};

// The modem's clock set to the host's when it is further off than tolerance.
class ClockKeeper final : public ClockDialog
{
public:
    explicit ClockKeeper(int toleranceSeconds) : m_tolerance(toleranceSeconds) {}

    bool edit(TimeFields& fields) override
    {
        const QString zone = QString::fromLatin1(fields.ZoneText.c_str());
        const std::optional<int> offset = ZoneOffsetSeconds(zone);
        if (!offset)
            return false;
        const QLocale locale;
        QDateTime modem =
            QDateTime::fromString(QString::fromLatin1((fields.DateText + " " + fields.TimeText).c_str()),
                                  ModemDateFormat() + QLatin1Char(' ') + ModemTimeFormat(locale));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (modem.isValid()) {
            modem.setTimeZone(QTimeZone(*offset));
            if (std::abs(modem.secsTo(now)) <= m_tolerance)
                return false;
        }
        const std::optional<TimeTexts> at = FormTimeValueAt(now, zone, locale);
        if (!at)
            return false;
        fields = {at->DateText.toStdString(), at->TimeText.toStdString(), at->ZoneText.toStdString()};
        m_set = true;
        return true;
    }
    bool set() const { return m_set; }

private:
    int m_tolerance;
    bool m_set = false;
};

} // namespace

std::string_view WorkerStateWord(WorkerState state)
{
    switch (state) {
    case WorkerState::Starting:
        return "starting";
    case WorkerState::Opening:
        return "opening";
    case WorkerState::Idle:
        return "idle";
    case WorkerState::Sending:
        return "sending";
    case WorkerState::Benched:
        return "benched";
    case WorkerState::Paused:
        return "paused";
    case WorkerState::Held:
        return "held";
    case WorkerState::Unplugged:
        return "unplugged";
    case WorkerState::Stopping:
        return "stopping";
    case WorkerState::Stopped:
        return "stopped";
    }
    return {};
}

class Worker::Impl
{
public:
    Impl(ModemConfig modem, WorkerOptions options) : m_modem(std::move(modem)), m_options(std::move(options))
    {
        m_owner = m_options.owner + QLatin1Char(':') + m_modem.device;
        m_status.device = m_modem.device;
        m_status.pool = m_modem.pool;
        m_link.settings().port = COM1;
        m_link.settings().devices[COM1] = m_modem.device.toStdString();
        m_link.settings().baudRate = m_modem.speed > 0 ? BaudIndex(m_modem.speed) : br9600;
        m_link.setTranscript(&m_transcript);
    }

    ~Impl()
    {
        requestStop(std::chrono::seconds(30));
        wait();
    }

    void start()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread)
            return;
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        m_heartbeat = std::thread([this] { heartbeat(); });
    }

    void requestStop(std::chrono::milliseconds limit)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stop)
                m_stopBy = Clock::now() + limit;
            m_stop = true;
        }
        m_wake.notify_all();
        Queue::WakeWaiters();
    }

    void wait()
    {
        if (m_thread) {
            m_thread->wait();
            m_thread.reset();
        }
        if (m_heartbeat.joinable())
            m_heartbeat.join();
    }

    void pause() { m_paused = true; }
    void resume()
    {
        m_paused = false;
        m_wake.notify_all();
        Queue::WakeWaiters();
    }

    void hold(std::chrono::seconds ttl, std::function<void()> released)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_holdAsked = true;
            m_holdUntil = Clock::now() + ttl;
            m_released = std::move(released);
        }
        m_wake.notify_all();
        Queue::WakeWaiters();
    }
    void endHold()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_holdAsked = false;
        }
        m_wake.notify_all();
    }

    WorkerStatus status() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        WorkerStatus s = m_status;
        s.ticks = m_ticks.load();
        return s;
    }
    std::uint64_t ticks() const { return m_ticks.load(); }

private:
    // --- the worker's thread ---
    void run()
    {
        while (!stopping()) {
            tick();
            try {
                if (!m_queue)
                    m_queue = Queue::Open(m_options.databaseUrl, QStringLiteral("worker ") + m_modem.device);
                if (!m_recovered) {
                    const RecoveryCounts counts = m_queue->recoverOwner(m_owner);
                    (void)counts;
                    m_recovered = true;
                }
                turn();
            } catch (const QueueError& error) {
                // The database is away: the port stays as it is, the queue is
                // opened again after a pause.
                note(error.what());
                m_queue.reset();
                // A job whose end could not be recorded stays claimed by
                // this worker: when the queue is back, its claims go the
                // way of a lost claim (no job is under way between turns).
                m_recovered = false;
                sleepFor(std::chrono::seconds(1));
            } catch (const SerialError& error) {
                lineLost(error.reason().empty() ? std::string(error.what()) : error.reason());
            }
        }
        setState(WorkerState::Stopping);
        m_link.ClosePort();
        m_up = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_status.up = false;
            m_status.currentJob.reset();
        }
        m_queue.reset();
        setState(WorkerState::Stopped);
        m_finished = true;
        m_wake.notify_all();
    }

    // One turn of the loop: the hold, the connection, a job or a wait.
    void turn()
    {
        if (holdAsked()) {
            holdPort();
            return;
        }
        if (!m_up) {
            connect();
            return;
        }
        if (m_paused) {
            setState(WorkerState::Paused);
            watchLine(kIdleSlice);
            return;
        }
        const auto now = Clock::now();
        if (now < m_benchedUntil) {
            setState(WorkerState::Benched);
            watchLine(kIdleSlice);
            return;
        }
        keepClock();
        ClaimOffer offer;
        offer.owner = m_owner;
        offer.device = m_modem.device;
        offer.pool = m_modem.pool;
        offer.lease = m_options.lease;
        if (const std::optional<Claim> claim = m_queue->claim(offer)) {
            send(*claim);
            return;
        }
        setState(WorkerState::Idle);
        const auto until = now + m_options.idlePoll;
        while (!stopping() && !holdAsked() && Clock::now() < until) {
            tick();
            // The wait ends for work, and for the line: what the modem sends
            // meanwhile, or its hang-up, is read at once, and a job that comes
            // while the line is quiet is not held up by a look at it.
            const int line = m_port.readinessDescriptor();
            if (m_queue->waitForWork(kIdleSlice, line))
                break;
            watchLine(LineReadable(line) ? kLineLook : kLinePass);
        }
    }

    // Opens the port and probes: the first time, after a hold, and, with the
    // device-identity rule, when the device of a lost line is back.
    void connect()
    {
        if (m_lost) {
            // Only the device that went away is opened again; it is then
            // probed as at the start, since it may have been power-cycled.
            setState(WorkerState::Unplugged);
            bool back = false;
            {
                const ModemLink::OperationScope operation(m_link);
                back = m_link.ReconnectIfBack();
            }
            if (!back) {
                sleepFor(m_options.reopenPoll);
                return;
            }
            m_link.ClosePort();
            m_lost = false;
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_status.reconnects;
            return;
        }
        setState(WorkerState::Opening);
        switch (m_probe.Probe()) {
        case ProbeOutcome::Loaded:
            break;
        case ProbeOutcome::NotOpened:
            note(m_linkHost.errors().empty()
                     ? "can not open " + m_modem.device.toStdString()
                     : m_linkHost.errors().back().text + ": " + m_linkHost.errors().back().detail);
            m_linkHost = cli::CliLinkHost();
            setState(WorkerState::Unplugged);
            sleepFor(m_options.reopenPoll);
            return;
        case ProbeOutcome::NoAnswer:
            note("No response from modem on " + m_modem.device.toStdString());
            m_link.ClosePort();
            setState(WorkerState::Unplugged);
            sleepFor(std::chrono::seconds(2));
            return;
        case ProbeOutcome::Stopped:
            m_link.ClosePort();
            return;
        }
        m_up = true;
        m_clockDue = Clock::now();
        recoverEarlierRuns();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.up = true;
    }

    // With the port (and its lock) held: the claims of an earlier run of
    // this host on this device whose process is gone (killed, crashed) are
    // no one's any more, and need not wait for their lease to run out.
    void recoverEarlierRuns()
    {
        const QString suffix = QLatin1Char(':') + m_modem.device;
        const qsizetype cut = m_options.owner.lastIndexOf(QLatin1Char(':'));
        if (cut <= 0)
            return;
        const QString host = m_options.owner.left(cut + 1);
        for (const QString& owner : m_queue->claimOwners()) {
            if (owner == m_owner || !owner.startsWith(host) || !owner.endsWith(suffix))
                continue;
            bool number = false;
            const qint64 pid =
                owner.mid(host.size(), owner.size() - host.size() - suffix.size()).toLongLong(&number);
            if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
                continue;
            if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                continue;
            m_queue->recoverOwner(owner);
        }
    }

    // A failed read or write: the link is lost until its device is back.
    void lineLost(const std::string& why)
    {
        note("the line to " + m_modem.device.toStdString() + " has failed: " + why);
        m_up = false;
        m_lost = m_link.linkLost();
        if (!m_lost)
            m_link.ClosePort();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_status.up = false;
            m_status.currentJob.reset();
        }
        setState(WorkerState::Unplugged);
    }

    // Reads what the modem sends while no job runs, so that a lost line is
    // seen at once.
    void watchLine(std::chrono::milliseconds ms)
    {
        const ModemLink::OperationScope operation(m_link);
        m_link.RunPassesUntil([this] { return stopping() || holdAsked(); }, LinkClock::now() + ms);
    }

    void holdPort()
    {
        setState(WorkerState::Held);
        m_link.ClosePort();
        m_up = false;
        m_lost = false;
        std::function<void()> released;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_status.up = false;
            released = std::move(m_released);
            m_released = nullptr;
        }
        if (released)
            released();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_holdAsked && !m_stop && Clock::now() < m_holdUntil) {
            m_wake.wait_until(lock, std::min(m_holdUntil, Clock::now() + std::chrono::seconds(1)));
            m_ticks++;
        }
        m_holdAsked = false;
    }

    void keepClock()
    {
        if (!m_modem.clockToleranceSeconds || Clock::now() < m_clockDue)
            return;
        m_clockDue = Clock::now() + kClockInterval;
        ClockKeeper keeper(*m_modem.clockToleranceSeconds);
        const ModemLink::OperationScope operation(m_link);
        SetModemTime(m_link, keeper);
    }

    // The transcript's lines since the mark, and the mark moved on.
    QStringList transcriptSince()
    {
        QStringList lines;
        const std::size_t total = m_transcript.droppedEntries() + m_transcript.entries().size();
        std::size_t from =
            m_mark < m_transcript.droppedEntries() ? 0 : m_mark - m_transcript.droppedEntries();
        for (; from < m_transcript.entries().size(); ++from)
            lines << QString::fromStdString(TranscriptLine(m_transcript.entries()[from], {}));
        m_mark = total;
        return lines;
    }

    std::chrono::milliseconds backoff(int attempt) const
    {
        auto wait = m_options.backoffBase;
        for (int i = 1; i < attempt && wait < m_options.backoffMax; ++i)
            wait *= 2;
        return std::min(wait, m_options.backoffMax);
    }

    // The job failed on this modem: ERROR, no answer, no verdict. Jobs
    // failed in a row (each job counted once) bench the modem.
    void failed(qint64 job)
    {
        m_failedJobs.insert(job);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.jobsFailed++;
        m_status.failuresInRow = int(m_failedJobs.size());
        if (int(m_failedJobs.size()) >= m_modem.benchAfterFailures) {
            m_benchedUntil = Clock::now() + m_modem.benchFor;
            m_status.benchedUntil = QDateTime::currentDateTimeUtc().addSecs(m_modem.benchFor.count());
            m_failedJobs.clear();
        }
    }
    void succeeded()
    {
        m_failedJobs.clear();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.jobsOk++;
        m_status.failuresInRow = 0;
    }

    // Back to the queue after an attempt that failed without its Ctrl-Z, or
    // an ERROR after it: again after the backoff while attempts are left,
    // else error.
    void retryOrFail(const Claim& claim, const QString& why, const QStringList& lines)
    {
        if (claim.attempt >= claim.request.maxAttempts) {
            release(claim, JobState::Error, {why, lines, {}});
            return;
        }
        const QDateTime at = QDateTime::currentDateTimeUtc().addMSecs(backoff(claim.attempt).count());
        release(claim, JobState::Queued, {why, lines, at});
    }

    // The claimed job out of this worker's hands: back to the queue or at
    // its end, and told to the options' jobDone.
    void release(const Claim& claim, JobState to, const PhaseNote& note)
    {
        if (!m_queue->move(claim, to, note) || !m_options.jobDone)
            return;
        m_options.jobDone(claim.jobId, claim.request.kind, to,
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_claimedAt));
    }

    void send(const Claim& claim)
    {
        m_claimedAt = Clock::now();
        setState(WorkerState::Sending);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_status.currentJob = claim.jobId;
        }
        struct JobEnds
        {
            Impl& impl;
            ~JobEnds()
            {
                const std::lock_guard<std::mutex> lock(impl.m_mutex);
                impl.m_status.currentJob.reset();
            }
        } ends{*this};
        transcriptSince();

        const cli::Parsed parsed = cli::ParseJob(claim.request);
        if (parsed.outcome != cli::Parsed::Run) {
            release(claim, JobState::Error, {QString::fromStdString(parsed.message), {}, {}});
            return;
        }
        const cli::Request& request = parsed.request;
        ParameterSet model = m_model;
        if (const std::optional<std::string> refusal = cli::PrepareSendModel(request, model)) {
            release(claim, JobState::Error, {QString::fromStdString(*refusal), {}, {}});
            return;
        }
        JobArea area(
            *m_queue, claim, m_link, [this] { return transcriptSince(); },
            request.subject.value_or(std::string()), request.page != cli::SendPage::Sms, request.body);
        bool lineFailed = false;
        std::string lineError;
        bool verdictOk = false;
        bool verdictError = false;
        {
            const ModemLink::OperationScope operation(m_link);
            try {
                MessageSubmission submission(m_link, area, model);
                switch (request.page) {
                case cli::SendPage::Sms:
                    submission.Send_SMS_BitBtnClick();
                    break;
                case cli::SendPage::Express:
                    submission.Send_Exp_BitBtnClick();
                    break;
                case cli::SendPage::Fax:
                    submission.Send_Fax_BitBtnClick();
                    break;
                case cli::SendPage::EMail:
                    submission.Send_EMail_BitBtnClick();
                    break;
                case cli::SendPage::Pop3:
                    submission.Send_POP3Mail_BitBtnClick();
                    break;
                default:
                    break;
                }
                if (area.phase() == JobArea::Phase::Submitted) {
                    m_link.WaitForFinalResponse(m_options.verdictWaitMs);
                    verdictOk = m_link.CurrentResponse == rcOk;
                    verdictError = m_link.CurrentResponse == rcError;
                } else if (area.prompted() && area.phase() != JobArea::Phase::Ending &&
                           !m_link.StopRequested()) {
                    // A dialogue the modem ended short of the Ctrl-Z: whatever
                    // is left of it is abandoned.
                    m_link.SendCommand(std::string(1, kEsc), SubmissionTimeouts{}.abort);
                }
            } catch (const SerialError& error) {
                lineFailed = true;
                lineError = error.reason().empty() ? std::string(error.what()) : error.reason();
            }
        }
        const QStringList lines = transcriptSince();
        const bool noResponse = m_linkHost.noResponseReported();
        m_linkHost = cli::CliLinkHost();

        switch (area.phase()) {
        case JobArea::Phase::Claimed:
        case JobArea::Phase::InDialogue: {
            // No Ctrl-Z went out: nothing is committed to be sent.
            if (area.lost() && area.phase() == JobArea::Phase::Claimed) {
                // Nothing went out. A claim taken over is no longer this
                // worker's to move; one the queue could not move is given
                // back when the queue is there again.
                if (!area.queueError().empty())
                    throw QueueError(area.queueError());
                break;
            }
            if (lineFailed) {
                release(claim, JobState::Queued,
                        {QStringLiteral("the line to the modem was lost before the message was ended"),
                         lines,
                         {}});
                failed(claim.jobId);
                throw SerialError(SerialErrorKind::HungUp, lineError);
            }
            if (stopping() || area.lost()) {
                release(claim, JobState::Queued,
                        {QStringLiteral("the worker stopped before the message was ended"), lines, {}});
                break;
            }
            const bool error = m_link.CurrentResponse == rcError;
            retryOrFail(claim,
                        error ? QStringLiteral("the modem answered ERROR before the message was ended")
                        : noResponse
                            ? QStringLiteral("No response from modem on %1").arg(m_modem.device)
                            : QStringLiteral("the modem ended the dialogue before the message was ended"),
                        lines);
            failed(claim.jobId);
            break;
        }
        case JobArea::Phase::Ending:
        case JobArea::Phase::Submitted:
            if (verdictOk) {
                release(claim, JobState::Ok, {{}, lines, {}});
                succeeded();
            } else if (verdictError) {
                retryOrFail(claim, QStringLiteral("the modem answered ERROR"), lines);
                failed(claim.jobId);
            } else {
                release(claim, JobState::Unknown,
                        {lineFailed ? QStringLiteral("the line to the modem was lost after the message's end "
                                                     "may have gone out")
                         : stopping() ? QStringLiteral("the worker stopped before the modem's verdict")
                                      : QStringLiteral("the modem gave no verdict within %1 s")
                                            .arg(m_options.verdictWaitMs / 1000),
                         lines,
                         {}});
                failed(claim.jobId);
            }
            if (lineFailed)
                throw SerialError(SerialErrorKind::HungUp, lineError);
            break;
        }
    }

    // --- the heartbeat's thread: leases, and the stop's limit ---
    void heartbeat()
    {
        std::unique_ptr<Queue> queue;
        auto renewAt = Clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_finished) {
            if (m_stop && Clock::now() >= m_stopBy && !m_stopForced) {
                // The stop has waited long enough: the dialogue under way
                // is abandoned as merocli abandons it on a signal.
                m_stopForced = true;
                m_link.RequestStop();
            }
            if (Clock::now() >= renewAt) {
                lock.unlock();
                try {
                    if (!queue)
                        queue =
                            Queue::Open(m_options.databaseUrl, QStringLiteral("heartbeat ") + m_modem.device);
                    queue->renewLeases(m_owner, m_options.lease);
                    // The claims of a host that stopped renewing its own
                    // (another merod, dead or cut off) are taken over.
                    queue->takeOverExpired();
                } catch (const QueueError&) {
                    queue.reset();
                }
                lock.lock();
                renewAt = Clock::now() + std::max(std::chrono::seconds(1), m_options.lease / 3);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // --- shared ---
    bool stopping() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }
    bool holdAsked() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_holdAsked;
    }
    void sleepFor(std::chrono::milliseconds ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, ms, [this] { return m_stop || m_holdAsked; });
    }
    void tick()
    {
        m_ticks++;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.lastTick = QDateTime::currentDateTimeUtc();
    }
    void setState(WorkerState state)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.state = state;
    }
    void note(const std::string& error)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.lastError = QString::fromStdString(error);
    }

    ModemConfig m_modem;
    WorkerOptions m_options;
    QString m_owner;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    WorkerStatus m_status;
    std::atomic<std::uint64_t> m_ticks{0};
    bool m_stop = false;
    bool m_stopForced = false;
    Clock::time_point m_stopBy;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_finished{false}; // the worker's thread has ended
    bool m_holdAsked = false;
    Clock::time_point m_holdUntil;
    std::function<void()> m_released;

    std::unique_ptr<QThread> m_thread;
    std::thread m_heartbeat;

    // The worker thread's own.
    std::unique_ptr<Queue> m_queue;
    bool m_recovered = false;
    Transcript m_transcript{m_modem.device.toStdString()};
    std::size_t m_mark = 0;
    PosixSerialPort m_port;
    cli::CliLinkHost m_linkHost;
    ModemLink m_link{m_port, m_linkHost};
    ParameterSet m_model;
    cli::CliProbeHost m_probeHost;
    ModemProbe m_probe{m_link, m_probeHost, m_model};
    bool m_up = false;
    bool m_lost = false;
    Clock::time_point m_benchedUntil{};
    Clock::time_point m_clockDue{};
    Clock::time_point m_claimedAt{}; // of the job in hand
    std::set<qint64> m_failedJobs;
};

Worker::Worker(ModemConfig modem, WorkerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(modem), std::move(options)))
{
}

Worker::~Worker() = default;

void Worker::start()
{
    m_impl->start();
}
void Worker::requestStop(std::chrono::milliseconds limit)
{
    m_impl->requestStop(limit);
}
void Worker::wait()
{
    m_impl->wait();
}
void Worker::pause()
{
    m_impl->pause();
}
void Worker::resume()
{
    m_impl->resume();
}
void Worker::hold(std::chrono::seconds ttl, std::function<void()> released)
{
    m_impl->hold(ttl, std::move(released));
}
void Worker::endHold()
{
    m_impl->endHold();
}
WorkerStatus Worker::status() const
{
    return m_impl->status();
}
std::uint64_t Worker::ticks() const
{
    return m_impl->ticks();
}

} // namespace mero::gateway
