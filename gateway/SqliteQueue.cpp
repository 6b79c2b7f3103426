// The queue in a SQLite file, for the workers of one host: write-ahead log,
// every commit synced (synchronous FULL), one writer at a time (BEGIN
// IMMEDIATE, waiting for the lock up to the busy timeout).

#include "SqlQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mero::gateway {

const SqlDialect& SqliteDialect()
{
    // Built on the first call; C++ makes that initialization run once even when several threads
    // arrive together.
    static const SqlDialect dialect = [] {
        SqlDialect d;
        d.engine = QueueAddress::Sqlite;
        d.driver = QStringLiteral("QSQLITE");
        // WAL mode is stored in the database file, but synchronous and foreign_keys belong to the
        // connection, so each new connection has to set them again. Without foreign_keys the
        // REFERENCES clause of attempts is not enforced.
        d.onConnect = {QStringLiteral("PRAGMA journal_mode = WAL"),
                       QStringLiteral("PRAGMA synchronous = FULL"),
                       QStringLiteral("PRAGMA foreign_keys = ON")};
        // The write lock is taken at the start. A plain BEGIN that reads first and writes later
        // can be refused as busy at the upgrade, without waiting out the timeout.
        d.begin = QStringLiteral("BEGIN IMMEDIATE");
        // The columns and the condition of jobs_claim must keep matching the claim statement
        // below: INDEXED BY makes SQLite reject the statement if that index can't be used. With
        // the time at 200, a queued job of priority 9 and next_at 300 is passed over for one of
        // priority 5 and next_at 100, whose fence and attempts each go up by one. The UNIQUE
        // idempotency_key still admits many jobs without a key, since SQLite treats NULLs as
        // distinct.
        d.upgrades = {
            {
                QStringLiteral("CREATE TABLE jobs ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "kind TEXT NOT NULL, fields TEXT NOT NULL, subject TEXT, body TEXT NOT NULL, "
                               "idempotency_key TEXT UNIQUE, pool TEXT NOT NULL, device TEXT, "
                               "queue_key TEXT NOT NULL, priority INTEGER NOT NULL, not_before INTEGER, "
                               "expires_at INTEGER, max_attempts INTEGER NOT NULL, "
                               "state TEXT NOT NULL ") +
                    StateCheck() +
                    QStringLiteral(", attempts INTEGER NOT NULL DEFAULT 0, fence INTEGER NOT NULL DEFAULT 0, "
                                   "owner TEXT, lease_until INTEGER, created_at INTEGER NOT NULL, "
                                   "updated_at INTEGER NOT NULL, next_at INTEGER NOT NULL, last_error TEXT)"),
                QStringLiteral("CREATE INDEX jobs_claim ON jobs (queue_key, priority DESC, next_at, id) "
                               "WHERE state = 'queued'"),
                QStringLiteral("CREATE INDEX jobs_expiry ON jobs (expires_at) "
                               "WHERE state = 'queued' AND expires_at IS NOT NULL"),
                QStringLiteral("CREATE INDEX jobs_owner ON jobs (owner) WHERE owner IS NOT NULL"),
                QStringLiteral("CREATE INDEX jobs_lease ON jobs (lease_until) WHERE owner IS NOT NULL"),
                QStringLiteral("CREATE INDEX jobs_state ON jobs (state, id)"),
                QStringLiteral("CREATE TABLE attempts ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "job_id INTEGER NOT NULL REFERENCES jobs (id), number INTEGER NOT NULL, "
                               "fence INTEGER NOT NULL, owner TEXT NOT NULL, device TEXT NOT NULL, "
                               "claimed_at INTEGER NOT NULL, dialogue_at INTEGER, prompt_at INTEGER, "
                               "ending_at INTEGER, submitted_at INTEGER, ended_at INTEGER, verdict TEXT, "
                               "detail TEXT, transcript TEXT NOT NULL DEFAULT '')"),
                QStringLiteral("CREATE INDEX attempts_job ON attempts (job_id, number)"),
                QStringLiteral("CREATE INDEX attempts_open ON attempts (job_id) WHERE ended_at IS NULL"),
            },
        };
        // The claim index serves the inner select: one queue key, in the
        // order of the index, the first one due.
        d.claim = QStringLiteral(
            "UPDATE jobs SET state = 'claimed', fence = fence + 1, owner = ?, lease_until = ?, "
            "attempts = attempts + 1, updated_at = ? "
            "WHERE id = (SELECT id FROM jobs INDEXED BY jobs_claim WHERE state = 'queued' AND queue_key = ? "
            "AND next_at <= ? ORDER BY priority DESC, next_at, id LIMIT 1) "
            "RETURNING id, fence, attempts, kind, fields, subject, body, idempotency_key, pool, device, "
            "priority, "
            "not_before, expires_at, max_attempts");
        return d;
    }();
    return dialect;
}

std::unique_ptr<Queue> OpenSqliteQueue(const QueueAddress& address, const QString& name)
{
    // The jobs hold their senders' secrets (passwords of the e-mail and POP3
    // pages): a folder made here is the user's alone, and so is a new file
    // (SQLite gives its journal files the file's own permissions).
    const QString folder = QFileInfo(address.path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // Missing parent folders are made too, and a folder that has appeared since the check
        // counts as success.
        if (!QDir().mkpath(folder))
            throw QueueError("can not make the queue's folder " + folder.toStdString());
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray file = QFile::encodeName(address.path);
    // Mode 0600 counts only when the file is created; an existing file keeps its mode and
    // contents. An empty new file is a valid empty database to SQLite.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // ELOOP is what O_NOFOLLOW gives when the path itself is a symbolic link: no file is made
    // here, and the path goes on to SQLite as it stands.
    if (fd < 0 && errno != ELOOP)
        throw QueueError("can not open the queue's file " + address.path.toStdString() + ": " +
                         std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return OpenSqlQueue(
        SqliteDialect(),
        [&](QSqlDatabase& db) {
            db.setDatabaseName(address.path);
            // In milliseconds: a connection waits up to ten seconds for a lock before its
            // statement fails as busy. Qt reads the options when the connection opens, so they
            // must be set before that.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        },
        name);
}

} // namespace mero::gateway
