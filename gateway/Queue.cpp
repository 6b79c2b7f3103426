/*
 * Decides which database a queue's address means and opens it. ParseQueueAddress sorts the text
 * into PostgreSQL or SQLite by its prefix alone, without touching a file or server; Open turns a
 * refusal into QueueError and hands the address to the engine's own opener. The default functions
 * give plain paths, which parse as SQLite.
 */
#include "Queue.h"

#include "SqlQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mero::gateway {

std::optional<QueueAddress> ParseQueueAddress(const QString& url, QString* error)
{
    auto refuse = [&](const QString& why) -> std::optional<QueueAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QueueAddress address;
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        address.engine = QueueAddress::Postgres;
        address.connect = url;
        return address;
    }
    if (url.startsWith(QLatin1String("postgresql:"))) {
        address.engine = QueueAddress::Postgres;
        // The prefix is cut off here, so postgresql:host=db dbname=mero leaves host=db
        // dbname=mero; the URL forms above keep theirs, as libpq expects it.
        address.connect = url.mid(int(qstrlen("postgresql:")));
        if (address.connect.trimmed().isEmpty())
            return refuse(QStringLiteral("the database \"%1\" names no PostgreSQL connection").arg(url));
        return address;
    }
    QString path = url;
    if (path.startsWith(QLatin1String("sqlite:")))
        path = path.mid(int(qstrlen("sqlite:")));
    if (path.isEmpty())
        return refuse(QStringLiteral("the database \"%1\" names no file").arg(url));
    if (path.contains(QLatin1String("://")))
        return refuse(
            QStringLiteral("the database \"%1\" is neither postgresql://... nor a SQLite file").arg(url));
    address.engine = QueueAddress::Sqlite;
    address.path = path;
    return address;
}

QString DefaultQueuePath(bool service)
{
    if (service)
        return QStringLiteral("/var/lib/mero/queue.sqlite");
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored as if unset, so the queue's place does not depend on
    // the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/mero/queue.sqlite");
}

QString DefaultQueueUrl()
{
    const QFileInfo service(DefaultQueuePath(true));
    return service.exists() && service.isWritable() ? service.filePath() : DefaultQueuePath(false);
}

std::unique_ptr<Queue> Queue::Open(const QString& url, const QString& name)
{
    QString error;
    const std::optional<QueueAddress> address = ParseQueueAddress(url, &error);
    if (!address)
        throw QueueError(error.toStdString());
    return Open(*address, name);
}

std::unique_ptr<Queue> Queue::Open(const QueueAddress& address, const QString& name)
{
    return address.engine == QueueAddress::Postgres ? OpenPostgresQueue(address, name)
                                                    : OpenSqliteQueue(address, name);
}

} // namespace mero::gateway
