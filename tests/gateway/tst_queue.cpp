// The queue on both engines: a real SQLite file and a real PostgreSQL
// server. The state machine, the claims and their fences, recovery after a
// crash at each phase, idempotency keys, the schema's version.

#include "QueueFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <set>
#include <thread>

using namespace mero::gateway;

// Runs the job queue's calls against a SQLite file and a PostgreSQL server, with one test body for
// both and the engine as a data column. A typical test gets a url from FRESH_QUEUE, opens a Queue
// under a connection name, adds jobs, claims one with an Offer, takes it through its states with
// Drive or move, and reads the job and its attempts back. Concurrency is tried with threads that
// open their own connections and with a merocli process beside the test. The address parser at the
// end needs no database. The metatype lets JobState travel in data columns.
Q_DECLARE_METATYPE(mero::gateway::JobState)

namespace {

// Sets only the kind, a "to" field and the body. The rest keeps its defaults, so a test that is
// about pool, priority, key or times sets them on the returned request.
JobRequest Sms(const std::string& to, const std::string& text)
{
    JobRequest r;
    r.kind = JobKind::Sms;
    r.fields = {{"to", to}};
    r.body = text;
    return r;
}

// The default pool is the one a request without a pool is found in, and the default device is the
// one the pinned job in claimOrder names. The lease stays at ClaimOffer's own value; only fencing
// changes it.
ClaimOffer Offer(const QString& owner, const QString& pool = QStringLiteral("default"),
                 const QString& device = QStringLiteral("/dev/serial/by-id/usb-Vorn_A-if00"))
{
    ClaimOffer offer;
    offer.owner = owner;
    offer.pool = pool;
    offer.device = device;
    return offer;
}

// The worker's course up to state (claimed, in_dialogue, ending, submitted
// or one past them); false when a move on the way was refused.
bool Drive(Queue& queue, const Claim& claim, JobState state)
{
    // The walk begins at InDialogue, so it needs a claim that has not been moved yet. For Ending
    // it makes two moves and stops; for Ok it makes all three and then a fourth, to Ok itself,
    // after the loop.
    const std::vector<JobState> course = {JobState::InDialogue, JobState::Ending, JobState::Submitted};
    if (state == JobState::Claimed)
        return true;
    for (const JobState step : course) {
        if (!queue.move(claim, step))
            return false;
        if (step == state)
            return true;
    }
    return queue.move(claim, state);
}

// Opens a Queue so that a connection named "count" exists, then runs plain SQL on it. keep is
// declared before the query and so outlives it. A failed query gives -1, which no COUNT(*) can
// equal, so a comparison fails instead of passing as 0.
int CountRows(const QString& url, const QString& sql)
{
    const std::unique_ptr<Queue> keep = Queue::Open(url, QStringLiteral("count"));
    (void)keep;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("count")));
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

class QueueTest : public QObject
{
    Q_OBJECT

private:
    // Handed to FRESH_QUEUE by the tests that need a database. It lives as long as the test object
    // and so serves one data row after another.
    QueueEngines m_engines;

private Q_SLOTS:
    void schema_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void schema()
    {
        FRESH_QUEUE(m_engines, url);
        {
            // The inner scope ends this queue before the same connection name is opened again
            // below.
            const auto queue = Queue::Open(url, QStringLiteral("a"));
            QCOMPARE(queue->schemaVersion(), kSchemaVersion);
            queue->add(Sms("1", "kept"));
        }
        // Opened again: the schema stands and the jobs are there.
        {
            const auto queue = Queue::Open(url, QStringLiteral("a"));
            QCOMPARE(queue->schemaVersion(), kSchemaVersion);
            QCOMPARE(queue->list(std::nullopt).size(), std::size_t(1));
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("a")));
            // Goes past Queue and raises the stored version by one over the same connection, which
            // makes the database look as if a newer program had written it.
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1)));
        }
        // The file holds secrets: it is the user's alone.
        if (engine == QLatin1String("sqlite")) {
            // The prefix is cut off to get the path. Qt can report the current user's rights
            // beside the owner's, so the two User bits are masked out; what is left must be
            // exactly owner read and write, and a single group or other bit fails the comparison.
            const QFileInfo file(url.mid(int(qstrlen("sqlite:"))));
            QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // A database written by a newer program is refused, not changed.
        QVERIFY_THROWS_EXCEPTION(QueueError, Queue::Open(url, QStringLiteral("a")));
    }

    void addAndRead_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void addAndRead()
    {
        FRESH_QUEUE(m_engines, url);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        JobRequest r;
        r.kind = JobKind::EMail;
        // One field has an empty value and one holds both kinds of quote. The comparison below is
        // of the whole set, so the empty one has to survive as an entry and the quotes must not
        // disturb the SQL.
        r.fields = {{"to", "ops@example.org"}, {"pop3-before-smtp", ""}, {"ppp-password", "s'ecr\"et"}};
        r.subject = "Zählerstand";
        r.body = "first line\nsecond line";
        r.idempotencyKey = "alarm-17";
        r.pool = "north";
        r.priority = 5;
        r.notBefore = QDateTime::currentDateTimeUtc().addSecs(-5);
        r.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
        r.maxAttempts = 7;
        const Added added = queue->add(r);
        QVERIFY(added.created);
        const std::optional<Job> job = queue->job(added.id);
        QVERIFY(job);
        QCOMPARE(job->state, JobState::Queued);
        QCOMPARE(job->request.kind, JobKind::EMail);
        QVERIFY(job->request.fields == r.fields);
        QCOMPARE(job->request.subject, r.subject);
        QCOMPARE(job->request.body, r.body);
        QCOMPARE(job->request.pool, r.pool);
        // A job without a device must come back with none, not with an empty name, since a device
        // pins the job.
        QVERIFY(!job->request.device);
        QCOMPARE(job->request.priority, 5);
        // Compared as milliseconds since the epoch, so the time zone a value is read back in does
        // not matter, while a lost fraction of a second would show.
        QCOMPARE(job->request.notBefore->toMSecsSinceEpoch(), r.notBefore->toMSecsSinceEpoch());
        QCOMPARE(job->request.expiresAt->toMSecsSinceEpoch(), r.expiresAt->toMSecsSinceEpoch());
        QCOMPARE(job->request.maxAttempts, 7);
        // An id that was never given out yields an empty optional, not an exception.
        QVERIFY(!queue->job(added.id + 1000));

        // The same key again gives the first job back, whatever the rest says.
        JobRequest again = Sms("999", "a second message");
        again.idempotencyKey = "alarm-17";
        const Added second = queue->add(again);
        QVERIFY(!second.created);
        QCOMPARE(second.id, added.id);
        QCOMPARE(queue->list(std::nullopt).size(), std::size_t(1));
        // Jobs without a key are never taken for each other.
        QVERIFY(queue->add(Sms("1", "x")).created);
        QVERIFY(queue->add(Sms("1", "x")).created);
        // The e-mail and the two keyless messages make 3, although the last two are equal in all
        // their contents.
        QCOMPARE(queue->list(JobState::Queued).size(), std::size_t(3));
    }

    // Many jobs in one transaction: each request's key looked at in turn,
    // so that one repeated inside the batch or already there names one job;
    // a row the database refuses leaves none of the batch behind.
    void addMany_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void addMany()
    {
        FRESH_QUEUE(m_engines, url);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        JobRequest there = Sms("1", "there before");
        there.idempotencyKey = "old";
        const Added before = queue->add(there);
        // An empty batch is allowed and gives an empty result.
        QVERIFY(queue->addMany({}).empty());

        std::vector<JobRequest> batch{Sms("1", "a"), Sms("2", "b"), Sms("3", "c"), Sms("4", "d"),
                                      Sms("5", "e")};
        // Requests 0 and 2 share a key and 3 repeats the one stored before the batch. So 0, 1 and
        // 4 are created, 2 answers with the id of 0, and 3 with the id of the earlier job. Results
        // stand in the order of the requests.
        batch[0].idempotencyKey = "k";
        batch[2].idempotencyKey = "k";
        batch[3].idempotencyKey = "old";
        const std::vector<Added> added = queue->addMany(batch);
        QCOMPARE(added.size(), batch.size());
        QVERIFY(added[0].created && added[1].created && added[4].created);
        QVERIFY(!added[2].created);
        QCOMPARE(added[2].id, added[0].id);
        QVERIFY(!added[3].created);
        QCOMPARE(added[3].id, before.id);
        QCOMPARE(std::set<qint64>({before.id, added[0].id, added[1].id, added[4].id}).size(), std::size_t(4));
        QCOMPARE(queue->job(added[0].id)->request.body, std::string("a"));
        QCOMPARE(queue->job(added[4].id)->request.body, std::string("e"));
        // The earlier job plus three created ones; requests 2 and 3 left no rows of their own.
        QCOMPARE(queue->list(std::nullopt).size(), std::size_t(4));

        {
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("a")));
            // Makes the database itself refuse one particular body, so that an insert fails in the
            // middle of a batch. SQLite takes the condition inside the trigger; PostgreSQL needs
            // the function to exist before the trigger that names it, so the order of its two
            // statements matters.
            const QStringList refuse =
                engine == QLatin1String("sqlite")
                    ? QStringList{QStringLiteral(
                          "CREATE TRIGGER refuse BEFORE INSERT ON jobs WHEN NEW.body = "
                          "'refuse me' BEGIN SELECT RAISE(ABORT, 'refused'); END")}
                    : QStringList{
                          QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.body "
                                         "= 'refuse me' THEN RAISE EXCEPTION 'refused'; END IF; RETURN "
                                         "NEW; END $$ LANGUAGE plpgsql"),
                          QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON jobs FOR EACH ROW EXECUTE "
                                         "FUNCTION refuse()")};
            for (const QString& statement : refuse)
                QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        }
        // The refused body stands in the middle, with a good request before and after it. A batch
        // that kept its good rows would raise the count above 4.
        std::vector<JobRequest> refused{Sms("6", "f"), Sms("7", "refuse me"), Sms("8", "g")};
        refused[0].idempotencyKey = "new";
        QVERIFY_THROWS_EXCEPTION(QueueError, queue->addMany(refused));
        QCOMPARE(queue->list(std::nullopt).size(), std::size_t(4));
        // Nothing of it holds its key either, and the connection goes on.
        refused.erase(refused.begin() + 1);
        // The first request still carries the key "new". Had the failed batch kept it, created
        // would be false here. PostgreSQL also rejects further statements in a failed transaction
        // until it is rolled back, so this call succeeds only after a proper rollback. Two more
        // jobs make 6.
        const std::vector<Added> again = queue->addMany(refused);
        QVERIFY(again[0].created && again[1].created);
        QCOMPARE(queue->list(std::nullopt).size(), std::size_t(6));
    }

    // Which job a claim takes: pinned to the device first, then the pool's
    // by priority and age; nothing of another pool or device, nothing not
    // yet due, nothing expired.
    void claimOrder_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void claimOrder()
    {
        FRESH_QUEUE(m_engines, url);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        // Lets each job state only what sets it apart: the edit runs on the request before it is
        // added, and the id is returned for the comparison at the end.
        auto add = [&](const std::string& text, auto&& edit) {
            JobRequest r = Sms("1", text);
            edit(r);
            return queue->add(r).id;
        };
        const auto plain = [](JobRequest&) {};
        // Both have the default priority, so only their age can put one before the other.
        const qint64 old = add("old", plain);
        const qint64 young = add("young", plain);
        const qint64 urgent = add("urgent", [](JobRequest& r) { r.priority = 9; });
        add("other pool", [](JobRequest& r) { r.pool = "south"; });
        add("other device", [](JobRequest& r) { r.device = "/dev/serial/by-id/usb-Vorn_B-if00"; });
        // The lowest priority of all, so it can come first only because it names the offered
        // device.
        const qint64 pinned = add("pinned", [](JobRequest& r) {
            r.device = "/dev/serial/by-id/usb-Vorn_A-if00";
            r.priority = -5;
        });
        // Priority 99 would put this job ahead of the rest of its pool if the claim did not look
        // at notBefore. The expired job below has the same priority for the same reason.
        add("later", [](JobRequest& r) {
            r.notBefore = QDateTime::currentDateTimeUtc().addSecs(600);
            r.priority = 99;
        });
        const qint64 gone = add("gone", [](JobRequest& r) {
            r.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
            r.priority = 99;
        });

        std::vector<qint64> order;
        // The claims are never moved on, so a job once taken stays claimed and is not offered
        // again. The loop ends when the claim finds nothing it may take.
        while (const std::optional<Claim> claim = queue->claim(Offer(QStringLiteral("w1"))))
            order.push_back(claim->jobId);
        QCOMPARE(order, (std::vector<qint64>{pinned, urgent, old, young}));
        // Nothing in this test calls expireDue, yet the overdue job has to be marked Expired by
        // now.
        QCOMPARE(queue->job(gone)->state, JobState::Expired);
        // Still queued are the job of the other pool, the one for the other device and the one not
        // yet due.
        QCOMPARE(queue->list(JobState::Queued).size(), std::size_t(3));
    }

    // A crash at each phase, then the worker's start again: what was
    // certainly never ended goes back to the queue, what may have been
    // ended is unknown and stays so; finished jobs are left alone.
    void recovery_data()
    {
        QueueEngines::addColumn();
        QTest::addColumn<JobState>("reached");
        QTest::addColumn<JobState>("after");
        const std::vector<std::tuple<const char*, JobState, JobState>> rows = {
            {"claimed", JobState::Claimed, JobState::Queued},
            {"in_dialogue", JobState::InDialogue, JobState::Queued},
            {"ending", JobState::Ending, JobState::Unknown},
            {"submitted", JobState::Submitted, JobState::Unknown},
            {"ok", JobState::Ok, JobState::Ok},
            {"error", JobState::Error, JobState::Error},
        };
        // Two engines by six states give twelve rows. newRow copies its name, so the temporary
        // string may go at the end of the statement.
        for (const char* engine : {"sqlite", "postgres"}) {
            for (const auto& [name, reached, after] : rows)
                QTest::newRow((std::string(engine) + " " + name).c_str())
                    << QString::fromLatin1(engine) << reached << after;
        }
    }
    void recovery()
    {
        FRESH_QUEUE(m_engines, url);
        QFETCH(JobState, reached);
        QFETCH(JobState, after);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        // Added first and with equal priority, so the claim below must take this one and leave the
        // bystander for the second worker.
        const qint64 id = queue->add(Sms("1", "x")).id;
        const qint64 bystander = queue->add(Sms("2", "y")).id;
        const std::optional<Claim> claim = queue->claim(Offer(QStringLiteral("host:1:A")));
        QVERIFY(claim);
        QCOMPARE(claim->jobId, id);
        QVERIFY(Drive(*queue, *claim, reached));
        // Another worker's claim is not this worker's to recover.
        const std::optional<Claim> other = queue->claim(Offer(QStringLiteral("host:1:B")));
        QVERIFY(other);

        // The two owners differ only in their last letter, so recovery has to match the whole
        // owner name. The bystander must still be Claimed afterwards.
        const RecoveryCounts counts = queue->recoverOwner(QStringLiteral("host:1:A"));
        const Job job = *queue->job(id);
        QCOMPARE(job.state, after);
        // Reached Ending, for example, ends in Unknown and gives requeued 0 and unknown 1. Reached
        // Ok gives 0 and 0, because a finished job is not recovered and not counted.
        QCOMPARE(counts.requeued, after == JobState::Queued ? 1 : 0);
        QCOMPARE(counts.unknown, after == JobState::Unknown && reached != after ? 1 : 0);
        QCOMPARE(queue->job(bystander)->state, JobState::Claimed);
        // Holds in all six rows, so the owner must be cleared when a job finishes as well as when
        // it is recovered.
        QVERIFY(job.owner.isEmpty());
        // The attempt ended with the state it left the job in.
        const std::vector<Attempt> attempts = queue->attempts(id);
        // Recovery closes the attempt that was open and must not add one of its own. For jobs
        // already in Ok or Error the closing was done by the last move.
        QCOMPARE(attempts.size(), std::size_t(1));
        QVERIFY(attempts[0].endedAt.isValid());
        QCOMPARE(attempts[0].verdict, QString::fromLatin1(StateWord(after)));
        // The crashed claim changes nothing any more.
        for (const JobState to : {JobState::InDialogue, JobState::Ending, JobState::Submitted, JobState::Ok,
                                  JobState::Error, JobState::Unknown, JobState::Queued})
            QVERIFY(!queue->move(*claim, to));
        // A false from move is not enough; the state is read again to show that none of the
        // refused moves wrote anything.
        QCOMPARE(queue->job(id)->state, after);
        // A job back in the queue is claimed again with a higher fence.
        if (after == JobState::Queued) {
            // The other worker's claim must have kept its rights through the recovery, so it can
            // still be taken all the way to Ok.
            QVERIFY(Drive(*queue, *other, JobState::Ok));
            const std::optional<Claim> again = queue->claim(Offer(QStringLiteral("host:2:A")));
            QVERIFY(again);
            QCOMPARE(again->jobId, id);
            QVERIFY(again->fence > claim->fence);
            // The attempt lost in the crash counts, so the next claim is the second one.
            QCOMPARE(again->attempt, 2);
        }
    }

    // A host that stops renewing its leases loses its claims to the queue's
    // take-over; its worker, still running somewhere, can change nothing of
    // them with any move.
    void fencing_data()
    {
        QueueEngines::addColumn();
        QTest::addColumn<JobState>("reached");
        QTest::addColumn<JobState>("staleMove");
        // Each row pairs the state in which the host lost its claim with the move it tries
        // afterwards.
        const std::vector<std::tuple<const char*, JobState, JobState>> rows = {
            {"claimed, then dialogue", JobState::Claimed, JobState::InDialogue},
            {"claimed, then error", JobState::Claimed, JobState::Error},
            {"in_dialogue, then ending", JobState::InDialogue, JobState::Ending},
            {"in_dialogue, then queued", JobState::InDialogue, JobState::Queued},
            {"ending, then submitted", JobState::Ending, JobState::Submitted},
            {"submitted, then ok", JobState::Submitted, JobState::Ok},
            {"submitted, then queued", JobState::Submitted, JobState::Queued},
        };
        for (const char* engine : {"sqlite", "postgres"}) {
            for (const auto& [name, reached, move] : rows)
                QTest::newRow((std::string(engine) + " " + name).c_str())
                    << QString::fromLatin1(engine) << reached << move;
        }
    }
    void fencing()
    {
        FRESH_QUEUE(m_engines, url);
        QFETCH(JobState, reached);
        QFETCH(JobState, staleMove);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        const qint64 id = queue->add(Sms("1", "x")).id;
        ClaimOffer offer = Offer(QStringLiteral("dead-host"));
        // A lease of zero seconds has run out as soon as it is given, and the short wait further
        // down puts the clock safely past it. Drive must still succeed in between: the claim
        // stands until takeOverExpired ends it, not merely until its lease is over.
        offer.lease = std::chrono::seconds(0);
        const std::optional<Claim> stale = queue->claim(offer);
        QVERIFY(stale);
        QVERIFY(Drive(*queue, *stale, reached));
        QTest::qWait(5);
        // The live host renews its own leases only.
        QCOMPARE(queue->renewLeases(QStringLiteral("live-host"), std::chrono::seconds(30)), 0);
        const RecoveryCounts counts = queue->takeOverExpired();
        // One job was claimed, so exactly one is taken over; the sum fits both outcomes, and the
        // state is compared on its own below.
        QCOMPARE(counts.requeued + counts.unknown, 1);
        const Job taken = *queue->job(id);
        QCOMPARE(taken.state, StateAfterLostClaim(reached));
        // The fence rises with the take-over itself, before anybody claims the job again. From
        // then on the number in the stale claim no longer matches the job's.
        QVERIFY(taken.fence > stale->fence);

        QVERIFY(!queue->move(*stale, staleMove));
        QVERIFY(!queue->note(*stale, {QStringLiteral("late line")}));
        // Renewing under the old owner's name must not bring the lost claim back to life.
        QCOMPARE(queue->renewLeases(stale->owner, std::chrono::seconds(30)), 0);
        const Job after = *queue->job(id);
        QCOMPARE(after.state, taken.state);
        QCOMPARE(after.fence, taken.fence);
        // Drive passes no transcript lines, so the only one that could be here is the refused
        // "late line".
        QVERIFY(queue->attempts(id)[0].transcript.isEmpty());
    }

    // The moves a worker may make, from each state it can hold a job in;
    // every other one changes nothing.
    void workerMoves_data()
    {
        QueueEngines::addColumn();
        QTest::addColumn<JobState>("reached");
        QTest::addColumn<JobState>("to");
        for (const char* engine : {"sqlite", "postgres"}) {
            // These are the four states in which a worker holds a job. Each is paired with all
            // states but Claimed, which a job enters through claim and not through a move. A row
            // is named, for example, "sqlite in_dialogue to queued".
            for (const JobState from :
                 {JobState::Claimed, JobState::InDialogue, JobState::Ending, JobState::Submitted}) {
                for (const JobState to : AllStates()) {
                    if (to == JobState::Claimed)
                        continue;
                    QTest::newRow((std::string(engine) + " " + std::string(StateWord(from)) + " to " +
                                   std::string(StateWord(to)))
                                      .c_str())
                        << QString::fromLatin1(engine) << from << to;
                }
            }
        }
    }
    void workerMoves()
    {
        FRESH_QUEUE(m_engines, url);
        QFETCH(JobState, reached);
        QFETCH(JobState, to);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        const qint64 id = queue->add(Sms("1", "x")).id;
        const std::optional<Claim> claim = queue->claim(Offer(QStringLiteral("w")));
        QVERIFY(claim);
        QVERIFY(Drive(*queue, *claim, reached));
        // The expectation is taken from MoveAllowed, which holds both engines to the same table.
        // The check on Ending below is the one rule written out by hand.
        const bool allowed = MoveAllowed(reached, to, Mover::Worker);
        // Nothing from the ending on goes back to the queue without a verdict.
        if (reached == JobState::Ending)
            QVERIFY(to != JobState::Queued || !allowed);
        QCOMPARE(queue->move(*claim, to), allowed);
        QCOMPARE(queue->job(id)->state, allowed ? to : reached);
    }

    // An operator's moves: cancel takes only a queued job, requeue only one
    // that ended without OK and without being cancelled.
    void operatorMoves_data()
    {
        QueueEngines::addColumn();
        QTest::addColumn<JobState>("reached");
        QTest::addColumn<bool>("cancels");
        QTest::addColumn<bool>("requeues");
        // Only one row may be cancelled and three may be requeued. A job that is OK, cancelled or
        // still held by a worker must not come back into the queue this way.
        const std::vector<std::tuple<const char*, JobState, bool, bool>> rows = {
            {"queued", JobState::Queued, true, false},
            {"claimed", JobState::Claimed, false, false},
            {"submitted", JobState::Submitted, false, false},
            {"ok", JobState::Ok, false, false},
            {"error", JobState::Error, false, true},
            {"unknown", JobState::Unknown, false, true},
            {"expired", JobState::Expired, false, true},
            {"cancelled", JobState::Cancelled, false, false},
        };
        for (const char* engine : {"sqlite", "postgres"}) {
            for (const auto& [name, reached, cancels, requeues] : rows)
                QTest::newRow((std::string(engine) + " " + name).c_str())
                    << QString::fromLatin1(engine) << reached << cancels << requeues;
        }
    }
    void operatorMoves()
    {
        FRESH_QUEUE(m_engines, url);
        QFETCH(JobState, reached);
        QFETCH(bool, cancels);
        QFETCH(bool, requeues);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        JobRequest r = Sms("1", "x");
        if (reached == JobState::Expired)
            r.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        const qint64 id = queue->add(r).id;
        // Each state is reached through the call that leads there: expireDue, which returns how
        // many jobs it expired, cancel, or a claim followed by Drive. A queued job needs nothing
        // more.
        if (reached == JobState::Expired) {
            QCOMPARE(queue->expireDue(), 1);
        } else if (reached == JobState::Cancelled) {
            QVERIFY(queue->cancel(id));
        } else if (reached != JobState::Queued) {
            const std::optional<Claim> claim = queue->claim(Offer(QStringLiteral("w")));
            QVERIFY(claim);
            QVERIFY(Drive(*queue, *claim, reached));
        }
        QCOMPARE(queue->job(id)->state, reached);
        QCOMPARE(queue->cancel(id), cancels);
        if (cancels)
            QCOMPARE(queue->job(id)->state, JobState::Cancelled);
        // Runs after the cancel on the same job. In the queued row the job is Cancelled by now, so
        // the refusal here agrees with the last row of the table.
        QCOMPARE(queue->requeue(id), requeues);
        if (requeues) {
            const Job job = *queue->job(id);
            QCOMPARE(job.state, JobState::Queued);
            // The count starts again from 0, so the attempts used up before do not weigh on the
            // requeued job.
            QCOMPARE(job.attempts, 0);
        }
        // Unknown ids are answered with false, like a move that is not allowed.
        QVERIFY(!queue->cancel(id + 1000));
        QVERIFY(!queue->requeue(id + 1000));
    }

    // Each attempt is a row: its phases' times, its transcript lines, the
    // state it left the job in; ERROR with attempts left waits out its backoff.
    void attempts_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void attempts()
    {
        FRESH_QUEUE(m_engines, url);
        const auto queue = Queue::Open(url, QStringLiteral("a"));
        const qint64 id = queue->add(Sms("1", "x")).id;
        const std::optional<Claim> first = queue->claim(Offer(QStringLiteral("w")));
        QVERIFY(first);
        // The braces hold an error text, transcript lines and the time of the next attempt. The
        // move back to Queued below fills all three.
        QVERIFY(queue->move(*first, JobState::InDialogue, {{}, {QStringLiteral("TX AT+T SEND")}, {}}));
        // The true goes with the prompt line: promptAt is expected between dialogueAt and
        // endingAt, which is where this call stands.
        QVERIFY(queue->note(*first, {QStringLiteral("RX >")}, true));
        QVERIFY(queue->move(*first, JobState::Ending, {{}, {QStringLiteral("TX x")}, {}}));
        QVERIFY(queue->move(*first, JobState::Submitted));
        // An hour ahead, so the job cannot fall due while the test runs.
        const QDateTime retry = QDateTime::currentDateTimeUtc().addSecs(3600);
        QVERIFY(
            queue->move(*first, JobState::Queued,
                        {QStringLiteral("the modem answered ERROR"), {QStringLiteral("RX ERROR")}, retry}));
        const Job waiting = *queue->job(id);
        QCOMPARE(waiting.state, JobState::Queued);
        QCOMPARE(waiting.lastError, QStringLiteral("the modem answered ERROR"));
        // Leaves one millisecond for what may be lost when the time is stored and read back.
        QVERIFY(waiting.nextAttemptAt >= retry.addMSecs(-1));
        // Not due: no claim takes it before its time.
        QVERIFY(!queue->claim(Offer(QStringLiteral("w"))));

        const std::vector<Attempt> rows = queue->attempts(id);
        QCOMPARE(rows.size(), std::size_t(1));
        const Attempt& a = rows[0];
        QCOMPARE(a.number, 1);
        QCOMPARE(a.device, QStringLiteral("/dev/serial/by-id/usb-Vorn_A-if00"));
        QCOMPARE(a.owner, QStringLiteral("w"));
        for (const QDateTime& at :
             {a.claimedAt, a.dialogueAt, a.promptAt, a.endingAt, a.submittedAt, a.endedAt})
            QVERIFY(at.isValid());
        // Equal times are accepted, because calls this close together can fall into the same
        // millisecond.
        QVERIFY(a.claimedAt <= a.dialogueAt && a.dialogueAt <= a.promptAt && a.promptAt <= a.endingAt &&
                a.endingAt <= a.submittedAt && a.submittedAt <= a.endedAt);
        QCOMPARE(a.verdict, QStringLiteral("queued"));
        // Lines from four separate calls, in the order of the calls, end up in one transcript. The
        // comparison also expects an empty entry after the last line.
        QCOMPARE(a.transcript, (QStringList{QStringLiteral("TX AT+T SEND"), QStringLiteral("RX >"),
                                            QStringLiteral("TX x"), QStringLiteral("RX ERROR"), QString()}));
    }

    // Workers on threads of their own, each with its own connection, claim
    // the same queue at once: every job is taken exactly once.
    void concurrentClaims_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void concurrentClaims()
    {
        FRESH_QUEUE(m_engines, url);
        constexpr int kJobs = 200;
        constexpr int kWorkers = 6;
        {
            const auto queue = Queue::Open(url, QStringLiteral("a"));
            for (int i = 0; i < kJobs; ++i)
                queue->add(Sms("1", std::to_string(i)));
        }
        // Both vectors get their full size before a thread starts, and each worker writes only to
        // its own slot. That is why no lock is needed; growing them from the threads would be a
        // data race.
        std::vector<std::vector<qint64>> taken(kWorkers);
        std::vector<std::string> failures(kWorkers);
        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkers; ++w) {
            // w is copied because the loop changes it while the threads run; the other names are
            // taken by reference and outlive the threads, which are joined below.
            threads.emplace_back([&, w] {
                // An exception that leaves a thread's function ends the whole process, so its text
                // is kept and checked after the join.
                try {
                    const QString name = QStringLiteral("worker%1").arg(w);
                    const auto queue = Queue::Open(url, name);
                    // Each job goes to Ok before the next claim, so none returns to the queue and
                    // the loop ends once nothing is left to claim.
                    while (const std::optional<Claim> claim = queue->claim(Offer(name))) {
                        taken[std::size_t(w)].push_back(claim->jobId);
                        if (!Drive(*queue, *claim, JobState::Ok))
                            failures[std::size_t(w)] = "a move of a claim it held was refused";
                    }
                } catch (const QueueError& error) {
                    failures[std::size_t(w)] = error.what();
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::set<qint64> all;
        std::size_t count = 0;
        for (int w = 0; w < kWorkers; ++w) {
            QVERIFY2(failures[std::size_t(w)].empty(), failures[std::size_t(w)].c_str());
            count += taken[std::size_t(w)].size();
            all.insert(taken[std::size_t(w)].begin(), taken[std::size_t(w)].end());
        }
        // A job taken twice would raise this count above the size of the set; a job never taken
        // would leave the set short. Only both at 200 mean once each.
        QCOMPARE(count, std::size_t(kJobs));
        QCOMPARE(all.size(), std::size_t(kJobs));
        QCOMPARE(CountRows(url, QStringLiteral("SELECT COUNT(*) FROM jobs WHERE state = 'ok'")), kJobs);
        // One attempt per job. A second claim of the same job would have left a further row.
        QCOMPARE(CountRows(url, QStringLiteral("SELECT COUNT(*) FROM attempts")), kJobs);
    }

    // An idle worker wakes when work comes: from another host through the
    // database's notification (PostgreSQL), from this process at once.
    void wakeups_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void wakeups()
    {
        FRESH_QUEUE(m_engines, url);
        // Opened before the sender starts, so this connection exists when the job is added.
        const auto idle = Queue::Open(url, QStringLiteral("idle"));
        std::atomic<bool> added{false};
        std::thread sender([&] {
            const auto queue = Queue::Open(url, QStringLiteral("sender"));
            // Gives the main thread time to be inside its wait when the job arrives.
            QThread::msleep(100);
            queue->add(Sms("1", "x"));
            added = true;
        });
        // The 60 s are only a ceiling for a slow machine; a wait that runs out gives false and
        // fails the test.
        const bool woken = idle->waitForWork(std::chrono::seconds(60));
        // Joined before the checks, because a failing QVERIFY returns from the function and
        // destroying a thread that is still joinable ends the process.
        sender.join();
        QVERIFY(woken);
        QVERIFY(added);
        if (engine == QLatin1String("postgres")) {
            // Another host's add arrives as a notification alone (no wake of
            // this process comes after the wait began).
            const auto other = Queue::Open(url, QStringLiteral("other"));
            other->add(Sms("2", "y"));
            QVERIFY(idle->waitForWork(std::chrono::seconds(60)));
        }
        QVERIFY(idle->claim(Offer(QStringLiteral("w"))));
    }

    // An idle worker wakes when another process adds work (merocli queue
    // add): the add comes while it waits, or after its claim found nothing
    // but before its wait began. Either way the wait ends long before its
    // 30 s and the job is there to claim; the wake is taken, so the next
    // wait waits.
    void wakeFromAnotherProcess_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("beforeWait");
        for (const char* engine : {"sqlite", "postgres"}) {
            QTest::newRow((std::string(engine) + " during the wait").c_str())
                << QString::fromLatin1(engine) << false;
            QTest::newRow((std::string(engine) + " before the wait").c_str())
                << QString::fromLatin1(engine) << true;
        }
    }
    void wakeFromAnotherProcess()
    {
        FRESH_QUEUE(m_engines, url);
        QFETCH(bool, beforeWait);
        const auto idle = Queue::Open(url, QStringLiteral("idle"));
        // Puts the worker where a real one stands before it waits: it has asked and found nothing.
        QVERIFY(!idle->claim(Offer(QStringLiteral("w"))));
        QProcess merocli;
        // QStringLiteral takes only a string literal, so MEROCLI_PROGRAM must be defined as a
        // quoted path when the test is built.
        merocli.start(QStringLiteral(MEROCLI_PROGRAM),
                      {QStringLiteral("queue"), QStringLiteral("--database"), url, QStringLiteral("add"),
                       QStringLiteral("sms"), QStringLiteral("--to"), QStringLiteral("4917012345"),
                       QStringLiteral("--text"), QStringLiteral("from afar")});
        QVERIFY(merocli.waitForStarted());
        // In this row the program has ended before the wait begins. A wake that counted only while
        // somebody was waiting would be missed here.
        if (beforeWait)
            QVERIFY(merocli.waitForFinished(30000));
        QElapsedTimer waited;
        waited.start();
        const bool woken = idle->waitForWork(std::chrono::seconds(30));
        const qint64 ms = waited.elapsed();
        // waitForFinished also returns false for a process that has already ended, so its state is
        // asked first. The exit code means something only after that.
        QVERIFY(merocli.state() == QProcess::NotRunning || merocli.waitForFinished(30000));
        QVERIFY2(merocli.exitCode() == 0, merocli.readAllStandardError().constData());
        QVERIFY(woken);
        // The limit lies far below the 30 s of the wait, so a wait that ran its full time and
        // noticed the job only at the end fails here.
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
        const std::optional<Claim> claim = idle->claim(Offer(QStringLiteral("w")));
        QVERIFY(claim);
        QCOMPARE(claim->request.body, std::string("from afar"));
        // The one wake was used up by the first wait, so this one must last its 300 ms and return
        // false. If it kept returning at once, an idle worker would spin.
        QVERIFY(!idle->waitForWork(std::chrono::milliseconds(300)));
    }

    // A second connection of this process to the queue's file, then another
    // process that adds and ends: what this process writes afterwards is
    // still the queue's, seen by the next process. (A connection's open must
    // not take this process's locks on the file away, or the other process
    // takes itself for the last user and removes the write-ahead log.)
    void writesSurviveAnotherProcessAfterASecondConnection_data()
    {
        QueueEngines::addColumn(), QueueEngines::addRows();
    }
    void writesSurviveAnotherProcessAfterASecondConnection()
    {
        FRESH_QUEUE(m_engines, url);
        // This connection stays open to the end, while the second one opens and other processes
        // come and go.
        const auto first = Queue::Open(url, QStringLiteral("first"));
        first->add(Sms("1", "before"));
        const auto second = Queue::Open(url, QStringLiteral("second"));
        QCOMPARE(second->list(JobState::Queued, 10).size(), std::size_t(1));
        // Runs merocli on the same database and returns its output, or an empty string if it exits
        // with an error. The caller can therefore take an empty result as a failure.
        const auto merocli = [&](const QStringList& command) {
            QProcess process;
            process.start(QStringLiteral(MEROCLI_PROGRAM),
                          QStringList{QStringLiteral("queue"), QStringLiteral("--database"), url} + command);
            process.waitForFinished(30000);
            return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
        };
        QVERIFY(!merocli({QStringLiteral("add"), QStringLiteral("sms"), QStringLiteral("--to"),
                          QStringLiteral("4917012345"), QStringLiteral("--text"), QStringLiteral("between")})
                     .isEmpty());
        // The write that matters: it comes after the other process has ended, over the connection
        // that was open all along.
        const qint64 after = first->add(Sms("2", "after")).id;
        const QString listed = merocli({QStringLiteral("-j"), QStringLiteral("list")});
        // The pattern includes the closing quote, so id 1 is not mistaken for 10.
        QVERIFY2(listed.contains(QStringLiteral("\"id\":\"%1\"").arg(after)), qPrintable(listed));
        // A fresh connection must see "before", "between" and "after", hence 3.
        QCOMPARE(Queue::Open(url, QStringLiteral("third"))->list(JobState::Queued, 10).size(),
                 std::size_t(3));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("postgres");
        // A path without a scheme is taken as an SQLite file.
        QTest::newRow("plain path") << QStringLiteral("/var/lib/mero/queue.sqlite") << true << false;
        QTest::newRow("sqlite:") << QStringLiteral("sqlite:/tmp/q.sqlite") << true << false;
        QTest::newRow("postgresql url") << QStringLiteral("postgresql://mero@db/mero") << true << true;
        QTest::newRow("postgres url") << QStringLiteral("postgres://db/mero") << true << true;
        // Without the slashes, what follows the scheme is a list of key=value pairs and still
        // means PostgreSQL.
        QTest::newRow("key value") << QStringLiteral("postgresql:host=/run dbname=mero") << true << true;
        QTest::newRow("empty") << QString() << false << false;
        // A scheme with no path behind it is refused just like an empty address.
        QTest::newRow("empty sqlite") << QStringLiteral("sqlite:") << false << false;
        QTest::newRow("other scheme") << QStringLiteral("mysql://db/mero") << false << false;
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QFETCH(bool, postgres);
        QString error;
        const std::optional<QueueAddress> address = ParseQueueAddress(url, &error);
        QCOMPARE(bool(address), valid);
        // The error text is filled exactly when no address comes back, so a caller may rely on
        // either sign.
        QCOMPARE(error.isEmpty(), valid);
        // The engine is compared only for an address that was parsed; in the refused rows the
        // postgres column has no effect.
        if (address)
            QCOMPARE(address->engine == QueueAddress::Postgres, postgres);
    }
};

QTEST_GUILESS_MAIN(QueueTest)
#include "tst_queue.moc"
