// "merocli queue" run as a process against real databases: jobs added with
// send's fields and rules, shown, listed, cancelled and put back, with the
// statuses and JSON of the other commands.

#include "ProgramRun.h"
#include "QueueFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace mero::gateway;

namespace {

// MEROCLI_PROGRAM has to be defined for the build as a string literal, because QStringLiteral
// works only on literals.
const QString kProgram = QStringLiteral(MEROCLI_PROGRAM);

// merocli with arguments, standard input given.
ProgramRun Merocli(const QStringList& arguments, const QByteArray& input = {})
{
    // A new process for each call, so calls share nothing but the database and files they are
    // pointed at.
    QProcess process;
    process.start(kProgram, arguments);
    process.write(input);
    // The channel closes once the buffered input is written. A command that reads its text up to
    // end of file would otherwise wait until the timeout.
    process.closeWriteChannel();
    ProgramRun run;
    // A program that fails to start ends up here as well as one that runs past 60 seconds. The
    // second wait lets the killed process finish before QProcess is destroyed, and the run goes
    // back with no output copied into it.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit. A crash becomes -1, which matches none
    // of the statuses 0 to 3 expected below.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Output that is not a JSON object gives an empty object, so a caller's comparison fails instead
// of the test crashing.
QJsonObject Json(const ProgramRun& run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// A missing "job", a missing name or a value that is not a string all come back as an empty
// string.
QString Field(const QJsonObject& report, const char* name)
{
    return report.value(QStringLiteral("job")).toObject().value(QLatin1String(name)).toString();
}

} // namespace

// Drives merocli from outside through Merocli() and then checks its effect twice: in the exit
// status and output, and through a Queue opened on the same database. Qt Test runs the slots in
// the order declared. A slot with a _data partner runs once per row, while m_engines and m_files
// live across all of them.
class QueueCliTest : public QObject
{
    Q_OBJECT

private:
    QueueEngines m_engines;
    // Shared by the slots, so each uses its own file names in it. The folder goes away with the
    // test object.
    QTemporaryDir m_files;

private Q_SLOTS:
    // An e-mail job with every kind of field: its secret read from its file,
    // its text from standard input, all kept with the job and shown back,
    // the secret masked.
    void addAndShow_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void addAndShow()
    {
        FRESH_QUEUE(m_engines, url);
        const QString secret = m_files.path() + QStringLiteral("/ppp");
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The check for "s3cret" further down holds only if the first line alone is taken and its
        // CR LF ending dropped.
        file.write("s3cret\r\nignored\n");
        // Closing flushes the file, so the separate process can read the whole of it.
        file.close();
        const QStringList add = {QStringLiteral("queue"),
                                 QStringLiteral("--database"),
                                 url,
                                 QStringLiteral("add"),
                                 QStringLiteral("email"),
                                 QStringLiteral("--to"),
                                 QStringLiteral("ops@example.org"),
                                 QStringLiteral("--ppp-password-file"),
                                 secret,
                                 QStringLiteral("--pop3-before-smtp"),
                                 QStringLiteral("--subject"),
                                 QStringLiteral("Zähler"),
                                 QStringLiteral("--key"),
                                 QStringLiteral("meter-7"),
                                 QStringLiteral("--pool"),
                                 QStringLiteral("north"),
                                 QStringLiteral("--priority"),
                                 QStringLiteral("4"),
                                 QStringLiteral("--expires"),
                                 QStringLiteral("+3600"),
                                 QStringLiteral("--attempts"),
                                 QStringLiteral("5")};
        // No --text among the arguments, so the text has to come from standard input.
        const ProgramRun added = Merocli(add, "line one\nline two\n");
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        // Without -j the output is the bare id. Anything that is not a number converts to 0 and
        // fails the next check.
        const qint64 id = added.out.trimmed().toLongLong();
        QVERIFY(id > 0);

        const auto queue = Queue::Open(url, QStringLiteral("check"));
        const Job job = *queue->job(id);
        QCOMPARE(job.request.kind, JobKind::EMail);
        QCOMPARE(job.request.fields.at("ppp-password"), std::string("s3cret"));
        QCOMPARE(job.request.fields.at("to"), std::string("ops@example.org"));
        // An option without a value: only its presence among the fields counts.
        QVERIFY(job.request.fields.count("pop3-before-smtp"));
        QCOMPARE(job.request.subject, std::optional<std::string>("Zähler"));
        QCOMPARE(job.request.body, std::string("line one\nline two\n"));
        QCOMPARE(job.request.pool, std::string("north"));
        QCOMPARE(job.request.priority, 4);
        QCOMPARE(job.request.maxAttempts, 5);
        // +3600 is an hour after the command ran. Asking for more than 3000 seconds from now
        // leaves 600 for a slow run.
        QVERIFY(job.request.expiresAt > QDateTime::currentDateTimeUtc().addSecs(3000));

        const ProgramRun shown =
            Merocli({QStringLiteral("-j"), QStringLiteral("queue"), QStringLiteral("--database"), url,
                     QStringLiteral("show"), QString::number(id)});
        QCOMPARE(shown.exitCode, 0);
        const QJsonObject report = Json(shown);
        QCOMPARE(report.value(QStringLiteral("command")).toString(), QStringLiteral("queue show"));
        QCOMPARE(Field(report, "state"), QStringLiteral("queued"));
        QCOMPARE(Field(report, "field ppp-password"), QStringLiteral("********"));
        QCOMPARE(Field(report, "subject"), QStringLiteral("Zähler"));
        QVERIFY(report.value(QStringLiteral("attempts")).toArray().isEmpty());
        const ProgramRun clear =
            Merocli({QStringLiteral("queue"), QStringLiteral("--database"), url, QStringLiteral("show"),
                     QString::number(id), QStringLiteral("--show-secrets")});
        QVERIFY(clear.out.contains(QLatin1String("field ppp-password: s3cret")));

        // The same key again: the first job's id, and no second job.
        const ProgramRun again = Merocli(add, "another text\n");
        QCOMPARE(again.exitCode, 0);
        // Only the first line is parsed, as toLongLong() would give 0 if more lines followed the
        // id.
        QCOMPARE(again.out.split(QLatin1Char('\n')).front().toLongLong(), id);
        // With nullopt no state is filtered out, so a second job would be counted whatever its
        // state. The text differed this time, so the key alone decides.
        QCOMPARE(queue->list(std::nullopt).size(), std::size_t(1));
    }

    // Refused before anything is stored, with send's own words where send
    // has them.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Each message is only a fragment to be found in the error output, which is why an
        // option's name is enough for some rows.
        auto row = [](const char* name, QStringList arguments, const char* message) {
            QTest::newRow(name) << arguments << QString::fromUtf8(message);
        };
        row("no command", {}, "needs a command");
        row("unknown command", {"purge"}, "has no command \"purge\"");
        row("no kind", {"add"}, "needs the kind");
        row("unknown kind", {"add", "all", "--text", "x"}, "has no kind \"all\"");
        row("field of another page", {"add", "express", "--smsc", "123", "--text", "x"},
            "option --smsc does not apply to \"queue add express\"");
        row("digits only", {"add", "sms", "--to", "12ab", "--text", "x"},
            "--to takes only the digits 0 to 9");
        row("no text for pop3", {"add", "pop3", "--text", "x"}, "option --text does not apply");
        row("quote in a field", {"add", "express", "--to", "a\"b", "--text", "x"}, "--to");
        // 161 characters, one more than the 160 allowed.
        row("sms too long", {"add", "sms", "--to", "1", "--text", QString(161, QLatin1Char('x'))},
            "at most 160");
        row("bad priority", {"add", "sms", "--to", "1", "--text", "x", "--priority", "high"}, "--priority");
        row("bad time", {"add", "sms", "--to", "1", "--text", "x", "--expires", "tomorrow"}, "--expires");
        // An empty key is an error, not the same as giving no key.
        row("empty key", {"add", "sms", "--to", "1", "--text", "x", "--key", ""}, "--key");
        row("bad state", {"list", "--state", "done"}, "is no state");
        row("no id", {"show"}, "needs one job id");
        row("bad id", {"cancel", "seven"}, "is no job id");
        row("option of another command", {"list", "--key", "x"}, "option --key does not apply");
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Every row uses this same file, so a job wrongly stored by one row also fails the rows
        // after it.
        const QString database = m_files.path() + QStringLiteral("/refusals.sqlite");
        const ProgramRun run =
            Merocli(QStringList{QStringLiteral("queue"), QStringLiteral("--database"), database} + arguments);
        // Status 2 stands for wrong usage, as against 1 for a job that refuses and 3 for a
        // database that does not open.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1String("usage: merocli")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // A refusal may come before or after the file is created, and both are accepted.
        // Queue::Open takes the path with a "sqlite:" prefix, the command line without it.
        if (QFile::exists(database)) {
            const auto queue = Queue::Open(QStringLiteral("sqlite:") + database, QStringLiteral("check"));
            QVERIFY(queue->list(std::nullopt).empty());
        }
    }

    // Cancel and requeue by hand, and what they refuse, with their statuses.
    void byHand_data() { QueueEngines::addColumn(), QueueEngines::addRows(); }
    void byHand()
    {
        FRESH_QUEUE(m_engines, url);
        // Puts -j and the database in front of every call, so each report can be read with Json().
        auto queueCommand = [&](const QStringList& rest) {
            return Merocli(QStringList{QStringLiteral("-j"), QStringLiteral("queue"),
                                       QStringLiteral("--database"), url} +
                           rest);
        };
        const ProgramRun added =
            queueCommand({QStringLiteral("add"), QStringLiteral("sms"), QStringLiteral("--to"),
                          QStringLiteral("1"), QStringLiteral("--text"), QStringLiteral("x")});
        QCOMPARE(added.exitCode, 0);
        // The id is a JSON string. Were it a number, toString() would return an empty string and
        // the next check would fail.
        const QString id = Json(added).value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        // The job is still queued, so there is nothing to put back.
        QCOMPARE(queueCommand({QStringLiteral("requeue"), id}).exitCode, 1);
        const ProgramRun cancelled = queueCommand({QStringLiteral("cancel"), id});
        QCOMPARE(cancelled.exitCode, 0);
        QCOMPARE(Field(Json(cancelled), "state"), QStringLiteral("cancelled"));
        const ProgramRun twice = queueCommand({QStringLiteral("cancel"), id});
        QCOMPARE(twice.exitCode, 1);
        QVERIFY2(twice.err.contains(QLatin1String("only a queued job can be cancelled")),
                 qPrintable(twice.err));
        // The fresh database holds a single job here, so 999 names none.
        QCOMPARE(queueCommand({QStringLiteral("show"), QStringLiteral("999")}).exitCode, 1);

        // An unknown job, put back by hand.
        const auto queue = Queue::Open(url, QStringLiteral("check"));
        // The first job is cancelled by now, which leaves this one as the only job the claim below
        // can take.
        const qint64 lost = queue->add(JobRequest{}).id;
        ClaimOffer offer;
        offer.owner = QStringLiteral("w");
        const std::optional<Claim> claim = queue->claim(offer);
        QVERIFY(claim);
        // The job is led to Unknown through the states in between, under the claim just taken, and
        // each move has to succeed.
        for (const JobState state : {JobState::InDialogue, JobState::Ending, JobState::Unknown})
            QVERIFY(queue->move(*claim, state));
        const ProgramRun listed =
            queueCommand({QStringLiteral("list"), QStringLiteral("--state"), QStringLiteral("unknown")});
        QCOMPARE(listed.exitCode, 0);
        const QJsonArray jobs = Json(listed).value(QStringLiteral("jobs")).toArray();
        // The cancelled job is in the same database, so a single entry shows that --state filters.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].toObject().value(QStringLiteral("id")).toString(), QString::number(lost));
        const ProgramRun requeued = queueCommand({QStringLiteral("requeue"), QString::number(lost)});
        QCOMPARE(requeued.exitCode, 0);
        QCOMPARE(Field(Json(requeued), "state"), QStringLiteral("queued"));
        // Read from the database as well, so the command's report is not the only evidence.
        QCOMPARE(queue->job(lost)->state, JobState::Queued);
    }

    // A database that cannot be reached: status 3, its reason said.
    void noDatabase()
    {
        // libpq takes a host that begins with a slash as the folder of a Unix socket. This folder
        // does not exist, so connecting fails at once, without network or server.
        const ProgramRun run = Merocli(
            {QStringLiteral("queue"), QStringLiteral("--database"),
             QStringLiteral("postgresql:host=") + m_files.path() + QStringLiteral("/nowhere dbname=mero"),
             QStringLiteral("list")});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(QLatin1String("can not open the queue's database")), qPrintable(run.err));
    }

    // Without --database: merod's file in the user's state folder.
    void defaultFile()
    {
        // Changes the environment of the test process itself, and any program started later would
        // inherit it. This is the last slot, so no other is affected.
        QVERIFY(qputenv("XDG_STATE_HOME", m_files.path().toLocal8Bit()));
        QCOMPARE(DefaultQueuePath(false), m_files.path() + QStringLiteral("/mero/queue.sqlite"));
        // With true the path is fixed and ignores the variable set above.
        QCOMPARE(DefaultQueuePath(true), QStringLiteral("/var/lib/mero/queue.sqlite"));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include after it is required because
// a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(QueueCliTest)
#include "tst_queue_cli.moc"
