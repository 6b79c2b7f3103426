// The window and its port when things go wrong, against the simulated modem:
// a modem that comes back after its device vanished and is brought into its
// extended command set again, another program's terminal at the lost port's
// path, the menu entries while the port is not open, and the boxes that name
// the device that was tried or could not be opened.

#include "ConsoleFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>

#include <unistd.h>

using mero::sim::Fault;
using mero::sim::Received;

namespace {

QStringList Wire(const mero::sim::SimModem& modem)
{
    QStringList lines;
    for (const Received& item : modem.received())
        lines << QString::fromLatin1(item.bytes.data(), static_cast<qsizetype>(item.bytes.size()));
    return lines;
}

// Loads from the modem, then takes its device away: the link is down and waits.
bool LoseTheModem(ConsoleRig& rig)
{
    if (!rig.waitForLoad())
        return false;
    rig.modem.reset();
    QElapsedTimer clock;
    clock.start();
    while (!rig.form->link().linkLost() && clock.elapsed() < 5000)
        QTest::qWait(20);
    return rig.form->link().linkLost() && rig.closer.messages().size() == 1;
}

} // namespace

class TestConsoleLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void reconnectReinitialises_data();
    void reconnectReinitialises();
    void anotherProgramAtThePortsPath();
    void menuEntriesOffAfterAFailedSetup();
    void noResponseNamesTheDevice();
    void longDevicePathKeepsTheReasonInView();
};

void TestConsoleLink::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestConsoleLink::init()
{
    ClearLinkSettings();
}

void TestConsoleLink::reconnectReinitialises_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("note");
    const QStringList opening{"\x1b", "\x1a", "AT", "AT+VORN=2", "AT+T ECHO=\"ON\""};
    QTest::newRow("modem power-cycled")
        << int(Fault::None) << opening << "COM1 is open again; the modem was re-initialised.";
    QTest::newRow("modem still starting") << int(Fault::Silent) << QStringList{"\x1b", "\x1a", "AT"}
                                          << "COM1 is open again, but the modem did not answer \"AT\"";
    QTest::newRow("modem refusing the extended set")
        << int(Fault::OnlyError) << opening
        << "COM1 is open again, but the modem answered ERROR to \"AT+VORN=2\"";
}

void TestConsoleLink::reconnectReinitialises()
{
    QFETCH(int, fault);
    QFETCH(QStringList, wire);
    QFETCH(QString, note);
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(LoseTheModem(rig));

    rig.addModem().setFault(static_cast<Fault>(fault));
    rig.modem->start();
    QTRY_VERIFY_WITH_TIMEOUT(form.Lb_LinkState->text().startsWith(note), 10000);
    QVERIFY2(form.link().isPortOpen(), qPrintable(form.Lb_LinkState->text()));
    QCOMPARE(Wire(*rig.modem), wire);
    QCOMPARE(rig.closer.messages().size(), std::size_t(1)); // the failure alone, nothing about the return
    if (fault != int(Fault::None))
        return;
    // Back in its extended set, the modem takes the console's commands.
    rig.modem->clearReceived();
    QTest::mouseClick(form.GetTime_BitBtn, Qt::LeftButton);
    QVERIFY(rig.modem->waitForReceived(1, std::chrono::milliseconds(3000)));
    QTRY_VERIFY_WITH_TIMEOUT(ViewLines(form.Response_Memo).contains(QStringLiteral("OK")), 3000);
    QVERIFY2(!ViewLines(form.Response_Memo).contains(QStringLiteral("ERROR")),
             qPrintable(ViewLines(form.Response_Memo).join('|')));
}

void TestConsoleLink::anotherProgramAtThePortsPath()
{
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    const std::string path = rig.modem->devicePath();
    QVERIFY(LoseTheModem(rig));
    form.ALL_MName_Edit->setText(QStringLiteral("edited"));

    // Another program makes its own terminal at the modem's path.
    QProcess other;
    other.start(QStringLiteral(MERO_SIMMODEM_PROGRAM),
                {QStringLiteral("--link"), QString::fromStdString(path)});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(access(path.c_str(), F_OK) == 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(form.Lb_LinkState->text().contains(QStringLiteral("another device")), 5000);
    QTest::qWait(1200); // more than two tries of the watch
    QVERIFY(!form.link().isPortOpen());
    QVERIFY2(
        form.Lb_LinkState->text().startsWith(QStringLiteral("COM1 is down: ") + QString::fromStdString(path)),
        qPrintable(form.Lb_LinkState->text()));
    QVERIFY(form.Lb_LinkState->text().contains(QStringLiteral("vorn-simmodem")));
    // Only the way back is offered: the rest stays as while the link is down.
    QVERIFY(form.Reset1->isEnabled());
    QVERIFY(!form.StoreAll->isEnabled() && !form.Command1->isEnabled());
    QCOMPARE(DisabledOf(form.commandControls()), Names(form.commandControls()));
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("edited"));
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));

    // The user chooses it: the probe opens it and loads from that modem.
    form.Reset1->trigger();
    QVERIFY(form.link().isPortOpen());
    QVERIFY(!form.Lb_LinkState->isVisible());
    QCOMPARE(form.ALL_MName_Edit->text(), QStringLiteral("VORN-SIM"));
    QVERIFY(form.StoreAll->isEnabled() && form.Command1->isEnabled());
    QCOMPARE(rig.closer.messages().size(), std::size_t(1));
    form.link().ClosePort();
    other.terminate();
    QVERIFY(other.waitForFinished(5000));
}

void TestConsoleLink::menuEntriesOffAfterAFailedSetup()
{
    ConsoleRig rig;
    rig.addModem();
    TForm1& form = rig.open();
    QVERIFY(rig.waitForLoad());
    const QStringList log = ViewLines(form.Response_Memo);

    // "RS232 Setup ..." binds COM1 to a device that is not there: both
    // openings say so, and nothing that talks to the modem stays offered.
    rig.closer.onSettings = [&](TSerialFrm& dialog) {
        form.link().settings().devices[0] = rig.path("gone/ttyCOM1");
        dialog.CancelButton()->click();
    };
    form.Setup1->trigger();

    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(2));
    for (const SeenBox& box : messages)
        QCOMPARE(box.text, QStringLiteral("can not open COM1"));
    QCOMPARE(form.link().linkState(), mero::lsOffline);
    QVERIFY(!form.Reset1->isEnabled() && !form.StoreAll->isEnabled() && !form.Command1->isEnabled());
    QCOMPARE(DisabledOf(form.commandControls()), Names(form.commandControls()));
    QVERIFY(form.Setup1->isEnabled() && form.LoadParametersFrom1->isEnabled());
    QCOMPARE(ViewLines(form.Response_Memo), log);
}

void TestConsoleLink::noResponseNamesTheDevice()
{
    ConsoleRig rig;
    rig.addModem().setFault(Fault::Silent);
    TForm1& form = rig.open();
    QTRY_VERIFY_WITH_TIMEOUT(rig.closer.count(QStringLiteral("settings")) == 1, 10000);
    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].text, QStringLiteral("No response from modem on Com1"));
    // The device on a line of its own (folded only where the screen ends).
    QStringList detail = messages[0].detail.split(QLatin1Char('\n'));
    QCOMPARE(detail.takeFirst(), QStringLiteral("The console tried this device at 9600 bit/s:"));
    QCOMPARE(detail.join(QString()), QString::fromStdString(rig.modem->devicePath()));
    QVERIFY(form.link().isPortOpen());
}

void TestConsoleLink::longDevicePathKeepsTheReasonInView()
{
    ConsoleRig rig;
    QString device = rig.dir.path();
    for (int i = 0; i < 12; ++i)
        device += QStringLiteral("/a-folder-with-a-rather-long-name-%1").arg(i);
    device += QStringLiteral("/ttyUSB0");
    QRect box;
    QRect screen;
    QString detail;
    int widestLine = 0;
    int paragraphWidth = 0;
    rig.closer.leaveOpen = [&](QWidget* modal) {
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box = message->frameGeometry();
            screen = message->screen()->availableGeometry();
            auto* paragraph = message->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            detail = paragraph->text();
            paragraphWidth = paragraph->width();
            for (const QString& line : detail.split(QLatin1Char('\n')))
                widestLine = std::max(widestLine, paragraph->fontMetrics().horizontalAdvance(line));
        }
        return false;
    };
    TForm1& form = rig.open(device.toStdString());
    QVERIFY(rig.waitForLoad());
    (void)form;

    const auto messages = rig.closer.messages();
    QCOMPARE(messages.size(), std::size_t(1));
    QCOMPARE(messages[0].text, QStringLiteral("can not open COM1"));
    // The box stays on the screen and every line of it shows whole.
    QVERIFY2(screen.contains(box),
             qPrintable(
                 QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    QVERIFY2(widestLine <= paragraphWidth,
             qPrintable(QStringLiteral("%1 > %2").arg(widestLine).arg(paragraphWidth)));
    // Folded, not cut: the path once, whole, and the system's reason on its own line.
    QString unfolded = detail;
    unfolded.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    QCOMPARE(unfolded.count(QString(device).remove(' ')), 1);
    QVERIFY2(detail.endsWith(QStringLiteral("\nNo such file or directory")), qPrintable(detail));
}

QTEST_MAIN(TestConsoleLink)
#include "tst_console_link.moc"
