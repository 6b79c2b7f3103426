#pragma once

// The queue's engines for a test: each test row names one ("sqlite" or
// "postgres") and gets a new, empty database of it, a SQLite file in a
// scratch folder or a database of its own on the test program's PostgreSQL
// server (PgServer.h).

#include "PgServer.h"
#include "Queue.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class QueueEngines
{
public:
    // Adds the engine column and a row for each engine to a _data() table;
    // the rows' names carry suffix after the engine's.
    static void addColumn() { QTest::addColumn<QString>("engine"); }
    static void addRows(const char* suffix = "")
    {
        for (const char* engine : {"sqlite", "postgres"})
            QTest::newRow((std::string(engine) + (*suffix ? " " : "") + suffix).c_str())
                << QString::fromLatin1(engine);
    }

    // A new, empty database of engine; its url. Fails the test when the
    // PostgreSQL server is not there.
    QString fresh(const QString& engine)
    {
        if (engine == QLatin1String("sqlite")) {
            m_files.push_back(std::make_unique<QTemporaryDir>());
            return QStringLiteral("sqlite:") + m_files.back()->path() + QStringLiteral("/queue.sqlite");
        }
        if (!m_server)
            m_server = std::make_unique<PgServer>();
        if (!m_server->trouble().isEmpty())
            return {};
        return m_server->freshDatabase();
    }

    QString trouble() const { return m_server ? m_server->trouble() : QString(); }
    // The PostgreSQL server, once a row has asked for it.
    PgServer* server() const { return m_server.get(); }

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_files;
    std::unique_ptr<PgServer> m_server;
};

// Opens a new, empty database of the row's engine as url; fails the test
// when it cannot.
#define FRESH_QUEUE(engines, url)                                                                            \
    QFETCH(QString, engine);                                                                                 \
    const QString url = (engines).fresh(engine);                                                             \
    QVERIFY2(!url.isEmpty(), qPrintable(QStringLiteral("no database: ") + (engines).trouble()))
