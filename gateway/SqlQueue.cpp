/*
 * Keeps the job queue in an SQL database, one named Qt connection for each SqlQueue, with the
 * statements that differ between engines taken from an SqlDialect. A job enters through add or
 * addMany, claim takes it and writes an attempt row, and move and note act only while the claim's
 * fence and owner still match. Changes that make work commit first and then wake waiters, through
 * event counters inside the process and a wake file or database notification between processes.
 * claim and waitForWork both arm these signals before they look, so work added between the two is
 * seen.
 */
#include "SqlQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace mero::gateway {

namespace {

// Wakes this process's waiting workers (WakeWaiters): each waiting queue's
// event counter, and a count for a queue that could not make one.
std::mutex g_wakeMutex;
std::vector<int> g_wakeFds;
std::atomic<quint64> g_wakes{0};

// How often a wait looks again when nothing can tell it of new work.
constexpr std::chrono::milliseconds kBlindSlice{50};

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A missing time is bound as a null of integer type rather than an untyped one, so the driver
// still knows the parameter's type.
QVariant Ms(const std::optional<QDateTime>& at)
{
    return at ? QVariant(at->toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

QDateTime Time(const QVariant& value)
{
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), QTimeZone::utc());
}

QVariant Text(const std::optional<std::string>& text)
{
    return text ? QVariant(QString::fromStdString(*text)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant NullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

// Puts the word into the SQL text itself, unbound and unescaped, so it may only be given words
// from StateWord, not text from outside.
QString Quoted(JobState state)
{
    return QLatin1Char('\'') + QString::fromLatin1(StateWord(state)) + QLatin1Char('\'');
}

// The states a worker may move a job from into to, as an SQL list.
QString FromList(JobState to, Mover by)
{
    // Follows AllowedMoves, so the queries change with the table of moves. The list is empty when
    // this mover may not bring a job into the state; move tests for that before it builds its IN
    // list.
    QStringList froms;
    for (const Move& move : AllowedMoves()) {
        if (move.to == to && move.by == by)
            froms << Quoted(move.from);
    }
    return froms.join(QLatin1Char(','));
}

// The claim's key: a job pinned to a device waits on that device alone.
QString QueueKey(const std::optional<std::string>& device, const std::string& pool)
{
    // The prefix keeps the two kinds of key apart: a pool named ttyS0 gives pool:ttyS0 and a
    // device of that name gives device:ttyS0. With a device set, the pool plays no part.
    return device ? QStringLiteral("device:") + QString::fromStdString(*device)
                  : QStringLiteral("pool:") + QString::fromStdString(pool);
}

QString FieldsText(const std::map<std::string, std::string>& fields)
{
    QJsonObject object;
    for (const auto& [name, value] : fields)
        object.insert(QString::fromStdString(name), QString::fromStdString(value));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::map<std::string, std::string> FieldsOf(const QString& text)
{
    std::map<std::string, std::string> fields;
    // Text that is not a JSON object gives an empty map, and a value that is not a string gives an
    // empty string; neither raises an error.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        fields[it.key().toStdString()] = it.value().toString().toStdString();
    return fields;
}

// The columns of a job's request, in the order RequestOf reads them.
const QString kRequestColumns = QStringLiteral("kind, fields, subject, body, idempotency_key, pool, device, "
                                               "priority, not_before, expires_at, max_attempts");
// Built from kRequestColumns, which must stay above it, as constants in one source file are set up
// in order of definition. JobOf reads by position, with id at 0, the eleven request columns at 1
// to 11 and state at 12, so a column added to the request shifts each later index.
const QString kJobColumns = QStringLiteral("id, ") + kRequestColumns +
                            QStringLiteral(", state, attempts, fence, owner, lease_until, created_at, "
                                           "updated_at, next_at, last_error");

// first is the position of kind in the row: 1 after a job's id, 3 after the claim statement's id,
// fence and attempt number. Nullable columns are tested before they are read, so that a null
// subject stays absent instead of turning into an empty one.
JobRequest RequestOf(const QSqlQuery& q, int first)
{
    JobRequest r;
    r.kind = KindFromWord(q.value(first).toString().toStdString()).value_or(JobKind::Sms);
    r.fields = FieldsOf(q.value(first + 1).toString());
    if (!q.value(first + 2).isNull())
        r.subject = q.value(first + 2).toString().toStdString();
    r.body = q.value(first + 3).toString().toStdString();
    if (!q.value(first + 4).isNull())
        r.idempotencyKey = q.value(first + 4).toString().toStdString();
    r.pool = q.value(first + 5).toString().toStdString();
    if (!q.value(first + 6).isNull())
        r.device = q.value(first + 6).toString().toStdString();
    r.priority = q.value(first + 7).toInt();
    if (!q.value(first + 8).isNull())
        r.notBefore = Time(q.value(first + 8));
    if (!q.value(first + 9).isNull())
        r.expiresAt = Time(q.value(first + 9));
    r.maxAttempts = q.value(first + 10).toInt();
    return r;
}

Job JobOf(const QSqlQuery& q)
{
    Job job;
    job.id = q.value(0).toLongLong();
    job.request = RequestOf(q, 1);
    job.state = StateFromWord(q.value(12).toString().toStdString()).value_or(JobState::Unknown);
    job.attempts = q.value(13).toInt();
    job.fence = q.value(14).toLongLong();
    job.owner = q.value(15).toString();
    job.leaseUntil = Time(q.value(16));
    job.createdAt = Time(q.value(17));
    job.updatedAt = Time(q.value(18));
    job.nextAttemptAt = Time(q.value(19));
    job.lastError = q.value(20).toString();
    return job;
}

// One connection, looked up by m_name in Qt's registry when it is needed, plus the signals that
// end its waits. Methods that change several rows or tables in steps go through Transaction;
// cancel, renewLeases and expireDue rely on a single statement being atomic.
class SqlQueue final : public Queue
{
public:
    // Only stores its arguments; the database is first touched in open. The dialect is kept by
    // reference and must outlive the queue.
    SqlQueue(const SqlDialect& dialect, const QString& name, const QString& wakeFile)
        : m_dialect(dialect), m_name(name), m_wakeFile(wakeFile)
    {
    }

    ~SqlQueue() override
    {
        // The descriptor leaves the shared list under the lock before it is closed, so a
        // WakeWaiters in another thread can not write to a number the system has since given to
        // something else.
        if (m_eventFd >= 0) {
            {
                const std::lock_guard<std::mutex> lock(g_wakeMutex);
                g_wakeFds.erase(std::remove(g_wakeFds.begin(), g_wakeFds.end(), m_eventFd), g_wakeFds.end());
            }
            ::close(m_eventFd);
        }
        if (m_watchFd >= 0)
            ::close(m_watchFd);
        {
            // The handle lives in its own block because removeDatabase must not run while a
            // QSqlDatabase copy of the connection still exists. The false argument keeps the
            // lookup from opening a closed connection.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    void open(const std::function<void(QSqlDatabase&)>& configure)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.driver, m_name);
        configure(db);
        if (!db.open())
            throw QueueError("can not open the queue's database: " + db.lastError().text().toStdString());
        for (const QString& statement : m_dialect.onConnect)
            run(statement);
        upgrade();
    }

    // Notifications come through the thread's events: a connection listens
    // from its first wait for work on, so that one that never waits (a
    // sender, a heartbeat) needs no event loop.
    void listen()
    {
        if (m_listening || m_dialect.channel.isEmpty())
            return;
        QSqlDriver* driver = db().driver();
        if (!driver->subscribeToNotification(m_dialect.channel))
            throw QueueError("can not listen for new jobs: " + driver->lastError().text().toStdString());
        // m_context is a member, so the connection ends with the queue and the lambda can not run
        // on a destroyed one. The flag keeps a notification that comes while no wait is running;
        // takeWakes collects it at the next look.
        QObject::connect(driver, &QSqlDriver::notification, &m_context,
                         [this](const QString&, QSqlDriver::NotificationSource, const QVariant&) {
                             m_notified = true;
                             if (m_loop)
                                 m_loop->quit();
                         });
        m_listening = true;
    }

    QueueAddress::Engine engine() const override { return m_dialect.engine; }

    int schemaVersion() override
    {
        QSqlQuery q = run(QStringLiteral("SELECT version FROM schema_version"));
        return q.next() ? q.value(0).toInt() : 0;
    }

    Added add(const JobRequest& r) override
    {
        const qint64 now = Now();
        // Made before the transaction so that its statements are freed
        // after a rollback, not inside a transaction that failed.
        Inserter inserter(*this);
        Transaction tx(*this);
        const Added added = inserter.insert(r, now);
        // PostgreSQL delivers a notification only on commit, so it can be sent inside the
        // transaction. The wake file and the process's counters act at once, so wakeOthers follows
        // the commit; a waiter woken earlier could look before the job is visible. A job found by
        // its key is no new work and wakes nobody.
        if (added.created)
            notifyOthers();
        tx.commit();
        if (added.created)
            wakeOthers();
        return added;
    }

    std::vector<Added> addMany(const std::vector<JobRequest>& requests) override
    {
        std::vector<Added> added;
        if (requests.empty())
            return added;
        added.reserve(requests.size());
        const qint64 now = Now();
        // Made before the transaction so that its statements are freed
        // after a rollback, not inside a transaction that failed.
        Inserter inserter(*this);
        Transaction tx(*this);
        bool created = false;
        // Row by row: a key that an earlier row of the same batch brought
        // finds that row's job, as one already committed would.
        for (const JobRequest& r : requests) {
            // Two requests with the key k1 give, for example, {7, true} and {7, false}. created is
            // kept across the rows, so one new job in the batch is enough for a single
            // notification and wake.
            added.push_back(inserter.insert(r, now));
            created = created || added.back().created;
        }
        if (created)
            notifyOthers();
        tx.commit();
        if (created)
            wakeOthers();
        return added;
    }

    std::optional<Job> job(qint64 id) override
    {
        QSqlQuery q =
            prepare(QStringLiteral("SELECT ") + kJobColumns + QStringLiteral(" FROM jobs WHERE id = ?"));
        q.addBindValue(id);
        exec(q);
        if (!q.next())
            return std::nullopt;
        return JobOf(q);
    }

    std::vector<Job> list(std::optional<JobState> state, int limit) override
    {
        QString sql = QStringLiteral("SELECT ") + kJobColumns + QStringLiteral(" FROM jobs");
        if (state)
            sql += QStringLiteral(" WHERE state = ?");
        sql += QStringLiteral(" ORDER BY id DESC");
        if (limit > 0)
            sql += QStringLiteral(" LIMIT ") + QString::number(limit);
        QSqlQuery q = prepare(sql);
        if (state)
            q.addBindValue(QString::fromLatin1(StateWord(*state)));
        exec(q);
        std::vector<Job> jobs;
        while (q.next())
            jobs.push_back(JobOf(q));
        return jobs;
    }

    bool cancel(qint64 id) override
    {
        // The state is tested in the UPDATE itself rather than read beforehand, so a job that was
        // claimed just before is left alone and the caller gets false.
        QSqlQuery q =
            prepare(QStringLiteral("UPDATE jobs SET state = 'cancelled', updated_at = ? WHERE id = ? AND "
                                   "state IN (") +
                    FromList(JobState::Cancelled, Mover::Operator) + QStringLiteral(")"));
        q.addBindValue(Now());
        q.addBindValue(id);
        exec(q);
        return q.numRowsAffected() == 1;
    }

    bool requeue(qint64 id) override
    {
        const qint64 now = Now();
        Transaction tx(*this);
        // attempts goes back to 0 so that the job has its full number of tries again, and next_at
        // becomes now, which drops an earlier backoff. The fence stays as it is.
        QSqlQuery q =
            prepare(QStringLiteral("UPDATE jobs SET state = 'queued', attempts = 0, updated_at = ?, "
                                   "next_at = ? WHERE id = ? AND state IN (") +
                    FromList(JobState::Queued, Mover::Operator) + QStringLiteral(")"));
        q.addBindValue(now);
        q.addBindValue(now);
        q.addBindValue(id);
        exec(q);
        const bool moved = q.numRowsAffected() == 1;
        if (moved)
            notifyOthers();
        tx.commit();
        if (moved)
            wakeOthers();
        return moved;
    }

    std::vector<Attempt> attempts(qint64 jobId) override
    {
        QSqlQuery q = prepare(QStringLiteral(
            "SELECT id, job_id, number, fence, owner, device, claimed_at, dialogue_at, prompt_at, ending_at, "
            "submitted_at, ended_at, verdict, detail, transcript FROM attempts WHERE job_id = ? ORDER BY "
            "number, id"));
        q.addBindValue(jobId);
        exec(q);
        std::vector<Attempt> all;
        while (q.next()) {
            Attempt a;
            a.id = q.value(0).toLongLong();
            a.jobId = q.value(1).toLongLong();
            a.number = q.value(2).toInt();
            a.fence = q.value(3).toLongLong();
            a.owner = q.value(4).toString();
            a.device = q.value(5).toString();
            a.claimedAt = Time(q.value(6));
            a.dialogueAt = Time(q.value(7));
            a.promptAt = Time(q.value(8));
            a.endingAt = Time(q.value(9));
            a.submittedAt = Time(q.value(10));
            a.endedAt = Time(q.value(11));
            a.verdict = q.value(12).toString();
            a.detail = q.value(13).toString();
            const QString transcript = q.value(14).toString();
            if (!transcript.isEmpty())
                a.transcript = transcript.split(QLatin1Char('\n'));
            all.push_back(std::move(a));
        }
        return all;
    }

    QueueCounts counts() override
    {
        QueueCounts counts;
        QSqlQuery q = run(m_dialect.countJobs);
        while (q.next()) {
            // The dialect's statement must give state, kind and number in this order. Rows whose
            // words this program does not know are left out of the counts rather than filed under
            // a wrong pair.
            const std::optional<JobState> state = StateFromWord(q.value(0).toString().toStdString());
            const std::optional<JobKind> kind = KindFromWord(q.value(1).toString().toStdString());
            if (state && kind)
                counts.jobs[{*kind, *state}] += q.value(2).toLongLong();
        }
        QSqlQuery oldest = run(m_dialect.oldestQueued);
        if (oldest.next() && !oldest.value(0).isNull())
            counts.oldestQueued = Time(oldest.value(0));
        return counts;
    }

    std::optional<Claim> claim(const ClaimOffer& offer) override
    {
        // Watching before the look: work added from now on wakes the wait
        // that follows a claim that found none.
        arm();
        expireDue();
        const std::optional<std::string> device =
            offer.device.isEmpty() ? std::nullopt : std::optional<std::string>(offer.device.toStdString());
        // A job pinned to this modem first, then one of its pool.
        std::vector<QString> keys;
        if (device)
            keys.push_back(QueueKey(device, {}));
        keys.push_back(QueueKey(std::nullopt, offer.pool.toStdString()));
        // Each key gets its own transaction, and the first that yields a job ends the search. For
        // device /dev/a and pool default the keys are device:/dev/a and then pool:default, so a
        // pinned job goes first even when a pool job has a higher priority.
        for (const QString& key : keys) {
            const qint64 now = Now();
            Transaction tx(*this);
            QSqlQuery q = prepare(m_dialect.claim);
            // The dialect's statement must take its values in this order: owner, end of the lease,
            // now, queue key and now again. It must return id, fence, attempt number and then the
            // columns RequestOf reads. A lease of 30 seconds ends at now + 30000.
            q.addBindValue(offer.owner);
            q.addBindValue(now + qint64(offer.lease.count()) * 1000);
            q.addBindValue(now);
            q.addBindValue(key);
            q.addBindValue(now);
            exec(q);
            // Leaving this pass destroys q and then tx, which rolls back the empty transaction
            // before the next key begins its own.
            if (!q.next())
                continue;
            Claim claim;
            claim.jobId = q.value(0).toLongLong();
            claim.fence = q.value(1).toLongLong();
            claim.attempt = q.value(2).toInt();
            claim.request = RequestOf(q, 3);
            claim.owner = offer.owner;
            // Ends the RETURNING statement; SQLite will not commit while a writing statement is
            // still in progress.
            q.finish();
            // The attempt's row is written in the same transaction as the claim, so neither is
            // stored without the other. COALESCE is there because a null QString is bound as an
            // SQL null.
            QSqlQuery a =
                prepare(QStringLiteral("INSERT INTO attempts (job_id, number, fence, owner, device, "
                                       "claimed_at) VALUES (?, ?, ?, ?, COALESCE(?, ''), ?) RETURNING id"));
            a.addBindValue(claim.jobId);
            a.addBindValue(claim.attempt);
            a.addBindValue(claim.fence);
            a.addBindValue(offer.owner);
            a.addBindValue(offer.device);
            a.addBindValue(now);
            exec(a);
            if (!a.next())
                throw QueueError("the attempt's row was not made");
            claim.attemptId = a.value(0).toLongLong();
            a.finish();
            tx.commit();
            return claim;
        }
        return std::nullopt;
    }

    bool move(const Claim& claim, JobState to, const PhaseNote& note) override
    {
        const QString froms = FromList(to, Mover::Worker);
        if (froms.isEmpty())
            return false;
        const qint64 now = Now();
        // A job that goes back to queued or reaches a final state gives up its owner and lease;
        // the states in between keep both.
        const bool releases = to == JobState::Queued || IsFinal(to);
        Transaction tx(*this);
        QString sql = QStringLiteral("UPDATE jobs SET state = ?, updated_at = ?");
        if (releases)
            sql += QStringLiteral(", owner = NULL, lease_until = NULL, last_error = ?");
        if (to == JobState::Queued)
            sql += QStringLiteral(", next_at = ?");
        // Some placeholders above are optional, so the values below are bound under the same
        // conditions and in the same order. id, fence and owner must all match: if a takeover
        // raised the fence from 4 to 5, the late worker's move with fence 4 changes no row and
        // returns false.
        sql += QStringLiteral(" WHERE id = ? AND fence = ? AND owner = ? AND state IN (") + froms +
               QStringLiteral(")");
        QSqlQuery q = prepare(sql);
        q.addBindValue(QString::fromLatin1(StateWord(to)));
        q.addBindValue(now);
        if (releases)
            q.addBindValue(note.detail.isEmpty() ? NullText() : QVariant(note.detail));
        // A retry time already past becomes now: with now at 1000, a retryAt of 400 gives 1000 and
        // one of 61000 stays 61000.
        if (to == JobState::Queued)
            q.addBindValue(note.retryAt ? std::max(now, note.retryAt->toMSecsSinceEpoch()) : now);
        q.addBindValue(claim.jobId);
        q.addBindValue(claim.fence);
        q.addBindValue(claim.owner);
        exec(q);
        // Returning here leaves the transaction uncommitted, so its destructor rolls it back and
        // the attempt stays untouched.
        if (q.numRowsAffected() != 1)
            return false;
        QString phase;
        switch (to) {
        case JobState::InDialogue:
            phase = QStringLiteral("dialogue_at");
            break;
        case JobState::Ending:
            phase = QStringLiteral("ending_at");
            break;
        case JobState::Submitted:
            phase = QStringLiteral("submitted_at");
            break;
        // Queued and the final states end the attempt; the three phases above have columns of
        // their own.
        default:
            phase = QStringLiteral("ended_at");
            break;
        }
        // The new lines are added to the text already stored. An empty list of lines gives a null
        // QString, and text || NULL is null and would wipe the transcript, hence COALESCE.
        QString attemptSql = QStringLiteral("UPDATE attempts SET ") + phase +
                             QStringLiteral(" = ?, transcript = transcript || COALESCE(?, '')");
        if (releases)
            attemptSql += QStringLiteral(", verdict = ?, detail = ?");
        attemptSql += QStringLiteral(" WHERE id = ? AND fence = ?");
        QSqlQuery a = prepare(attemptSql);
        a.addBindValue(now);
        a.addBindValue(TranscriptText(note.transcript));
        if (releases) {
            a.addBindValue(QString::fromLatin1(StateWord(to)));
            a.addBindValue(note.detail);
        }
        a.addBindValue(claim.attemptId);
        a.addBindValue(claim.fence);
        exec(a);
        if (to == JobState::Queued)
            notifyOthers();
        tx.commit();
        if (to == JobState::Queued)
            wakeOthers();
        return true;
    }

    bool note(const Claim& claim, const QStringList& transcript, bool prompt) override
    {
        Transaction tx(*this);
        // The job's row decides whether the claim still stands. The attempt's row alone would not
        // show it, since a takeover raises the job's fence and leaves the attempt's as it was.
        if (!holds(claim))
            return false;
        QSqlQuery a =
            prepare(QStringLiteral("UPDATE attempts SET transcript = transcript || COALESCE(?, '')") +
                    (prompt ? QStringLiteral(", prompt_at = COALESCE(prompt_at, ?)") : QString()) +
                    QStringLiteral(" WHERE id = ? AND fence = ?"));
        a.addBindValue(TranscriptText(transcript));
        if (prompt)
            a.addBindValue(Now());
        a.addBindValue(claim.attemptId);
        a.addBindValue(claim.fence);
        exec(a);
        tx.commit();
        return a.numRowsAffected() == 1;
    }

    int renewLeases(const QString& owner, std::chrono::seconds lease) override
    {
        // Gives the owner's claims one new end, counted from now and not from the old end. It has
        // to be called more often than the lease is long, or takeOverExpired may take the jobs.
        QSqlQuery q =
            prepare(QStringLiteral("UPDATE jobs SET lease_until = ? WHERE owner = ? AND state IN (") +
                    HeldStates() + QStringLiteral(")"));
        q.addBindValue(Now() + qint64(lease.count()) * 1000);
        q.addBindValue(owner);
        exec(q);
        return q.numRowsAffected();
    }

    RecoveryCounts recoverOwner(const QString& owner) override
    {
        // The lease is not looked at: whatever is still held under this name counts as left by an
        // earlier run. It therefore has to come before the worker's first claim, or it would take
        // that claim away too.
        return takeOver(QStringLiteral("owner = ?"), owner,
                        QStringLiteral("recovered on the worker's start"));
    }

    std::vector<QString> claimOwners() override
    {
        QSqlQuery q = run(QStringLiteral("SELECT DISTINCT owner FROM jobs WHERE owner IS NOT NULL"));
        std::vector<QString> owners;
        while (q.next())
            owners.push_back(q.value(0).toString());
        return owners;
    }

    RecoveryCounts takeOverExpired() override
    {
        return takeOver(QStringLiteral("owner IS NOT NULL AND lease_until < ?"), Now(),
                        QStringLiteral("taken over: the worker's lease ran out"));
    }

    int expireDue() override
    {
        const qint64 now = Now();
        // Only queued jobs expire; one that a worker has claimed is left to it. An expiry equal to
        // now has passed already, and a null one does not pass.
        QSqlQuery q =
            prepare(QStringLiteral("UPDATE jobs SET state = 'expired', updated_at = ?, last_error = "
                                   "'expired before it was sent' WHERE state = 'queued' AND "
                                   "expires_at IS NOT NULL AND expires_at <= ?"));
        q.addBindValue(now);
        q.addBindValue(now);
        exec(q);
        return q.numRowsAffected();
    }

    bool waitForWork(std::chrono::milliseconds ms, int line) override
    {
        arm();
        const auto deadline = std::chrono::steady_clock::now() + ms;
        for (;;) {
            // Whatever came since the last look (the claim before this wait
            // included) is taken, all of it, and wakes at once.
            if (takeWakes())
                return true;
            // Computed anew on each turn, because a turn can end without work: the watch also
            // fires for other files in the folder. With 10 seconds asked and such an event after
            // 4, the next turn waits 6.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Without a counter of this process's wakes the wait looks at
            // their count now and then; without a watch on the wake file,
            // work from other processes waits for the caller's next poll.
            const auto wait = m_eventFd < 0 ? std::min(left, kBlindSlice) : left;
            bool lineReady = false;
            if (!QCoreApplication::instance()) {
                // No event loop to run (a thread of a program without an
                // application object): the descriptors alone.
                lineReady = pollFds(wait, line);
            } else {
                QEventLoop loop;
                std::optional<QSocketNotifier> wakes;
                std::optional<QSocketNotifier> watch;
                std::optional<QSocketNotifier> lineWatch;
                if (m_eventFd >= 0) {
                    wakes.emplace(m_eventFd, QSocketNotifier::Read);
                    QObject::connect(&*wakes, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
                }
                if (m_watchFd >= 0) {
                    watch.emplace(m_watchFd, QSocketNotifier::Read);
                    QObject::connect(&*watch, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
                }
                if (line >= 0) {
                    lineWatch.emplace(line, QSocketNotifier::Read);
                    QObject::connect(&*lineWatch, &QSocketNotifier::activated, &loop, [&] {
                        lineReady = true;
                        loop.quit();
                    });
                }
                // Lets the notification handler end this loop. It is cleared right after exec,
                // since the loop is local and the pointer would dangle.
                m_loop = &loop;
                // The loop is also the timer's context, so a timer that has not fired when the
                // loop ends early dies with it.
                QTimer::singleShot(wait, &loop, &QEventLoop::quit);
                loop.exec();
                m_loop = nullptr;
            }
            if (lineReady)
                return takeWakes();
        }
    }

private:
    // A write transaction: rolled back unless committed.
    class Transaction
    {
    public:
        explicit Transaction(SqlQueue& queue) : m_queue(queue) { m_queue.run(m_queue.m_dialect.begin); }
        ~Transaction()
        {
            // Executed directly and its result ignored: run would throw, and a throw from a
            // destructor ends the program. A failed COMMIT comes here too, since m_done is set
            // only after it succeeds.
            if (!m_done) {
                QSqlQuery q(m_queue.db());
                q.exec(QStringLiteral("ROLLBACK"));
            }
        }
        void commit()
        {
            m_queue.run(QStringLiteral("COMMIT"));
            m_done = true;
        }

    private:
        SqlQueue& m_queue;
        bool m_done = false;
    };

    static QString HeldStates()
    {
        return Quoted(JobState::Claimed) + QLatin1Char(',') + Quoted(JobState::InDialogue) +
               QLatin1Char(',') + Quoted(JobState::Ending) + QLatin1Char(',') + Quoted(JobState::Submitted);
    }

    static QString TranscriptText(const QStringList& lines)
    {
        QString text;
        for (const QString& line : lines)
            text += line + QLatin1Char('\n');
        return text;
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // prepare, exec and run turn a driver's failure into QueueError, so callers need not test for
    // it; inside a Transaction the exception also brings the rollback.
    QSqlQuery prepare(const QString& sql)
    {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            throw QueueError("the queue's database refused a statement: " +
                             q.lastError().text().toStdString());
        return q;
    }

    void exec(QSqlQuery& q)
    {
        if (!q.exec())
            throw QueueError("the queue's database failed: " + q.lastError().text().toStdString());
    }

    QSqlQuery run(const QString& sql)
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            throw QueueError("the queue's database failed: " + q.lastError().text().toStdString());
        return q;
    }

    bool holds(const Claim& claim)
    {
        QSqlQuery q =
            prepare(QStringLiteral("SELECT 1 FROM jobs WHERE id = ? AND fence = ? AND owner = ? AND "
                                   "state IN (") +
                    HeldStates() + QStringLiteral(")"));
        q.addBindValue(claim.jobId);
        q.addBindValue(claim.fence);
        q.addBindValue(claim.owner);
        exec(q);
        return q.next();
    }

    // Jobs' rows inside the caller's transaction, through statements
    // prepared once for all of them; a job already there under a request's
    // idempotency key is found instead.
    class Inserter
    {
    public:
        // ON CONFLICT needs a unique index on idempotency_key. A null key conflicts with no other,
        // so two jobs without a key are both inserted.
        explicit Inserter(SqlQueue& queue)
            : m_queue(queue),
              m_insert(queue.prepare(QStringLiteral(
                  "INSERT INTO jobs (kind, fields, subject, body, idempotency_key, pool, device, "
                  "queue_key, priority, "
                  "not_before, expires_at, max_attempts, state, created_at, updated_at, next_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'queued', ?, ?, ?) "
                  "ON CONFLICT (idempotency_key) DO NOTHING RETURNING id")))
        {
        }

        Added insert(const JobRequest& r, qint64 now)
        {
            QSqlQuery& q = m_insert;
            q.bindValue(0, QString::fromLatin1(KindWord(r.kind)));
            q.bindValue(1, FieldsText(r.fields));
            q.bindValue(2, Text(r.subject));
            q.bindValue(3, QString::fromStdString(r.body));
            q.bindValue(4, Text(r.idempotencyKey));
            q.bindValue(5, QString::fromStdString(r.pool));
            q.bindValue(6, Text(r.device));
            // Derived from device and pool once, here, and stored with the job; claim builds its
            // keys with the same function, so both sides must change together.
            q.bindValue(7, QueueKey(r.device, r.pool));
            q.bindValue(8, r.priority);
            q.bindValue(9, Ms(r.notBefore));
            q.bindValue(10, Ms(r.expiresAt));
            // At least one attempt is kept: 0 or -2 is stored as 1.
            q.bindValue(11, std::max(1, r.maxAttempts));
            q.bindValue(12, now);
            q.bindValue(13, now);
            // next_at is when the job is first due; a not-before time in the past counts as now.
            q.bindValue(14, r.notBefore ? std::max(now, r.notBefore->toMSecsSinceEpoch()) : now);
            m_queue.exec(q);
            // A returned row means the insert happened. After a conflict DO NOTHING returns no
            // row, so the job that holds the key is looked up below.
            if (q.next()) {
                const Added added{q.value(0).toLongLong(), true};
                q.finish();
                return added;
            }
            q.finish();
            if (!m_byKey)
                m_byKey.emplace(
                    m_queue.prepare(QStringLiteral("SELECT id FROM jobs WHERE idempotency_key = ?")));
            QSqlQuery& first = *m_byKey;
            first.bindValue(0, Text(r.idempotencyKey));
            m_queue.exec(first);
            if (!first.next())
                throw QueueError("the job was neither added nor found by its key");
            const Added added{first.value(0).toLongLong(), false};
            first.finish();
            return added;
        }

    private:
        SqlQueue& m_queue;
        QSqlQuery m_insert;
        std::optional<QSqlQuery> m_byKey;
    };

    void notifyOthers()
    {
        if (!m_dialect.notify.isEmpty())
            run(m_dialect.notify);
    }

    // After a commit that made work: this process's waits, and those of
    // other processes on the same file through its wake file, which is
    // opened for writing and closed (the close is what they watch; nothing
    // is written). A file that cannot be opened (another user's) leaves
    // them to their poll. No link is followed; a pipe put there does not
    // hold the add up.
    void wakeOthers()
    {
        WakeWaiters();
        if (m_wakeFile.isEmpty())
            return;
        const QByteArray file = QFile::encodeName(m_wakeFile);
        const int fd = ::open(file.constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd >= 0)
            ::close(fd);
    }

    // Sets up, once, what tells this queue's waits of new work: a counter
    // that WakeWaiters counts up, the database's notifications, and a watch
    // on the folder of the wake file. What cannot be set up leaves the wait
    // to look again now and then, or to its caller's poll.
    void arm()
    {
        if (m_armed)
            return;
        m_armed = true;
        listen();
        m_seenWakes = g_wakes.load();
        m_eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_eventFd >= 0) {
            const std::lock_guard<std::mutex> lock(g_wakeMutex);
            g_wakeFds.push_back(m_eventFd);
        }
        if (m_wakeFile.isEmpty())
            return;
        const QFileInfo wake(m_wakeFile);
        // inotify reports names without their folder, so the bare file name is kept for the
        // comparison in takeWatchEvents.
        m_wakeName = QFile::encodeName(wake.fileName());
        m_watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watchFd < 0)
            return;
        // The folder, not the file: a wake file made or made again later
        // is seen as well.
        const QByteArray folder = QFile::encodeName(wake.absolutePath());
        if (::inotify_add_watch(m_watchFd, folder.constData(), IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
            ::close(m_watchFd);
            m_watchFd = -1;
        }
    }

    // Takes every wake that came since the last look; whether there was one.
    bool takeWakes()
    {
        // The sources are all emptied before the answer, with no early return; a signal left in
        // one would end the next wait for work already reported.
        bool woke = false;
        if (m_notified) {
            m_notified = false;
            woke = true;
        }
        if (m_eventFd >= 0) {
            std::uint64_t count = 0;
            // A read returns the counter and sets it to zero, so three wakes are taken by one
            // read; the next read then fails at once, as the descriptor does not block.
            while (::read(m_eventFd, &count, sizeof count) == ssize_t(sizeof count))
                woke = true;
        } else if (const quint64 wakes = g_wakes.load(); wakes != m_seenWakes) {
            m_seenWakes = wakes;
            woke = true;
        }
        if (m_watchFd >= 0 && takeWatchEvents())
            woke = true;
        return woke;
    }

    // Reads the watch's events: the wake file's close, or events lost to
    // an overflow, wake; a watch that ended (the folder went away) is
    // given up, for the poll.
    bool takeWatchEvents()
    {
        bool woke = false;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(m_watchFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            // len is the size of the padded name after the fixed part, so each event tells where
            // the next one begins.
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof(inotify_event);
                // The lost events may have included the wake file's, so an overflow counts as a
                // wake; at worst the caller looks once and finds nothing.
                if (event.mask & IN_Q_OVERFLOW)
                    woke = true;
                else if (event.mask & IN_IGNORED) {
                    // The kernel has already removed the watch. Waking makes the caller look once
                    // more, and the return is needed because both loops would go on with a closed
                    // descriptor; with m_watchFd at -1, later waits do without it.
                    woke = true;
                    ::close(m_watchFd);
                    m_watchFd = -1;
                    return woke;
                } else if (event.len > 0 && qstrcmp(name, m_wakeName.constData()) == 0)
                    woke = true;
                at += ssize_t(sizeof(inotify_event) + event.len);
            }
        }
        return woke;
    }

    // Waits on the descriptors alone, up to ms; whether line (when not -1)
    // became readable or hung up.
    bool pollFds(std::chrono::milliseconds ms, int line)
    {
        // line goes in last, so when it is given its entry is fds[count - 1], which the result
        // relies on. Whatever event bit is set counts, a hang-up or error included.
        pollfd fds[3];
        nfds_t count = 0;
        for (const int fd : {m_eventFd, m_watchFd, line})
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        const int timeout = int(std::min<qint64>(ms.count(), INT_MAX));
        const int ready = ::poll(fds, count, timeout);
        // When poll itself fails, a sleep of at most 50 ms keeps waitForWork from spinning. An
        // interrupted poll needs none, as the next turn simply waits for the time left.
        if (ready < 0 && errno != EINTR)
            ::usleep(useconds_t(std::min<qint64>(ms.count(), 50) * 1000));
        return ready > 0 && line >= 0 && fds[count - 1].revents != 0;
    }

    // Moves the jobs that match which (bound to value) the way a lost claim
    // goes, each with a new fence, and ends their attempts.
    RecoveryCounts takeOver(const QString& which, const QVariant& value, const QString& detail)
    {
        const qint64 now = Now();
        Transaction tx(*this);
        RecoveryCounts counts;
        // A job goes to queued or unknown, neither of which is among these four, so one moved in
        // an earlier pass is not found again by a later one.
        for (const JobState from :
             {JobState::Claimed, JobState::InDialogue, JobState::Ending, JobState::Submitted}) {
            const JobState to = StateAfterLostClaim(from);
            QSqlQuery q =
                prepare(QStringLiteral(
                            "UPDATE jobs SET state = ?, fence = fence + 1, owner = NULL, lease_until = NULL, "
                            "updated_at = ?, next_at = ?, last_error = ? WHERE state = ? AND ") +
                        which);
            q.addBindValue(QString::fromLatin1(StateWord(to)));
            q.addBindValue(now);
            q.addBindValue(now);
            q.addBindValue(to == JobState::Unknown
                               ? detail +
                                     QStringLiteral("; the end of the message may have gone out, so it is "
                                                    "not sent again by itself")
                               : detail);
            q.addBindValue(QString::fromLatin1(StateWord(from)));
            // Bound last because the caller's condition stands at the end of the statement; it
            // must hold exactly one placeholder.
            q.addBindValue(value);
            exec(q);
            (to == JobState::Queued ? counts.requeued : counts.unknown) += q.numRowsAffected();
        }
        // The jobs' fences were raised above, so an open attempt whose fence is below its job's
        // belongs to a lost claim. If that claim had fence 4, its job now has 5, and the attempt
        // gets the job's new state as its verdict.
        if (counts.requeued + counts.unknown > 0) {
            QSqlQuery a = prepare(QStringLiteral(
                "UPDATE attempts SET ended_at = ?, detail = ?, verdict = (SELECT state FROM jobs WHERE "
                "jobs.id = "
                "attempts.job_id) WHERE ended_at IS NULL AND fence < (SELECT fence FROM jobs WHERE jobs.id = "
                "attempts.job_id)"));
            a.addBindValue(now);
            a.addBindValue(detail);
            exec(a);
        }
        if (counts.requeued > 0)
            notifyOthers();
        tx.commit();
        if (counts.requeued > 0)
            wakeOthers();
        return counts;
    }

    void upgrade()
    {
        // The whole upgrade is one transaction, so a step that fails leaves version and tables as
        // they were. The dialect's lock, where it has one, comes before the version is read, so
        // that two programs opening the queue do not both run the same steps.
        Transaction tx(*this);
        if (!m_dialect.upgradeLock.isEmpty())
            run(m_dialect.upgradeLock);
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        int version = schemaVersion();
        // schemaVersion gives 0 both for a row that holds 0 and for no row. Only the second needs
        // the insert, without which the UPDATE below would have nothing to change.
        if (version == 0 && !run(QStringLiteral("SELECT 1 FROM schema_version")).next())
            run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        if (version > int(m_dialect.upgrades.size()))
            throw QueueError("the queue's database has schema version " + std::to_string(version) +
                             ", newer than this program's " + std::to_string(m_dialect.upgrades.size()));
        // upgrades[i] leads from version i to i + 1: with two steps, a database at version 1 runs
        // upgrades[1] alone and is then marked 2, and one at version 2 runs none.
        for (; version < int(m_dialect.upgrades.size()); ++version) {
            for (const QString& statement : m_dialect.upgrades[std::size_t(version)])
                run(statement);
            QSqlQuery q = prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
            q.addBindValue(version + 1);
            exec(q);
        }
        tx.commit();
    }

    const SqlDialect& m_dialect;
    QString m_name;
    QString m_wakeFile; // SQLite: beside the database; empty for none
    QByteArray m_wakeName;
    bool m_armed = false;
    int m_eventFd = -1; // counted up by WakeWaiters
    int m_watchFd = -1; // inotify, on the wake file's folder
    quint64 m_seenWakes = 0;
    QObject m_context;
    bool m_listening = false;
    bool m_notified = false;
    QEventLoop* m_loop = nullptr;
};

} // namespace

// Raises the shared count for queues without a descriptor and writes to each descriptor listed.
// Holding the mutex through the loop keeps a queue that is being destroyed from closing its
// descriptor midway. A caller's own queue is woken too once it is armed.
void Queue::WakeWaiters()
{
    const std::lock_guard<std::mutex> lock(g_wakeMutex);
    ++g_wakes;
    const std::uint64_t one = 1;
    for (const int fd : g_wakeFds) {
        // Full only after 2^64 - 2 wakes nobody took; a wake it refuses is
        // one already there.
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
}

// Built in two steps so that a failure is cleaned up: when open throws, the queue object is
// already complete, so its destructor runs and removes the named connection. An empty wakeFile
// leaves out the watch and the wake file.
std::unique_ptr<Queue> OpenSqlQueue(const SqlDialect& dialect,
                                    const std::function<void(QSqlDatabase&)>& configure, const QString& name,
                                    const QString& wakeFile)
{
    auto queue = std::make_unique<SqlQueue>(dialect, name, wakeFile);
    queue->open(configure);
    return queue;
}

// The states' check, from the one list of them.
QString StateCheck()
{
    // The words go through Quoted, as in the queries' IN lists, so the schema and the queries
    // spell the states alike.
    QStringList words;
    for (const JobState state : AllStates())
        words << Quoted(state);
    return QStringLiteral("CHECK (state IN (") + words.join(QLatin1Char(',')) + QStringLiteral("))");
}

} // namespace mero::gateway
