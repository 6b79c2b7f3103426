// The simulated modem's program, run as a user runs it from a terminal: --help
// and --version answer on standard output and exit 0, a wrong option is
// named and refused with the usage on standard error and exit 2 before
// anything is made, and good options start the modem until a signal ends it.

#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

ProgramRun RunSimModem(const QStringList& arguments)
{
    return RunProgram(QStringLiteral(VORN_SIMMODEM), arguments);
}

const QString kUsageStart = QStringLiteral("usage: vorn-simmodem --link PATH ");

} // namespace

class SimModemProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpNamesEveryOption_data();
    void helpNamesEveryOption();
    void versionIsTheProjects();
    void refusesWrongOptions_data();
    void refusesWrongOptions();
    void runsUntilSignalled_data();
    void runsUntilSignalled();
};

void SimModemProgramTest::helpNamesEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--help"};
    QTest::newRow("after good options") << QStringList{"--verbose", "--fault", "split", "--help"};
    // Answered as it stands: what follows is not judged.
    QTest::newRow("before a wrong option") << QStringList{"--help", "--bogus"};
}

void SimModemProgramTest::helpNamesEveryOption()
{
    QFETCH(QStringList, arguments);
    const ProgramRun run = RunSimModem(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.startsWith(kUsageStart), qPrintable(run.out));
    for (const char* option :
         {"--link PATH", "--fault FAULT", "--verdict V", "--verbose", "--help", "--version"})
        QVERIFY2(run.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(option))), option);
    for (const char* word :
         {"silent", "error", "delay:MS", "split", "nolineends", "stopreading", "ok", "never", "late:MS"})
        QVERIFY2(run.out.contains(QLatin1String(word)), word);
}

void SimModemProgramTest::versionIsTheProjects()
{
    const ProgramRun run = RunSimModem({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("vorn-simmodem " MERO_PRODUCT_VERSION "\n"));
}

void SimModemProgramTest::refusesWrongOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint"); // the first line, before the usage
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus'";
    QTest::newRow("unknown option before --help")
        << QStringList{"--bogus", "--help"} << "unknown option '--bogus'";
    QTest::newRow("no arguments") << QStringList{} << "--link PATH is required";
    QTest::newRow("no link") << QStringList{"--verbose"} << "--link PATH is required";
    QTest::newRow("link without its path") << QStringList{"--link"} << "option '--link' needs a value";
    QTest::newRow("unknown fault") << QStringList{"--fault", "loud", "--link", "LINK"}
                                   << "unknown fault 'loud'";
    QTest::newRow("delay without a number")
        << QStringList{"--fault", "delay:", "--link", "LINK"} << "unknown fault 'delay:'";
    QTest::newRow("negative delay") << QStringList{"--fault", "delay:-5", "--link", "LINK"}
                                    << "unknown fault 'delay:-5'";
    QTest::newRow("unknown verdict") << QStringList{"--verdict", "maybe", "--link", "LINK"}
                                     << "unknown verdict 'maybe'";
    QTest::newRow("late verdict with a unit")
        << QStringList{"--verdict", "late:5ms", "--link", "LINK"} << "unknown verdict 'late:5ms'";
    QTest::newRow("stray argument") << QStringList{"--link", "LINK", "extra"}
                                    << "unexpected argument 'extra'";
}

// Refused, naming what is wrong, before the terminal or the link is made.
void SimModemProgramTest::refusesWrongOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("ttyVORN"));
    arguments.replaceInStrings(QStringLiteral("LINK"), link);
    const ProgramRun run = RunSimModem(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    const QString first = QStringLiteral("vorn-simmodem: ") + complaint + QLatin1Char('\n');
    QVERIFY2(run.err.startsWith(first + kUsageStart), qPrintable(run.err));
    QVERIFY(!QFileInfo(link).isSymLink());
}

void SimModemProgramTest::runsUntilSignalled_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP (its terminal closed)") << int(SIGHUP);
}

// Every option with a value that it takes; each of the signals ends it with
// 0 and the link goes with it.
void SimModemProgramTest::runsUntilSignalled()
{
    QFETCH(int, signal);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("ttyVORN"));
    QProcess process;
    process.start(QStringLiteral(VORN_SIMMODEM),
                  {"--link", link, "--fault", "delay:5", "--verdict", "late:10", "--verbose"});
    QVERIFY(process.waitForStarted(60000));
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    QVERIFY2(out.startsWith("vorn-simmodem: ready on " + QFile::encodeName(link) + " -> /dev/pts/"),
             out.constData());
    QVERIFY(QFileInfo(link).isSymLink());
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(SimModemProgramTest)
#include "tst_simmodem_program.moc"
