// The queue's counts for a monitor, on a real SQLite file and a real
// PostgreSQL server: the same figures as the jobs themselves give, on both
// engines, and each answered from its index, also in a queue upgraded from
// the schema before the indexes.

#include "QueueFixture.h"
#include "SqlQueue.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace mero::gateway;

namespace {

JobRequest Request(JobKind kind, const std::string& to)
{
    JobRequest r;
    r.kind = kind;
    r.fields = {{"to", to}};
    r.body = "counted";
    return r;
}

ClaimOffer Offer()
{
    ClaimOffer offer;
    offer.owner = QStringLiteral("host:1:/dev/ttyUSB0");
    offer.device = QStringLiteral("/dev/ttyUSB0");
    return offer;
}

// The counts as the jobs themselves give them.
std::map<std::pair<JobKind, JobState>, qint64> CountedByHand(Queue& queue)
{
    std::map<std::pair<JobKind, JobState>, qint64> counts;
    for (const mero::gateway::Job& job : queue.list(std::nullopt))
        ++counts[{job.request.kind, job.state}];
    return counts;
}

// The plan the engine makes for sql, one text.
QString Plan(const QString& connection, const QString& engine, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(connection));
    const bool sqlite = engine == QLatin1String("sqlite");
    if (!q.exec((sqlite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql))
        return QStringLiteral("EXPLAIN failed: ") + q.lastError().text();
    QStringList lines;
    while (q.next())
        lines << q.value(sqlite ? 3 : 0).toString();
    return lines.join(QLatin1Char('\n'));
}

void Run(const QString& connection, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(connection));
    QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

} // namespace

class TestQueueCounts : public QObject
{
    Q_OBJECT

    QueueEngines m_engines;

private Q_SLOTS:
    void countsByKindAndState_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void countsByKindAndState()
    {
        FRESH_QUEUE(m_engines, url);
        const auto queue = Queue::Open(url, QStringLiteral("counts"));
        QVERIFY(queue->counts().jobs.empty());
        QVERIFY(!queue->counts().oldestQueued);

        for (int i = 0; i < 4; ++i)
            queue->add(Request(JobKind::Sms, "1"));
        queue->add(Request(JobKind::Fax, "2"));
        const qint64 firstQueued = queue->add(Request(JobKind::Fax, "3")).id;
        const qint64 cancelled = queue->add(Request(JobKind::EMail, "4")).id;
        // Claims go in the order of the adds: each job taken to a state of its own.
        auto drive = [&](std::initializer_list<JobState> course) {
            const std::optional<Claim> claim = queue->claim(Offer());
            QVERIFY(claim);
            for (const JobState to : course)
                QVERIFY(queue->move(*claim, to));
        };
        drive({JobState::InDialogue, JobState::Ending, JobState::Submitted, JobState::Ok});
        drive({JobState::InDialogue});
        drive({JobState::Error});
        drive({JobState::InDialogue, JobState::Ending, JobState::Unknown});
        drive({});
        QVERIFY(queue->cancel(cancelled));
        queue->add(Request(JobKind::EMail, "5"));

        const QueueCounts counts = queue->counts();
        const std::map<std::pair<JobKind, JobState>, qint64> expected = {
            {{JobKind::Sms, JobState::Ok}, 1},          {{JobKind::Sms, JobState::InDialogue}, 1},
            {{JobKind::Sms, JobState::Error}, 1},       {{JobKind::Sms, JobState::Unknown}, 1},
            {{JobKind::Fax, JobState::Claimed}, 1},     {{JobKind::Fax, JobState::Queued}, 1},
            {{JobKind::EMail, JobState::Cancelled}, 1}, {{JobKind::EMail, JobState::Queued}, 1},
        };
        QVERIFY(counts.jobs == expected);
        QVERIFY(counts.jobs == CountedByHand(*queue));
        QCOMPARE(counts.inState(JobState::Queued), qint64(2));
        QCOMPARE(counts.inState(JobState::Unknown), qint64(1));
        QCOMPARE(counts.inState(JobState::Expired), qint64(0));
        QVERIFY(counts.oldestQueued);
        QCOMPARE(*counts.oldestQueued, queue->job(firstQueued)->createdAt);

        // Once nothing waits there is no oldest job.
        drive({JobState::Error});
        drive({JobState::Error});
        QVERIFY(!queue->counts().oldestQueued);
        QCOMPARE(queue->counts().inState(JobState::Error), qint64(3));
    }

    // A queue of the schema before the counting indexes gets them on its
    // next open; the oldest queued job is then found through its index, not
    // by a scan, and the counts come from an index alone, among many jobs.
    void answeredFromIndexes_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void answeredFromIndexes()
    {
        FRESH_QUEUE(m_engines, url);
        const QString connection = QStringLiteral("plans");
        {
            const auto queue = Queue::Open(url, connection);
            Run(connection, QStringLiteral("DROP INDEX jobs_counts"));
            Run(connection, QStringLiteral("DROP INDEX jobs_queued_age"));
            Run(connection, QStringLiteral("UPDATE schema_version SET version = 1"));
        }
        const auto queue = Queue::Open(url, connection);
        QCOMPARE(queue->schemaVersion(), kSchemaVersion);
        // 20,000 jobs, one in ten queued, the oldest of those added at 10 ms.
        Run(connection,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO jobs (kind, fields, body, pool, queue_key, priority, max_attempts, "
                           "state, created_at, updated_at, next_at) "
                           "SELECT CASE WHEN i % 2 = 0 THEN 'sms' ELSE 'fax' END, '{}', 'x', 'default', "
                           "'pool:default', 0, 1, CASE WHEN i % 10 = 0 THEN 'queued' ELSE 'ok' END, i, i, i "
                           "FROM n"));
        const bool sqlite = engine == QLatin1String("sqlite");
        Run(connection, sqlite ? QStringLiteral("ANALYZE") : QStringLiteral("VACUUM ANALYZE jobs"));

        const QueueCounts counts = queue->counts();
        QCOMPARE(counts.jobs.at({JobKind::Sms, JobState::Queued}), qint64(2000));
        QCOMPARE(counts.jobs.at({JobKind::Sms, JobState::Ok}), qint64(8000));
        QCOMPARE(counts.jobs.at({JobKind::Fax, JobState::Ok}), qint64(10000));
        QCOMPARE(counts.jobs.size(), std::size_t(3));
        QVERIFY(counts.oldestQueued);
        QCOMPARE(counts.oldestQueued->toMSecsSinceEpoch(), qint64(10));

        const SqlDialect& dialect = sqlite ? SqliteDialect() : PostgresDialect();
        const QString oldest = Plan(connection, engine, dialect.oldestQueued);
        QVERIFY2(oldest.contains(QLatin1String("jobs_queued_age")), qPrintable(oldest));
        QVERIFY2(!oldest.contains(sqlite ? QLatin1String("SCAN") : QLatin1String("Seq Scan")),
                 qPrintable(oldest));
        const QString all = Plan(connection, engine, dialect.countJobs);
        QVERIFY2(all.contains(sqlite ? QLatin1String("COVERING INDEX jobs_counts")
                                     : QLatin1String("Index Only Scan using jobs_counts")),
                 qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(TestQueueCounts)
#include "tst_queue_counts.moc"
