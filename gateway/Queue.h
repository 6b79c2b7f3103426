#pragma once

// The gateway's queue: jobs, their claims and their attempts in a database,
// SQLite for one host (a file) or PostgreSQL for many (a connection string),
// both through Qt SQL behind this one interface. The database holds its own
// schema version; opening a queue creates or upgrades the schema.
//
// A Queue is one connection: it belongs to the thread that opened it (each
// worker opens its own). Errors of the database raise QueueError.

#include "Job.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mero::gateway {

class QueueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The schema version this build writes.
constexpr int kSchemaVersion = 2;

// Where the queue is: "postgresql://..." or "postgres://..." (a libpq URL)
// or "postgresql:KEY=VALUE ..." for PostgreSQL; "sqlite:PATH" or a plain
// path for SQLite.
struct QueueAddress
{
    enum Engine
    {
        Sqlite,
        Postgres,
    };
    Engine engine = Sqlite;
    QString path;    // SQLite: the file
    QString connect; // PostgreSQL: the connection as given
};
std::optional<QueueAddress> ParseQueueAddress(const QString& url, QString* error = nullptr);

// merod's default SQLite file: $XDG_STATE_HOME/mero/queue.sqlite (else
// ~/.local/state/mero/queue.sqlite) for a user; /var/lib/mero/queue.sqlite
// for the service (service: true).
QString DefaultQueuePath(bool service);
// The queue a program uses when none is named: the service's file when it is
// there and this user may write it, else the user's own.
QString DefaultQueueUrl();

// What a sender gets back from add: the job's id, and whether this call made
// it (false: its idempotency key named a job already there, whose id it is).
struct Added
{
    qint64 id = 0;
    bool created = false;
};

// What a worker offers to take: its name, the modem's by-id path and pool.
struct ClaimOffer
{
    QString owner;  // unique per worker and daemon run, e.g. "host:pid:device"
    QString device; // jobs pinned to this device go here only
    QString pool = QStringLiteral("default");
    std::chrono::seconds lease{30};
};

// What one phase of a job's attempt records beside its move.
struct PhaseNote
{
    QString detail;
    QStringList transcript; // lines to add to the attempt's transcript
    // Queued again: not before this time (backoff); none: at once.
    std::optional<QDateTime> retryAt;
};

// How many jobs the queue holds, by kind and state, and when the oldest
// job still waiting was added: what the figures of a monitor need, without
// reading the jobs themselves.
struct QueueCounts
{
    std::map<std::pair<JobKind, JobState>, qint64> jobs; // only the pairs that have jobs
    std::optional<QDateTime> oldestQueued;               // none when no job is queued

    // Jobs in state, of every kind.
    qint64 inState(JobState state) const;
};

struct RecoveryCounts
{
    int requeued = 0; // claimed / in_dialogue → queued
    int unknown = 0;  // ending / submitted → unknown
};

class Queue
{
public:
    // Opens (and creates or upgrades) the queue at the address. name is the
    // connection's name, unique per thread (QSqlDatabase's).
    static std::unique_ptr<Queue> Open(const QueueAddress& address, const QString& name);
    static std::unique_ptr<Queue> Open(const QString& url, const QString& name);

    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    virtual QueueAddress::Engine engine() const = 0;
    virtual int schemaVersion() = 0;

    // --- senders and operators ---
    virtual Added add(const JobRequest& request) = 0;
    // The jobs in one transaction, so one commit (one sync to disk) for all:
    // one Added for each request, in order. Each request's idempotency key is
    // looked at in turn, so a key that two of them share makes one job, the
    // first one's, for both. On an error nothing of the batch is committed.
    virtual std::vector<Added> addMany(const std::vector<JobRequest>& requests) = 0;
    virtual std::optional<Job> job(qint64 id) = 0;
    // Newest first; limit 0 for all.
    virtual std::vector<Job> list(std::optional<JobState> state, int limit = 0) = 0;
    // queued → cancelled. False when the job is not queued (or not there).
    virtual bool cancel(qint64 id) = 0;
    // unknown / error / expired → queued by hand, with its attempts counted
    // from zero again. False when the job is in none of them.
    virtual bool requeue(qint64 id) = 0;
    virtual std::vector<Attempt> attempts(qint64 jobId) = 0;
    // The jobs counted by kind and state in one pass over an index, and the
    // oldest queued job's time from another; no job is read.
    virtual QueueCounts counts() = 0;

    // --- workers ---
    // Takes the best queued job for the offer (pinned to its device, else of
    // its pool; highest priority, then oldest; due now): queued → claimed
    // with a new fence and a new attempt row. Jobs whose expiry has passed
    // are moved to expired on the way. None when nothing is due.
    virtual std::optional<Claim> claim(const ClaimOffer& offer) = 0;
    // A worker's move of its claimed job (Mover::Worker). Changes nothing
    // and returns false when the claim is no longer the job's latest or the
    // move is not allowed from the job's state. A move into queued or a
    // final state ends the claim and the attempt; queued with
    // note.retryAt waits until then.
    virtual bool move(const Claim& claim, JobState to, const PhaseNote& note = {}) = 0;
    // Adds lines to the claim's attempt transcript (no move); prompt: the
    // modem's first prompt has come (its time is kept once). False when
    // the claim is no longer the job's latest.
    virtual bool note(const Claim& claim, const QStringList& transcript, bool prompt = false) = 0;
    // Extends the lease of every claim the owner holds; returns how many.
    virtual int renewLeases(const QString& owner, std::chrono::seconds lease) = 0;
    // On a worker's start: the claims the owner (a previous run of the same
    // worker) still holds go the way StateAfterLostClaim says.
    virtual RecoveryCounts recoverOwner(const QString& owner) = 0;
    // The owners that hold claims now.
    virtual std::vector<QString> claimOwners() = 0;
    // Claims whose lease ran out (a dead host) go the same way, with a fence
    // that the dead claim's moves can no longer match.
    virtual RecoveryCounts takeOverExpired() = 0;
    // Queued jobs whose expiry has passed → expired; returns how many.
    virtual int expireDue() = 0;
    // Waits up to ms for new work from any process (PostgreSQL: a
    // notification; SQLite: the close of the wake file beside the database,
    // seen by inotify) or WakeWaiters() in this process. Runs the thread's
    // events meanwhile. Returns whether something woke it early. Work added
    // after this queue's last claim() or wait began is never missed: such a
    // wait returns at once (at worst once for work that claim already saw).
    // Where the watch can not be set, work of other processes waits for the
    // caller's next claim. line, when not -1, is a descriptor the caller
    // must look at when it becomes readable or hangs up (a modem's line):
    // the wait then ends early too, returning false unless work came.
    virtual bool waitForWork(std::chrono::milliseconds ms, int line = -1) = 0;
    // Wakes every waitForWork of this process (add() does it itself).
    static void WakeWaiters();

protected:
    Queue() = default;
};

} // namespace mero::gateway
