#pragma once

// What both engines share: one implementation of the queue over Qt SQL. The
// statements that differ between SQLite and PostgreSQL are each engine's
// own, given beside each other in SqliteQueue.cpp and PostgresQueue.cpp.

#include "Queue.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace mero::gateway {

struct SqlDialect
{
    QueueAddress::Engine engine;
    QString driver; // QSQLITE, QPSQL
    // Run once on every new connection (pragmas, settings).
    QStringList onConnect;
    // Opens a write transaction ("BEGIN IMMEDIATE" for SQLite's one writer).
    QString begin;
    // Taken first inside the upgrade's transaction, so that two daemons
    // starting together upgrade one after the other (empty for none).
    QString upgradeLock;
    // The schema's upgrade steps: step i brings version i to i + 1.
    std::vector<QStringList> upgrades;
    // The claim: one statement that takes the best queued job of one queue
    // key and returns it. Binds: owner, lease until, now (updated_at),
    // queue key, now (due).
    QString claim;
    // After a commit that made work: wakes other hosts (empty for none).
    QString notify;
    // The notification channel workers subscribe to (empty for none).
    QString channel;
};

// The CHECK that keeps a job's state among Job.h's.
QString StateCheck();

const SqlDialect& SqliteDialect();
const SqlDialect& PostgresDialect();

// Opens a connection named name with the dialect and brings its schema up to
// date; throws QueueError.
std::unique_ptr<Queue> OpenSqlQueue(const SqlDialect& dialect,
                                    const std::function<void(QSqlDatabase&)>& configure, const QString& name);

std::unique_ptr<Queue> OpenSqliteQueue(const QueueAddress& address, const QString& name);
std::unique_ptr<Queue> OpenPostgresQueue(const QueueAddress& address, const QString& name);

} // namespace mero::gateway
