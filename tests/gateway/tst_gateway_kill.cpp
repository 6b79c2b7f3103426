// merod killed with SIGKILL at each phase of a job's dialogue, against a
// modem whose verdict comes late, and started again: no job is lost, none is
// sent again once its Ctrl-Z went out, and each ends where the delivery
// promise puts it. Killed before the Ctrl-Z, the job goes back to the queue
// and the modem sends it once, later; killed after the Ctrl-Z and before its
// verdict was committed, it is unknown and never sent again; killed after
// the verdict, it stays ok.
//
// Each phase is hit exactly: the modem kills merod from its own thread the
// moment the phase's line or byte arrives (before it answers), or the test
// stops merod (SIGSTOP) as soon as the queue shows the phase and looks where
// it stands before the kill. MERO_GATEWAY_KILL_ROUNDS sets the rounds per
// phase (scripts/gateway-stress.sh runs many).

#include "GatewayRig.h"
#include "QueueFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;
using mero::gateway::JobKind;
using mero::gateway::JobState;
using mero::sim::Received;
using mero::sim::SimModem;

namespace {

enum class Phase
{
    Claimed,      // claimed or in_dialogue in the queue, as found on a stop
    SendOut,      // the SEND line arrived, its prompt not yet given
    AtThePrompt,  // the prompt given, the first text line arrived
    AfterTheBody, // the last text line arrived, its prompt not yet given
    AfterCtrlZ,   // the Ctrl-Z arrived, the verdict not yet given
    AfterVerdict, // the queue shows the job ok
};

// Kills a process from the modem's thread when a received item matches.
struct Trigger
{
    std::mutex mutex;
    qint64 pid = 0;
    std::function<bool(const Received&)> when;
    std::atomic<bool> fired{false};
    QByteArray last; // the line before the current item

    void arm(qint64 target, std::function<bool(const Received&)> predicate)
    {
        std::lock_guard lock(mutex);
        pid = target;
        when = std::move(predicate);
        fired = false;
    }
    void onReceived(const Received& item)
    {
        std::lock_guard lock(mutex);
        if (pid != 0 && when && when(item)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            pid = 0;
            fired = true;
        }
        if (!item.control)
            last = QByteArray::fromStdString(item.bytes);
    }
};

int Rounds()
{
    const int rounds = qEnvironmentVariableIntValue("MERO_GATEWAY_KILL_ROUNDS");
    return rounds > 0 ? rounds : 2;
}

} // namespace

Q_DECLARE_METATYPE(Phase)

class GatewayKillTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedAtEachPhase_data();
    void killedAtEachPhase();

private:
    QueueEngines m_engines;
};

void GatewayKillTest::killedAtEachPhase_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<JobState>("expected"); // where the job ends
    QTest::addColumn<bool>("resent");       // whether the restarted merod sends it (again)

    const struct
    {
        const char* name;
        Phase phase;
        JobState expected;
        bool resent;
    } phases[] = {
        {"claimed or before SEND", Phase::Claimed, JobState::Ok, true},
        {"SEND out", Phase::SendOut, JobState::Ok, true},
        {"at the prompt", Phase::AtThePrompt, JobState::Ok, true},
        {"after the body", Phase::AfterTheBody, JobState::Ok, true},
        {"after the Ctrl-Z", Phase::AfterCtrlZ, JobState::Unknown, false},
        {"after the verdict", Phase::AfterVerdict, JobState::Ok, false},
    };
    for (const char* engine : {"sqlite", "postgres"})
        for (const auto& p : phases)
            QTest::newRow((std::string(engine) + " " + p.name).c_str())
                << QString::fromLatin1(engine) << p.phase << p.expected << p.resent;
}

void GatewayKillTest::killedAtEachPhase()
{
    QFETCH(Phase, phase);
    QFETCH(JobState, expected);
    QFETCH(bool, resent);
    FRESH_QUEUE(m_engines, url);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("modem");
    const QString record = dir.filePath("record.jsonl");
    Trigger trigger;
    SimModem modem(link.toStdString());
    modem.setRecordFile(record.toStdString());
    modem.setVerdict(mero::sim::Verdict::Ok, 300ms);
    modem.setReceivedHandler([&trigger](const Received& item) { trigger.onReceived(item); });
    modem.start();
    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("kill-test"));

    rig::Merod merod(dir.filePath("merod"), {link}, url);
    for (int round = 0; round < Rounds(); ++round) {
        QElapsedTimer roundTime;
        roundTime.start();
        const QByteArray tag = QByteArray::number(round);
        const QByteArray subject = "subject " + tag;
        const QByteArray first = "first line " + tag;
        const QByteArray last = "last line " + tag;
        QString why;
        QVERIFY2(merod.start(&why), qPrintable(why));

        qint64 before = 0; // the job ahead, for the claimed phase
        if (phase == Phase::Claimed) {
            // While a job ahead is in its dialogue, the next is claimed as
            // soon as its verdict comes, and its SEND waits for the pacing.
            trigger.arm(0, {});
            before = queue->add(rig::Sms("ahead " + tag.toStdString())).id;
            QVERIFY(rig::WaitFor([&] { return queue->job(before)->state != JobState::Queued; }, 30000, 1));
        }
        const auto expressDialogues = [&modem] {
            int n = 0;
            for (const mero::sim::Dialogue& d : modem.dialogues())
                n += d.group == "Express" ? 1 : 0;
            return n;
        };
        const int expressBefore = expressDialogues();
        auto request = rig::Request(JobKind::Express, {{"dial", "0309876543"}}, subject.toStdString(),
                                    (first + "\n" + last).toStdString());
        const qint64 id = queue->add(request).id;

        switch (phase) {
        case Phase::Claimed: {
            QVERIFY(rig::WaitFor(
                [&] {
                    const JobState s = queue->job(id)->state;
                    return s == JobState::Claimed || s == JobState::InDialogue;
                },
                30000, 1));
            merod.signal(SIGSTOP);
            const JobState frozen = queue->job(id)->state;
            const bool sendArrived = expressDialogues() > expressBefore;
            qInfo("round %d: stopped with the job %s, its SEND %s", round, qPrintable(rig::StateName(frozen)),
                  sendArrived ? "out" : "not out");
            QVERIFY(frozen == JobState::Claimed || frozen == JobState::InDialogue);
            // in_dialogue is committed before the SEND line goes out.
            QVERIFY(frozen == JobState::InDialogue || !sendArrived);
            merod.kill9();
            break;
        }
        case Phase::SendOut:
            trigger.arm(merod.pid(), [](const Received& item) {
                return !item.control &&
                       QByteArray::fromStdString(item.bytes).startsWith("AT+T SEND=\"Express");
            });
            break;
        case Phase::AtThePrompt:
            trigger.arm(merod.pid(), [subject](const Received& item) {
                return !item.control && QByteArray::fromStdString(item.bytes) == subject;
            });
            break;
        case Phase::AfterTheBody:
            trigger.arm(merod.pid(), [last](const Received& item) {
                return !item.control && QByteArray::fromStdString(item.bytes) == last;
            });
            break;
        case Phase::AfterCtrlZ:
            trigger.arm(merod.pid(), [&trigger, last](const Received& item) {
                return item.control && item.bytes == "\x1a" && trigger.last == last;
            });
            break;
        case Phase::AfterVerdict:
            QVERIFY(rig::WaitFor([&] { return queue->job(id)->state == JobState::Ok; }, 60000));
            merod.kill9();
            break;
        }
        if (phase != Phase::Claimed && phase != Phase::AfterVerdict) {
            QVERIFY2(rig::WaitFor([&] { return trigger.fired.load(); }, 60000), qPrintable(merod.errors()));
            QVERIFY(merod.waitForEnd(30000));
        }
        QVERIFY(!merod.running());
        // The modem records a message once its verdict went out, late.
        const auto sentSoFar = [&] { return rig::SentCounts(rig::ReadRecord(record))[subject]; };
        if (!resent)
            rig::WaitFor([&] { return sentSoFar() > 0; }, 10000);
        const int sentBefore = sentSoFar();

        // Started again, it finishes what it can; a job behind shows that it
        // sends again.
        QVERIFY2(merod.start(&why), qPrintable(why));
        const qint64 behind = queue->add(rig::Sms("behind " + tag.toStdString())).id;
        QCOMPARE(rig::WaitFinal(*queue, behind, 90000), std::optional<JobState>(JobState::Ok));
        const auto state = rig::WaitFinal(*queue, id, 90000);
        QVERIFY2(state == expected, qPrintable(rig::StateName(state)));
        if (before != 0)
            QCOMPARE(rig::WaitFinal(*queue, before, 90000), std::optional<JobState>(JobState::Ok));
        merod.kill9();

        const auto counts = rig::SentCounts(rig::ReadRecord(record));
        const int sent = counts.count(subject) ? counts.at(subject) : 0;
        // Sent once in all: before the kill when it was not sent again, after it when it was.
        QCOMPARE(sent, 1);
        QCOMPARE(sentBefore, resent ? 0 : 1);
        QCOMPARE(counts.at("behind " + tag), 1);
        if (before != 0)
            QCOMPARE(counts.at("ahead " + tag), 1);
        if (Rounds() > 2)
            qInfo("round %d: %lld ms", round, static_cast<long long>(roundTime.elapsed()));
    }
}

QTEST_GUILESS_MAIN(GatewayKillTest)
#include "tst_gateway_kill.moc"
