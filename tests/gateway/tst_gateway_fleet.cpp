// Three merod on one PostgreSQL queue, two modems each, 3,000 jobs, and one
// of the daemons killed with SIGKILL halfway: every job ends in one final
// state, each job that ended ok was sent by the modems exactly once, and no
// job was sent twice. The dead daemon's claims are taken over when their
// lease runs out.

#include "GatewayRig.h"
#include "PgServer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using mero::gateway::JobState;
using mero::sim::SimModem;

class GatewayFleetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeDaemonsOneDies();
};

void GatewayFleetTest::threeDaemonsOneDies()
{
    PgServer server;
    QVERIFY2(server.trouble().isEmpty(), qPrintable(server.trouble()));
    const QString url = server.freshDatabase();
    QVERIFY2(!url.isEmpty(), qPrintable(server.trouble()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.filePath("record.jsonl");
    std::vector<std::unique_ptr<SimModem>> modems;
    for (int i = 0; i < 6; ++i) {
        modems.push_back(
            std::make_unique<SimModem>(dir.filePath(QStringLiteral("modem%1").arg(i)).toStdString()));
        modems.back()->setRecordFile(record.toStdString());
        modems.back()->start();
    }
    std::vector<std::unique_ptr<rig::Merod>> daemons;
    for (int d = 0; d < 3; ++d) {
        daemons.push_back(
            std::make_unique<rig::Merod>(dir.filePath(QStringLiteral("merod%1").arg(d)),
                                         QStringList{dir.filePath(QStringLiteral("modem%1").arg(2 * d)),
                                                     dir.filePath(QStringLiteral("modem%1").arg(2 * d + 1))},
                                         url));
        QString why;
        QVERIFY2(daemons.back()->start(&why), qPrintable(why));
    }

    const auto queue = mero::gateway::Queue::Open(url, QStringLiteral("fleet"));
    constexpr int kJobs = 3000;
    std::vector<qint64> ids;
    ids.reserve(kJobs);
    for (int i = 0; i < kJobs; ++i)
        ids.push_back(queue->add(rig::Sms("fleet " + std::to_string(i))).id);

    const auto finals = [&] {
        int done = 0;
        for (const rig::Job& job : queue->list(std::nullopt))
            done += mero::gateway::IsFinal(job.state) ? 1 : 0;
        return done;
    };
    QVERIFY(rig::WaitFor([&] { return finals() >= kJobs / 2; }, 600000, 500));
    daemons[1]->kill9();
    QVERIFY2(rig::WaitFor([&] { return finals() == kJobs; }, 900000, 500),
             qPrintable(QStringLiteral("%1 of %2 final").arg(finals()).arg(kJobs)));

    const auto counts = rig::SentCounts(rig::ReadRecord(record));
    int ok = 0;
    int unknown = 0;
    for (int i = 0; i < kJobs; ++i) {
        const auto job = queue->job(ids[std::size_t(i)]);
        QVERIFY(job);
        const QByteArray text = "fleet " + QByteArray::number(i);
        const int sent = counts.count(text) ? counts.at(text) : 0;
        if (job->state == JobState::Ok) {
            ++ok;
            QVERIFY2(sent == 1,
                     qPrintable(QStringLiteral("%1 sent %2 times").arg(QString::fromLatin1(text)).arg(sent)));
        } else {
            QVERIFY2(job->state == JobState::Unknown, qPrintable(rig::StateName(job->state)));
            ++unknown;
            QVERIFY(sent <= 1);
        }
    }
    // Only what the dead daemon's two modems had after their Ctrl-Z.
    QVERIFY2(unknown <= 2, qPrintable(QString::number(unknown)));
    QCOMPARE(ok + unknown, kJobs);
    qInfo("%d ok, %d unknown", ok, unknown);
}

QTEST_GUILESS_MAIN(GatewayFleetTest)
#include "tst_gateway_fleet.moc"
