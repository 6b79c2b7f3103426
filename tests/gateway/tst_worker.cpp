// The worker against the simulated modem over a real pseudo-terminal, behind
// a by-id style link, with the queue on a real database: jobs sent one after
// another after one probe, each phase recorded, ERROR retried after its
// backoff, a lost verdict left unknown and never sent again, a lost line
// reopened when its device is back, benching, hold and stop.

#include "QueueFixture.h"
#include "SimModem.h"
#include "TestScratch.h"
#include "TimeValue.h"
#include "Worker.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace mero::gateway;
using mero::sim::SimModem;

namespace {

JobRequest Sms(const std::string& to, const std::string& text, int attempts = 3)
{
    JobRequest r;
    r.kind = JobKind::Sms;
    r.fields = {{"to", to}};
    r.body = text;
    r.maxAttempts = attempts;
    return r;
}

int Count(const QStringList& lines, const QString& line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

} // namespace

class WorkerTest : public QObject
{
    Q_OBJECT

private:
    QueueEngines m_engines;
    QTemporaryDir m_devices;
    QString m_byId;
    std::unique_ptr<SimModem> m_modem;
    QString m_url;
    std::unique_ptr<Queue> m_queue;

    // The modem (again) at the stable name.
    void plugIn()
    {
        m_modem = std::make_unique<SimModem>(m_byId.toStdString());
        m_modem->start();
    }

    QStringList wire() const
    {
        QStringList lines;
        for (const mero::sim::Received& item : m_modem->received())
            lines << QString::fromLatin1(item.bytes.data(), qsizetype(item.bytes.size()));
        return lines;
    }

    ModemConfig modemConfig() const
    {
        ModemConfig config;
        config.device = m_byId;
        return config;
    }

    WorkerOptions options() const
    {
        WorkerOptions o;
        o.databaseUrl = m_url;
        o.owner = QStringLiteral("test-host:1");
        o.backoffBase = std::chrono::milliseconds(200);
        o.verdictWaitMs = 3000;
        o.reopenPoll = std::chrono::milliseconds(100);
        return o;
    }

    JobState stateOf(qint64 id) { return m_queue->job(id)->state; }

    bool open(const QString& engine)
    {
        m_url = m_engines.fresh(engine);
        if (m_url.isEmpty())
            return false;
        m_queue = Queue::Open(m_url, QStringLiteral("test"));
        return true;
    }

private Q_SLOTS:
    void init()
    {
        m_byId = m_devices.path() + QStringLiteral("/usb-Vorn_Message_Modem_A1B2-if00-port0");
        plugIn();
    }
    void cleanup()
    {
        m_queue.reset();
        m_modem.reset();
    }

    // Job after job through one probe; each attempt's phases, its transcript
    // and the verdict recorded; the modem receives each message once.
    void sendsJobAfterJob_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void sendsJobAfterJob()
    {
        QFETCH(QString, engine);
        QVERIFY2(open(engine), qPrintable(m_engines.trouble()));
        std::vector<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(m_queue->add(Sms("4917012345", "Alarm " + std::to_string(i))).id);
        JobRequest express;
        express.kind = JobKind::Express;
        express.fields = {{"to", "ops"}, {"dial", "0301234"}};
        express.subject = "Door";
        express.body = "open\nsince 10:04";
        ids.push_back(m_queue->add(express).id);

        Worker worker(modemConfig(), options());
        worker.start();
        for (const qint64 id : ids)
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(id), JobState::Ok, 30000);
        QCOMPARE(worker.status().jobsOk, std::uint64_t(4));
        QVERIFY(worker.status().up);
        QVERIFY(worker.ticks() > 0);
        worker.requestStop();
        worker.wait();
        QCOMPARE(worker.status().state, WorkerState::Stopped);

        const QStringList lines = wire();
        QCOMPARE(Count(lines, QStringLiteral("AT+VORN=2")), 1);
        QCOMPARE(m_modem->dialogues().size(), std::size_t(4));
        QCOMPARE(Count(lines, QStringLiteral("Alarm 1")), 1);
        for (const qint64 id : ids) {
            const std::vector<Attempt> attempts = m_queue->attempts(id);
            QCOMPARE(attempts.size(), std::size_t(1));
            const Attempt& a = attempts[0];
            QCOMPARE(a.device, m_byId);
            QCOMPARE(a.verdict, QStringLiteral("ok"));
            QVERIFY(a.dialogueAt.isValid() && a.promptAt.isValid() && a.endingAt.isValid() &&
                    a.submittedAt.isValid() && a.endedAt.isValid());
            QVERIFY(a.dialogueAt <= a.promptAt && a.promptAt <= a.endingAt && a.endingAt <= a.submittedAt);
            QVERIFY(a.transcript.size() >= 3);
            QVERIFY2(a.transcript.first().contains(QLatin1String("TX AT+T SEND")),
                     qPrintable(a.transcript.first()));
            QVERIFY(a.transcript.join(QLatin1Char('\n')).contains(QLatin1String("RX OK")));
        }
    }

    // ERROR after the Ctrl-Z: sent again after its backoff, without the
    // modem held meanwhile, up to the limit; then error. Another job goes
    // out during the backoff.
    void errorIsRetried()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Error);
        const qint64 failing = m_queue->add(Sms("1", "never", 3)).id;
        Worker worker(modemConfig(), options());
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_queue->attempts(failing).size() == 1 && stateOf(failing) == JobState::Queued, 20000);
        m_modem->setVerdict(mero::sim::Verdict::Ok);
        const qint64 good = m_queue->add(Sms("2", "fine")).id;
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(good), JobState::Ok, 20000);
        m_modem->setVerdict(mero::sim::Verdict::Error);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(failing), JobState::Error, 30000);
        const std::vector<Attempt> attempts = m_queue->attempts(failing);
        QCOMPARE(attempts.size(), std::size_t(3));
        // Each wait at least the backoff: base, then twice it.
        QVERIFY(attempts[0].endedAt.msecsTo(attempts[1].claimedAt) >= 200);
        QVERIFY(attempts[1].endedAt.msecsTo(attempts[2].claimedAt) >= 400);
        QCOMPARE(m_queue->job(failing)->lastError, QStringLiteral("the modem answered ERROR"));
    }

    // No verdict after the Ctrl-Z: unknown, and the message is not sent again.
    void lostVerdictIsUnknown()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Never);
        const qint64 id = m_queue->add(Sms("1", "maybe")).id;
        WorkerOptions o = options();
        o.verdictWaitMs = 500;
        Worker worker(modemConfig(), o);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(id), JobState::Unknown, 20000);
        QTest::qWait(1000);
        QCOMPARE(m_modem->dialogues().size(), std::size_t(1));
        QCOMPARE(m_queue->attempts(id).size(), std::size_t(1));
    }

    // A job the modem refuses before its prompt goes back to the queue
    // (nothing was sent); refused by merocli's rules, it ends in error with
    // nothing sent at all.
    void refusedBeforePrompt()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setSendAnswer("SMS", mero::sim::SendAnswer::Error);
        const qint64 refused = m_queue->add(Sms("1", "x", 2)).id;
        JobRequest bad = Sms("12ab", "x");
        const qint64 invalid = m_queue->add(bad).id;
        Worker worker(modemConfig(), options());
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(invalid), JobState::Error, 20000);
        QVERIFY2(m_queue->job(invalid)->lastError.contains(QLatin1String("--to")),
                 qPrintable(m_queue->job(invalid)->lastError));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(refused), JobState::Error, 20000);
        const std::vector<Attempt> attempts = m_queue->attempts(refused);
        QCOMPARE(attempts.size(), std::size_t(2));
        QCOMPARE(attempts[0].verdict, QStringLiteral("queued"));
        QVERIFY(!attempts[0].endingAt.isValid());
        QVERIFY(m_queue->attempts(invalid).front().transcript.isEmpty());
    }

    // A modem that fails jobs in a row is benched: it takes no job until
    // its time is over.
    void benching()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Error);
        ModemConfig config = modemConfig();
        config.benchAfterFailures = 2;
        config.benchFor = std::chrono::seconds(600);
        for (int i = 0; i < 3; ++i)
            m_queue->add(Sms("1", "x" + std::to_string(i), 1));
        Worker worker(config, options());
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.status().state, WorkerState::Benched, 20000);
        QTest::qWait(500);
        QCOMPARE(m_queue->list(JobState::Error).size(), std::size_t(2));
        QCOMPARE(m_queue->list(JobState::Queued).size(), std::size_t(1));
        QVERIFY(worker.status().benchedUntil > QDateTime::currentDateTimeUtc());
    }

    // The line lost while idle is seen; the same device back at its stable
    // name (a new terminal behind it) is reopened and probed, and the work
    // goes on.
    void unplugAndReturn()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        Worker worker(modemConfig(), options());
        worker.start();
        const qint64 first = m_queue->add(Sms("1", "before")).id;
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(first), JobState::Ok, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(worker.status().state, WorkerState::Idle, 5000);
        m_modem.reset();
        QTRY_COMPARE_WITH_TIMEOUT(worker.status().state, WorkerState::Unplugged, 5000);
        QVERIFY(!worker.status().up);
        const qint64 second = m_queue->add(Sms("1", "after")).id;
        plugIn();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(second), JobState::Ok, 20000);
        QCOMPARE(worker.status().reconnects, 1);
        QCOMPARE(Count(wire(), QStringLiteral("after")), 1);
        // Probed again: the opening and the query series.
        QCOMPARE(Count(wire(), QStringLiteral("AT+VORN=2")), 1);
    }

    // The line lost while the modem owes the verdict: unknown, never sent
    // again, also after the device is back.
    void unplugAfterEnd()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Never);
        Worker worker(modemConfig(), options());
        worker.start();
        const qint64 id = m_queue->add(Sms("1", "in flight")).id;
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(id) == JobState::Submitted, 20000);
        m_modem.reset();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(id), JobState::Unknown, 5000);
        plugIn();
        QTRY_VERIFY_WITH_TIMEOUT(worker.status().up, 20000);
        QTest::qWait(500);
        QCOMPARE(Count(wire(), QStringLiteral("in flight")), 0);
        QCOMPARE(stateOf(id), JobState::Unknown);
    }

    // The database goes away and comes back: the worker says why it
    // waits, opens the queue again and goes on with the work.
    void databaseAway()
    {
        QVERIFY2(open(QStringLiteral("postgres")), qPrintable(m_engines.trouble()));
        Worker worker(modemConfig(), options());
        worker.start();
        const qint64 first = m_queue->add(Sms("1", "first")).id;
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(first), JobState::Ok, 20000);
        m_queue.reset();
        QVERIFY(m_engines.server()->stop());
        QTRY_VERIFY_WITH_TIMEOUT(worker.status().lastError.contains(QLatin1String("database")), 10000);
        QVERIFY(m_engines.server()->restart());
        m_queue = Queue::Open(m_url, QStringLiteral("test"));
        const qint64 second = m_queue->add(Sms("1", "second")).id;
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(second), JobState::Ok, 20000);
        QCOMPARE(Count(wire(), QStringLiteral("second")), 1);
    }

    // Another host stopped renewing its leases: a running worker takes its
    // claims over with new fences, sends what never reached its Ctrl-Z and
    // leaves the rest unknown.
    void deadHostTakenOver()
    {
        QVERIFY2(open(QStringLiteral("postgres")), qPrintable(m_engines.trouble()));
        ClaimOffer offer;
        offer.owner = QStringLiteral("other-host:77:/dev/serial/by-id/usb-Other-if00");
        offer.lease = std::chrono::seconds(0);
        const qint64 beforeEnd = m_queue->add(Sms("1", "taken over")).id;
        const std::optional<Claim> first = m_queue->claim(offer);
        QVERIFY(first && m_queue->move(*first, JobState::InDialogue));
        const qint64 afterEnd = m_queue->add(Sms("1", "maybe sent")).id;
        const std::optional<Claim> second = m_queue->claim(offer);
        QVERIFY(second && m_queue->move(*second, JobState::InDialogue) &&
                m_queue->move(*second, JobState::Ending));

        Worker worker(modemConfig(), options());
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(beforeEnd), JobState::Ok, 20000);
        QCOMPARE(stateOf(afterEnd), JobState::Unknown);
        QCOMPARE(Count(wire(), QStringLiteral("taken over")), 1);
        QCOMPARE(Count(wire(), QStringLiteral("maybe sent")), 0);
        // The other host, back, changes nothing.
        QVERIFY(!m_queue->move(*second, JobState::Submitted));
        QCOMPARE(stateOf(afterEnd), JobState::Unknown);
    }

    // An earlier run of this host on this device, killed with claims held:
    // the worker that holds the port now frees them at once, by the rule
    // of a lost claim; a live process's claims are left to it.
    void earlierRunKilled()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        const pid_t dead = ::fork();
        if (dead == 0)
            ::_exit(0);
        ::waitpid(dead, nullptr, 0);
        auto claimAs = [&](const QString& owner, const std::string& text, JobState reached) {
            const qint64 id = m_queue->add(Sms("1", text)).id;
            ClaimOffer offer;
            offer.owner = owner;
            offer.device = m_byId;
            const std::optional<Claim> claim = m_queue->claim(offer);
            if (!claim || claim->jobId != id)
                return qint64(0);
            for (const JobState step : {JobState::InDialogue, JobState::Ending, JobState::Submitted}) {
                if (reached == JobState::Claimed)
                    break;
                m_queue->move(*claim, step);
                if (step == reached)
                    break;
            }
            return id;
        };
        const QString deadOwner = QStringLiteral("test-host:%1:").arg(dead) + m_byId;
        const QString liveOwner = QStringLiteral("test-host:%1:").arg(::getppid()) + m_byId;
        const qint64 beforePrompt = claimAs(deadOwner, "before prompt", JobState::InDialogue);
        const qint64 afterEnd = claimAs(deadOwner, "after end", JobState::Submitted);
        const qint64 alive = claimAs(liveOwner, "alive", JobState::InDialogue);
        QVERIFY(beforePrompt && afterEnd && alive);

        Worker worker(modemConfig(), options());
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(beforePrompt), JobState::Ok, 20000);
        QCOMPARE(stateOf(afterEnd), JobState::Unknown);
        QCOMPARE(stateOf(alive), JobState::InDialogue);
        QCOMPARE(Count(wire(), QStringLiteral("before prompt")), 1);
        QCOMPARE(Count(wire(), QStringLiteral("after end")), 0);
    }

    // The modem's clock kept within the tolerance of the host's: set when
    // it is off by more, left alone when it is not.
    void clockKeeping_data()
    {
        QTest::addColumn<int>("offSeconds");
        QTest::addColumn<bool>("set");
        QTest::newRow("a day off") << -86400 << true;
        QTest::newRow("within the tolerance") << 0 << false;
    }
    void clockKeeping()
    {
        QFETCH(int, offSeconds);
        QFETCH(bool, set);
        QVERIFY(open(QStringLiteral("sqlite")));
        const QLocale locale;
        const QDateTime modemTime = QDateTime::currentDateTimeUtc().addSecs(offSeconds);
        const std::optional<mero::TimeTexts> start =
            mero::FormTimeValueAt(modemTime, QStringLiteral("+0000"), locale);
        QVERIFY(start);
        m_modem->setSetting(
            "Time",
            (start->DateText + QLatin1Char(',') + start->TimeText + QStringLiteral(",+0000")).toStdString());
        ModemConfig config = modemConfig();
        config.clockToleranceSeconds = 60;
        Worker worker(config, options());
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.status().state, WorkerState::Idle, 20000);
        const QStringList lines = wire();
        const bool setterSent = std::any_of(lines.begin(), lines.end(),
                                            [](const QString& l) { return l.startsWith("AT+T TIME=\""); });
        QCOMPARE(setterSent, set);
        QVERIFY(lines.contains(QStringLiteral("AT+T TIME?")));
        if (set) {
            const QString now = QString::fromStdString(m_modem->setting("Time"));
            QVERIFY2(now.startsWith(QDateTime::currentDateTimeUtc().toString(mero::ModemDateFormat())) ||
                         now.startsWith(
                             QDateTime::currentDateTimeUtc().addSecs(-60).toString(mero::ModemDateFormat())),
                     qPrintable(now));
        }
    }

    // A hold: the job under way is finished, the port is let go, and the
    // worker says so; at its end the port is opened and probed again.
    void hold()
    {
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Ok, std::chrono::milliseconds(1500));
        Worker worker(modemConfig(), options());
        worker.start();
        const qint64 id = m_queue->add(Sms("1", "finish me")).id;
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(id) == JobState::Submitted, 20000);
        std::atomic<bool> released{false};
        worker.hold(std::chrono::seconds(60), [&] { released = true; });
        QTRY_VERIFY_WITH_TIMEOUT(released.load(), 10000);
        QCOMPARE(stateOf(id), JobState::Ok);
        QCOMPARE(worker.status().state, WorkerState::Held);
        // The port is free for someone else.
        mero::PosixSerialPort other;
        other.open(m_byId.toStdString(), mero::LineSettings{});
        QVERIFY(other.isOpen());
        other.close();
        const qint64 later = m_queue->add(Sms("1", "after hold")).id;
        QTest::qWait(300);
        QCOMPARE(stateOf(later), JobState::Queued);
        m_modem->clearReceived();
        worker.endHold();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(later), JobState::Ok, 20000);
        QCOMPARE(Count(wire(), QStringLiteral("AT+VORN=2")), 1);
    }

    // A stop finishes the dialogue under way; one that waits past its limit
    // abandons it, and the job goes the way a lost claim goes.
    void stop_data()
    {
        QTest::addColumn<int>("verdictDelayMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<JobState>("after");
        QTest::newRow("finished") << 1000 << 20000 << JobState::Ok;
        QTest::newRow("past the limit") << 60000 << 300 << JobState::Unknown;
    }
    void stop()
    {
        QFETCH(int, verdictDelayMs);
        QFETCH(int, limitMs);
        QFETCH(JobState, after);
        QVERIFY(open(QStringLiteral("sqlite")));
        m_modem->setVerdict(mero::sim::Verdict::Ok, std::chrono::milliseconds(verdictDelayMs));
        WorkerOptions o = options();
        o.verdictWaitMs = 120000;
        Worker worker(modemConfig(), o);
        worker.start();
        const qint64 id = m_queue->add(Sms("1", "stop")).id;
        const qint64 next = m_queue->add(Sms("1", "not begun")).id;
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(id) == JobState::Submitted, 20000);
        worker.requestStop(std::chrono::milliseconds(limitMs));
        worker.wait();
        QCOMPARE(stateOf(id), after);
        QCOMPARE(stateOf(next), JobState::Queued);
        QVERIFY(m_queue->job(id)->owner.isEmpty());
        // The port is released.
        mero::PosixSerialPort other;
        other.open(m_byId.toStdString(), mero::LineSettings{});
        QVERIFY(other.isOpen());
    }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "tst_worker.moc"
