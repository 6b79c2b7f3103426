// The console program's command line, run as a user runs it from a terminal:
// --help and --version answer without a display and without a window, and
// fail aloud when their answer cannot be written; what neither the program
// nor the window toolkit takes is refused before any window opens. A signal
// while the start-up box waits for the user ends the program in order.

#include "ProgramRun.h"
#include "VersionInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs the program; display says whether a (virtual) display is offered. Without
// one, the toolkit cannot start: the X11 platform without an X server aborts.
ProgramRun RunMero(const QStringList& arguments, bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    return RunProgram(QStringLiteral(MERO_PROGRAM), arguments, environment);
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionIsTheRecordsAndTheProjects();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void refusesWhatItDoesNotTake_data();
    void refusesWhatItDoesNotTake();
    void answerToAFullDiskFails_data();
    void answerToAFullDiskFails();
    void signalWhileTheStartUpBoxWaits();
};

// One version: the project's, bound into the program's record, printed by
// --version.
void CommandLineTest::versionIsTheRecordsAndTheProjects()
{
    const auto recorded = mero::VersionString(MERO_PROGRAM, "ProductVersion");
    QVERIFY(recorded.has_value());
    QCOMPARE(QString::fromStdString(*recorded), QStringLiteral(MERO_PRODUCT_VERSION));
    const ProgramRun run = RunMero({QStringLiteral("--version")}, false);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("mero %1\n").arg(QString::fromStdString(*recorded)));
}

void CommandLineTest::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QString version = QStringLiteral("mero " MERO_PRODUCT_VERSION);
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
    // The toolkit's own options may stand beside ours, with one dash or two,
    // and their values are theirs even when they look like options.
    QTest::newRow("toolkit option first") << QStringList{"-platform", "offscreen", "--version"} << version;
    QTest::newRow("toolkit options of every form")
        << QStringList{"--style", "fusion",   "-reverse", "-stylesheet=none.qss",
                       "-nograb", "-display", ":9",       "--version"}
        << version;
    QTest::newRow("a toolkit value that looks like our option")
        << QStringList{"-qwindowtitle", "--bogus", "--version"} << version;
    QTest::newRow("--help") << QStringList{"--help"}
                            << QStringLiteral("Usage: %1 [options]").arg(MERO_PROGRAM);
    QTest::newRow("-h before a stray word")
        << QStringList{"-h", "stray"} << QStringLiteral("Usage: %1 [options]").arg(MERO_PROGRAM);
    // The toolkit's own parser says what is its: it takes these at the end
    // even without their values.
    QTest::newRow("toolkit options without their values")
        << QStringList{"--version", "-qwindowtitle"} << version;
    QTest::newRow("toolkit option without its value, of another kind")
        << QStringList{"--version", "-platformtheme"} << version;
    // An option that only another window system's toolkit may take does not
    // keep the answer back.
    QTest::newRow("--help beside an option of no one here")
        << QStringList{"--help", "--bogus"} << QStringLiteral("Usage: %1 [options]").arg(MERO_PROGRAM);
}

void CommandLineTest::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    const ProgramRun run = RunMero(arguments, false);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), firstLine);
    QCOMPARE(run.err, QString());
    if (arguments.contains(QStringLiteral("-h"))) {
        QVERIFY(run.out.contains(QStringLiteral("--version")));
        QVERIFY(run.out.contains(QStringLiteral("--transcript <file>")));
        QVERIFY(run.out.contains(QStringLiteral("VornExtAt.conf")));
    }
}

// A stray word, or an option of the program without its value, is refused
// before the toolkit starts, so without a display too (where the toolkit would
// abort). An option that no one here takes may be one of the window system in
// use: it is refused once the toolkit has started and left it.
void CommandLineTest::refusesWhatItDoesNotTake_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown long option")
        << QStringList{"--bogus"} << true << QStringLiteral("mero: Unknown option 'bogus'.");
    QTest::newRow("unknown single-dash word")
        << QStringList{"-port", "COM2"} << true << QStringLiteral("mero: Unknown option 'port'.");
    QTest::newRow("help-all is not offered")
        << QStringList{"--help-all"} << true << QStringLiteral("mero: Unknown option 'help-all'.");
    QTest::newRow("a device path") << QStringList{"/dev/ttyUSB0"} << false
                                   << QStringLiteral("mero: unexpected argument '/dev/ttyUSB0'");
    QTest::newRow("after a toolkit option") << QStringList{"-style", "fusion", "extra"} << false
                                            << QStringLiteral("mero: unexpected argument 'extra'");
    QTest::newRow("after a toolkit value that looks like an option")
        << QStringList{"--qwindowtitle", "--bogus-title", "--bogus"} << true
        << QStringLiteral("mero: Unknown option 'bogus'.");
    QTest::newRow("--transcript without its file")
        << QStringList{"--transcript"} << false
        << QStringLiteral("mero: Missing value after '--transcript'.");
    QTest::newRow("a toolkit option that needs its value")
        << QStringList{"-style"} << true << QStringLiteral("mero: Unknown option 'style'.");
    // The X11 option is the toolkit's, but the offscreen platform leaves it.
    QTest::newRow("another window system's option")
        << QStringList{"-display", ":9"} << true << QStringLiteral("mero: Unknown option 'display'.");
}

void CommandLineTest::refusesWhatItDoesNotTake()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QString, message);

    const ProgramRun run = RunMero(arguments, display);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(message), qPrintable(run.err));
    QVERIFY(lines.contains(QStringLiteral("Try 'mero --help' for more information.")));
}

void CommandLineTest::answerToAFullDiskFails_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << QStringLiteral("--help");
    QTest::newRow("--version") << QStringLiteral("--version");
}

// Standard output on a full disk: the answer is lost, and the program says so.
void CommandLineTest::answerToAFullDiskFails()
{
    QFETCH(QString, option);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(MERO_PROGRAM), {option});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(
        QString::fromLocal8Bit(process.readAllStandardError()),
        QStringLiteral("mero: the answer cannot be written to standard output: No space left on device\n"));
}

// The settings file cannot be read: the box that says so opens as the main
// window is made, and waits for the user. A signal meanwhile ends the
// program in order (exit code 0), not by the signal's default action.
void CommandLineTest::signalWhileTheStartUpBoxWaits()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/Vorn/VornExtAt.conf"))); // a folder: unreadable
    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    console.setProcessEnvironment(environment);
    console.start(QStringLiteral(MERO_PROGRAM), {});
    QVERIFY(console.waitForStarted());
    // SIGTERM is caught before the box opens; the box then waits.
    const QString status = QStringLiteral("/proc/%1/status").arg(console.processId());
    const auto caught = [&status] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(caught(), 10000);
    QTest::qWait(500);
    QCOMPARE(console.state(), QProcess::Running);
    QVERIFY(::kill(static_cast<pid_t>(console.processId()), SIGTERM) == 0);
    QVERIFY(console.waitForFinished(10000));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
