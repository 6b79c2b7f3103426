// SIGTERM, SIGINT and SIGHUP sent to a running console (the window with the
// program's signal handling, in a process of its own) against the simulated
// modem: it ends as "Exit" does, with its link settings saved and its port
// closed, so that no lock file is left behind. Also when the signal comes
// while an operation waits in a message box, or while it waits for the modem.

#include "SimModem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <string>

using namespace std::chrono_literals;

namespace {

// The lock file of a terminal device in folder, as the console names it.
QString LockFileOf(const QString& folder, const std::string& slavePath)
{
    QString name = QString::fromStdString(slavePath).mid(5); // after "/dev/"
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folder + QStringLiteral("/LCK..") + name;
}

bool ReceivedLine(const mero::sim::SimModem& modem, const std::string& line)
{
    for (const mero::sim::Received& r : modem.received()) {
        if (!r.control && r.bytes == line)
            return true;
    }
    return false;
}

// A console in a process of its own, with COM1 bound to a simulated modem and
// nothing else stored yet, started once the modem is set up.
struct ConsoleProcess
{
    QTemporaryDir dir;
    QString lockFolder = dir.filePath(QStringLiteral("lock"));
    mero::sim::SimModem modem{dir.filePath(QStringLiteral("ttyCOM1")).toStdString()};
    QString settingsFile = dir.filePath(QStringLiteral("config")) + QStringLiteral("/Vorn/VornExtAt.conf");
    QString lock = LockFileOf(lockFolder, modem.slavePath());
    QProcess console;

    ConsoleProcess()
    {
        QDir().mkpath(lockFolder);
        QDir().mkpath(QFileInfo(settingsFile).path());
        QSettings seed(settingsFile, QSettings::IniFormat);
        seed.setValue(QStringLiteral("Ports/COM1"), QString::fromStdString(modem.devicePath()));
    }
    ~ConsoleProcess()
    {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished();
        }
    }
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    bool start()
    {
        modem.start();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        console.setProcessEnvironment(environment);
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        console.start(QStringLiteral(MERO_SIGNAL_CHILD), {lockFolder});
        return console.waitForStarted();
    }
    bool signal(int number) const { return ::kill(static_cast<pid_t>(console.processId()), number) == 0; }
};

} // namespace

class TestSignalExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsAsExitDoes_data();
    void endsAsExitDoes();
    void signalEndsTheWaitAtOnce();
};

void TestSignalExit::endsAsExitDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inMessageBox");
    QTest::newRow("SIGTERM (a logout)") << int(SIGTERM) << false;
    QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT) << false;
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM while the no-response box is open") << int(SIGTERM) << true;
}

void TestSignalExit::endsAsExitDoes()
{
    QFETCH(int, signal);
    QFETCH(bool, inMessageBox);
    ConsoleProcess process;
    QVERIFY(process.dir.isValid());
    if (inMessageBox)
        process.modem.setFault(mero::sim::Fault::Silent);
    QVERIFY(process.start());

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(process.lock), 10000);
    if (inMessageBox) {
        // "AT" goes unanswered; two seconds later the probe waits in its box.
        QTRY_VERIFY_WITH_TIMEOUT(ReceivedLine(process.modem, "AT"), 10000);
        QTest::qWait(2500);
    } else {
        QVERIFY(process.modem.waitForReceived(13, 20s)); // the probe has loaded the parameters
    }

    QVERIFY(process.signal(signal));
    QVERIFY(process.console.waitForFinished(30000));
    QCOMPARE(process.console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.console.exitCode(), 0);
    QVERIFY2(!QFile::exists(process.lock), qPrintable(process.lock));
    // Saved as "Exit" saves: both values and every port binding.
    QSettings saved(process.settingsFile, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("Baudrate")).toInt(), 6);
    QCOMPARE(saved.value(QStringLiteral("Ports/COM2")).toString(), QStringLiteral("/dev/ttyS1"));
}

// A modem that answers "AT" and then nothing keeps the probe waiting for some
// 46 seconds; a signal during that wait ends it at once, and the program ends
// as "Exit" does.
void TestSignalExit::signalEndsTheWaitAtOnce()
{
    ConsoleProcess process;
    QVERIFY(process.dir.isValid());
    process.modem.setReceivedHandler([&modem = process.modem](const mero::sim::Received& item) {
        if (item.bytes == "AT+VORN=2")
            modem.setFault(mero::sim::Fault::Silent);
    });
    QVERIFY(process.start());
    QTRY_VERIFY_WITH_TIMEOUT(ReceivedLine(process.modem, "AT+VORN=2"), 20000);
    QTest::qWait(300); // well inside that query's wait of 5000 ms

    QVERIFY(process.signal(SIGTERM));
    QVERIFY(process.console.waitForFinished(1000));
    QCOMPARE(process.console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.console.exitCode(), 0);
    QVERIFY2(!QFile::exists(process.lock), qPrintable(process.lock));
    QSettings saved(process.settingsFile, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("Baudrate")).toInt(), 6);
    // The series ended with the query under way: nothing was sent after it.
    QCOMPARE(process.modem.received().back().bytes, std::string("AT+VORN=2"));
}

QTEST_GUILESS_MAIN(TestSignalExit)
#include "tst_signalexit.moc"
