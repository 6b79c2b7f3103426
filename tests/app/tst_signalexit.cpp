// SIGTERM, SIGINT and SIGHUP sent to a running console (the window with the
// program's signal handling, in a process of its own) against the simulated
// modem: it ends as "Exit" does, with its link settings saved and its port
// closed, so that no lock file is left behind. Also when the signal comes
// while an operation waits in a message box.

#include "SimModem.h"

#include <QDir>
#include <QFile>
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

} // namespace

class TestSignalExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsAsExitDoes_data();
    void endsAsExitDoes();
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
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lockFolder = dir.filePath(QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(lockFolder));
    mero::sim::SimModem modem(dir.filePath(QStringLiteral("ttyCOM1")).toStdString());
    if (inMessageBox)
        modem.setFault(mero::sim::Fault::Silent);
    modem.start();

    // COM1 bound to the modem; nothing else stored yet.
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString settingsFile = config + QStringLiteral("/Vorn/VornExtAt.conf");
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Vorn")));
    {
        QSettings seed(settingsFile, QSettings::IniFormat);
        seed.setValue(QStringLiteral("Ports/COM1"), QString::fromStdString(modem.devicePath()));
    }

    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(MERO_SIGNAL_CHILD), {lockFolder});
    QVERIFY(console.waitForStarted());
    auto stop = qScopeGuard([&] {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished();
        }
    });

    const QString lock = LockFileOf(lockFolder, modem.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 10000);
    if (inMessageBox) {
        // "AT" goes unanswered; two seconds later the probe waits in its box.
        QTRY_VERIFY_WITH_TIMEOUT(ReceivedLine(modem, "AT"), 10000);
        QTest::qWait(2500);
    } else {
        QVERIFY(modem.waitForReceived(13, 20s)); // the probe has loaded the parameters
    }

    QCOMPARE(::kill(static_cast<pid_t>(console.processId()), signal), 0);
    QVERIFY(console.waitForFinished(30000));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
    QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    // Saved as "Exit" saves: both values and every port binding.
    QSettings saved(settingsFile, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("Baudrate")).toInt(), 6);
    QCOMPARE(saved.value(QStringLiteral("Ports/COM2")).toString(), QStringLiteral("/dev/ttyS1"));
}

QTEST_GUILESS_MAIN(TestSignalExit)
#include "tst_signalexit.moc"
