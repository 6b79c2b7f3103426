// SIGTERM, SIGINT and SIGHUP sent to a running console (the window with the
// program's signal handling, in a process of its own) against the simulated
// modem: it ends as "Exit" does, with its link settings saved and its port
// closed, so that no lock file is left behind. Also when the signal comes
// while an operation waits in a message box, or while it waits for the modem.

#include "ConsoleProcess.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <string>

using namespace std::chrono_literals;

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
    QVERIFY(process.start(QStringLiteral(MERO_SIGNAL_CHILD), {process.lockFolder}));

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
    QVERIFY(process.start(QStringLiteral(MERO_SIGNAL_CHILD), {process.lockFolder}));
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
