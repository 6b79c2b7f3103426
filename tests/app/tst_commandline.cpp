// The console program's command line, run as a user runs it from a terminal:
// --help and --version answer without a display and without a window; what
// the program does not take is refused before any window opens, without a
// display too.

#include "ProgramRun.h"
#include "VersionInfo.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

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

// What the program does not take is refused before the toolkit starts, so
// without a display too (where the toolkit would abort); what the toolkit of
// the platform in use leaves is refused once it has started.
void CommandLineTest::refusesWhatItDoesNotTake_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown long option")
        << QStringList{"--bogus"} << false << QStringLiteral("mero: Unknown option 'bogus'.");
    QTest::newRow("unknown single-dash word")
        << QStringList{"-port", "COM2"} << false << QStringLiteral("mero: Unknown option 'port'.");
    QTest::newRow("help-all is not offered")
        << QStringList{"--help-all"} << false << QStringLiteral("mero: Unknown option 'help-all'.");
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--bogus"} << false << QStringLiteral("mero: Unknown option 'bogus'.");
    QTest::newRow("a device path") << QStringList{"/dev/ttyUSB0"} << false
                                   << QStringLiteral("mero: unexpected argument '/dev/ttyUSB0'");
    QTest::newRow("after a toolkit option") << QStringList{"-style", "fusion", "extra"} << false
                                            << QStringLiteral("mero: unexpected argument 'extra'");
    QTest::newRow("after a toolkit value that looks like an option")
        << QStringList{"--qwindowtitle", "--bogus-title", "--bogus"} << false
        << QStringLiteral("mero: Unknown option 'bogus'.");
    QTest::newRow("--transcript without its file")
        << QStringList{"--transcript"} << false
        << QStringLiteral("mero: Missing value after '--transcript'.");
    QTest::newRow("a toolkit option without its value")
        << QStringList{"-style"} << false << QStringLiteral("mero: Unknown option 'style'.");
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

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
