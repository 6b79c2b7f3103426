#pragma once

// A real PostgreSQL server for a test program: initdb and pg_ctl from the
// installed server binaries make a cluster in a scratch folder of its own,
// listening on a Unix socket in that folder alone (no TCP port), with trust
// for its one user. The server never runs as the superuser: a test run as
// root starts it as the unprivileged user (AsNobody.h). The server is
// stopped and its folder removed when the fixture goes.

#include "AsNobody.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PgServer
{
public:
    PgServer() { m_trouble = start(); }
    ~PgServer()
    {
        if (m_started)
            run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("stop"), QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w")});
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; else why not (the test fails with it).
    const QString& trouble() const { return m_trouble; }

    // A connection to database name as the queue takes it.
    QString url(const QString& database = QStringLiteral("postgres")) const
    {
        return QStringLiteral("postgresql:host=%1 port=%2 user=mero dbname=%3")
            .arg(m_folder, QString::number(kPort), database);
    }

    // A new, empty database of its own; its url. Empty on failure (trouble() says why).
    QString freshDatabase()
    {
        const QString name = QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        const QString connection = QStringLiteral("pgserver-admin");
        bool made = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(m_folder);
            db.setPort(kPort);
            db.setUserName(QStringLiteral("mero"));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (db.open()) {
                QSqlQuery q(db);
                made = q.exec(QStringLiteral("CREATE DATABASE ") + name);
                if (!made)
                    m_trouble = q.lastError().text();
            } else {
                m_trouble = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return made ? url(name) : QString();
    }

    // Stops the server at once (its connections break), and starts it
    // again; each returns whether it did.
    bool stop() const
    {
        return run(m_bin + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("stop"), QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                    QStringLiteral("immediate"), QStringLiteral("-w")}) == 0;
    }
    bool restart() { return launch().isEmpty(); }

    // The server's folder (its socket is there).
    const QString& folder() const { return m_folder; }

private:
    static constexpr int kPort = 5432;

    QString dataDir() const { return m_folder + QStringLiteral("/data"); }

    // Runs program with arguments, as the unprivileged user when this
    // process is the superuser; returns its exit status, -1 when it did not run.
    int run(const QString& program, const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (::geteuid() == 0) {
            process.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(126);
            });
        }
        // The server reads no settings of the user's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_folder);
        process.start(program, arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static QString BinaryFolder()
    {
        const QString fixed = QStringLiteral("/usr/lib/postgresql/15/bin");
        if (QFile::exists(fixed + QStringLiteral("/initdb")))
            return fixed;
        QProcess config;
        config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        if (config.waitForFinished(10000) && config.exitCode() == 0)
            return QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        return {};
    }

    QString start()
    {
        m_bin = BinaryFolder();
        if (m_bin.isEmpty() || !QFile::exists(m_bin + QStringLiteral("/initdb")))
            return QStringLiteral("no PostgreSQL server binaries (initdb, pg_ctl) found");
        // A socket's path holds at most 107 bytes: a deep temporary folder
        // gives way to one in /tmp.
        QString base = QDir::tempPath();
        if (base.size() > 60)
            base = QStringLiteral("/tmp");
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/pg-XXXXXX"));
        if (!m_dir->isValid())
            return QStringLiteral("no scratch folder for the server");
        m_folder = m_dir->path();
        if (::geteuid() == 0) {
            if (::chown(m_folder.toLocal8Bit().constData(), kNobody, kNobody) != 0)
                return QStringLiteral("can not give the scratch folder to the unprivileged user");
            const NobodyRun reach = RunAsNobody(m_folder.toStdString(), [] { return std::string(); });
            if (!reach.trouble.empty())
                return QString::fromStdString(reach.trouble);
        }
        QString output;
        if (run(m_bin + QStringLiteral("/initdb"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("mero"),
                 QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                 QStringLiteral("--no-sync")},
                &output) != 0)
            return QStringLiteral("initdb failed: ") + output;
        const QString trouble = launch();
        if (!trouble.isEmpty())
            return trouble;
        m_started = true;
        watchForCrash();
        return {};
    }

    // Starts the cluster's server; empty when it runs, else why not.
    QString launch()
    {
        QString output;
        const QString options = QStringLiteral("-k %1 -c listen_addresses= -p %2 -F -c max_connections=200 "
                                               "-c shared_buffers=32MB")
                                    .arg(m_folder, QString::number(kPort));
        if (run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("start"), QStringLiteral("-D"), dataDir(), QStringLiteral("-w"),
                 QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"),
                 m_folder + QStringLiteral("/server.log"), QStringLiteral("-o"), options},
                &output) != 0) {
            QFile log(m_folder + QStringLiteral("/server.log"));
            const QString text =
                log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
            return QStringLiteral("the server did not start: ") + output + text;
        }
        return {};
    }

    // A test program that crashes leaves no server behind: a small child
    // waits for the end of a pipe that only this process holds open, then
    // stops the server.
    void watchForCrash()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const QByteArray command =
            (QStringLiteral("read x; exec '") + m_bin + QStringLiteral("/pg_ctl' stop -D '") + dataDir() +
             QStringLiteral("' -m immediate -w >/dev/null 2>&1"))
                .toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // Out of the test's process group, so that a stop of the test
            // (Ctrl-C) does not take the watcher with it before it has done.
            ::setsid();
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", command.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[0]);
        if (child < 0)
            ::close(fds[1]);
        else
            m_watch = fds[1];
    }

    QString m_bin;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_trouble;
    bool m_started = false;
    int m_watch = -1; // the write end of the crash watcher's pipe
};
