// The dialog "Communication Settings": what it offers, that "OK" writes every
// choice and "Cancel" none, and the device bound to each port number.

#include "SerialSettingsDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mero;

// QTest stores the values of a data table by meta type. The two enums are declared here, at global
// scope as the macro demands, so that they can be the columns "stopBitCount" and "parityKind".
Q_DECLARE_METATYPE(mero::StopBits)
Q_DECLARE_METATYPE(mero::Parity)

namespace {

// Keeps the order of the list, so a comparison with the result checks order, spelling and number
// of entries at once.
QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Picks an entry by its exact text, so "1" does not hit "1.5". A text that is not in the list
// records a failure and leaves the selection as it was.
void Choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

// Types a path into the device field as a user would.
void TypeDevice(TSerialFrm& dialog, const QString& path)
{
    QLineEdit* edit = dialog.DeviceCombo()->lineEdit();
    // Selecting and deleting first makes the typed path replace the old one. With an empty path no
    // key follows, and the field is simply left cleared.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, path);
}

} // namespace

// Each test fills its own LinkSettings and LineSettings, hands both to a TSerialFrm, works its
// widgets and then looks at the same two objects again. That shows when the dialog writes to them
// and what. The functions ending in _data supply the rows for the test of the same name.
class SerialSettingsDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersChoicesAndShowsSettings();
    void okWritesEveryChoice_data();
    void okWritesEveryChoice();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void devicePerPortNumber();
    void valuesItCannotShowAreKept();
};

void SerialSettingsDialogTest::offersChoicesAndShowsSettings()
{
    LinkSettings link;
    link.port = COM6;
    link.baudRate = br115200;
    LineSettings line;
    // These three differ from the values a fresh LineSettings has in cancelChangesNothing() (8,
    // None, One), so a dialog that ignored the settings would not pass.
    line.dataBits = 7;
    line.parity = Parity::Even;
    line.stopBits = StopBits::Two;
    TSerialFrm dialog(link, line);

    QCOMPARE(dialog.windowTitle(), QString("Communication Settings"));
    QCOMPARE(Items(dialog.PortCombo()),
             (QStringList{"COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7", "COM 8"}));
    // The order matters beyond looks: link.baudRate holds the position in this list. "110" is 0,
    // "14400" is 7 and "460800" is 14, the numbers okWritesEveryChoice_data() expects.
    QCOMPARE(Items(dialog.BaudRateCombo()),
             (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                          "56000", "57600", "115200", "230400", "460800"}));
    QCOMPARE(Items(dialog.DataBitsCombo()), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(Items(dialog.StopBitsCombo()), (QStringList{"1", "1.5", "2"}));
    QCOMPARE(Items(dialog.ParityCombo()), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    // The flow control entries are not compared by text; there only has to be a choice.
    QVERIFY(dialog.FlowControlCombo()->count() > 1);
    QCOMPARE(dialog.OKButton()->text(), QString("OK"));
    QCOMPARE(dialog.CancelButton()->text(), QString("Cancel"));

    QCOMPARE(dialog.PortCombo()->currentText(), QString("COM 6"));
    QCOMPARE(dialog.BaudRateCombo()->currentText(), QString("115200"));
    QCOMPARE(dialog.DataBitsCombo()->currentText(), QString("7"));
    QCOMPARE(dialog.StopBitsCombo()->currentText(), QString("2"));
    QCOMPARE(dialog.ParityCombo()->currentText(), QString("Even"));
    // The device field has a meaning only where port numbers are bound to device paths. The port
    // value serves as index into link.devices.
    if (TSerialFrm::kBindsDevices)
        QCOMPARE(dialog.DeviceCombo()->currentText(), QString::fromStdString(link.devices[COM6]));
}

// The first five columns are the texts to pick, the other six what the settings must hold after
// "OK". The baud rate is expected twice: as list position in link.baudRate and as bits per second
// in line.baudRate. "14400", for instance, gives 7 and 14400. Port numbers count from zero, so
// "COM 8" gives 7.
void SerialSettingsDialogTest::okWritesEveryChoice_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("dataBits");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("bitsPerSecond");
    QTest::addColumn<int>("dataBitCount");
    QTest::addColumn<StopBits>("stopBitCount");
    QTest::addColumn<Parity>("parityKind");

    QTest::newRow("lowest of everything") << "COM 1"
                                          << "110"
                                          << "5"
                                          << "1"
                                          << "None" << 0 << 0 << 110 << 5 << StopBits::One << Parity::None;
    QTest::newRow("highest of everything")
        << "COM 8"
        << "460800"
        << "8"
        << "2"
        << "Space" << 7 << 14 << 460800 << 8 << StopBits::Two << Parity::Space;
    QTest::newRow("one and a half stop bits")
        << "COM 3"
        << "115200"
        << "7"
        << "1.5"
        << "Even" << 2 << 12 << 115200 << 7 << StopBits::OneAndHalf << Parity::Even;
    QTest::newRow("odd parity") << "COM 5"
                                << "14400"
                                << "6"
                                << "1"
                                << "Odd" << 4 << 7 << 14400 << 6 << StopBits::One << Parity::Odd;
    QTest::newRow("mark parity") << "COM 2"
                                 << "56000"
                                 << "8"
                                 << "2"
                                 << "Mark" << 1 << 10 << 56000 << 8 << StopBits::Two << Parity::Mark;
}

void SerialSettingsDialogTest::okWritesEveryChoice()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, dataBits);
    QFETCH(QString, stopBits);
    QFETCH(QString, parity);

    // No row picks COM 4 or 9600, so port and baud rate have to change in every row, and leftovers
    // of these start values would be noticed.
    LinkSettings link;
    link.port = COM4;
    link.baudRate = br9600;
    LineSettings line;
    line.dataBits = 8;
    line.parity = Parity::Odd;
    line.stopBits = StopBits::OneAndHalf;
    TSerialFrm dialog(link, line);
    Choose(dialog.PortCombo(), port);
    Choose(dialog.BaudRateCombo(), baud);
    Choose(dialog.DataBitsCombo(), dataBits);
    Choose(dialog.StopBitsCombo(), stopBits);
    Choose(dialog.ParityCombo(), parity);
    // The test never shows the dialog; QTest hands the click straight to the button, and result()
    // can be read afterwards.
    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QTEST(link.port, "portIndex");
    QTEST(link.baudRate, "baudIndex");
    // The test did not set line.baudRate beforehand. The dialog has to derive it from the chosen
    // entry, together with the list position checked above.
    QTEST(line.baudRate, "bitsPerSecond");
    QTEST(line.dataBits, "dataBitCount");
    QTEST(line.stopBits, "stopBitCount");
    QTEST(line.parity, "parityKind");
}

void SerialSettingsDialogTest::cancelChangesNothing_data()
{
    // The text selects the branch that closes the dialog below; an action other than "cancel" and
    // "esc" ends in close().
    QTest::addColumn<QString>("action");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("title bar close") << "close";
}

void SerialSettingsDialogTest::cancelChangesNothing()
{
    QFETCH(QString, action);

    LinkSettings link;
    link.port = COM2;
    link.baudRate = br19200;
    LineSettings line;
    line.baudRate = 19200;
    // A copy taken before the dialog gets hold of link, as link itself could no longer tell
    // whether something was written.
    const LinkSettings linkBefore = link;
    TSerialFrm dialog(link, line);
    // The dialog has to be really open here: the test later checks that each way of leaving it
    // hides it, and Esc is sent to the window itself.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Every choice differs from its start value (COM 2, 19200, 8, 1, None), so a single setting
    // written in spite of the cancelling shows up.
    Choose(dialog.PortCombo(), "COM 7");
    Choose(dialog.BaudRateCombo(), "300");
    Choose(dialog.DataBitsCombo(), "5");
    Choose(dialog.StopBitsCombo(), "2");
    Choose(dialog.ParityCombo(), "Mark");
    if (TSerialFrm::kBindsDevices)
        TypeDevice(dialog, "/dev/ttyUSB3");

    if (action == "cancel")
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    else if (action == "esc")
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(link.port, linkBefore.port);
    QCOMPARE(link.baudRate, linkBefore.baudRate);
    QCOMPARE(link.devices, linkBefore.devices);
    // 19200 was set above; the three values below are those of a fresh LineSettings, which the
    // test never touched.
    QCOMPARE(line.baudRate, 19200);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.stopBits, StopBits::One);
    QCOMPARE(line.parity, Parity::None);
}

// Each port number keeps its own device while the dialog is open; "OK" writes
// the bindings of all of them. A binding cleared by hand falls back to the
// number's usual device.
void SerialSettingsDialogTest::devicePerPortNumber()
{
    // Without bindings there is no device field to type into, so the test is skipped instead of
    // failing.
    if (!TSerialFrm::kBindsDevices)
        QSKIP("port numbers are the system's own port names here");
    LinkSettings link;
    LineSettings line;
    // The list is indexed by port number less one: defaults[1] belongs to COM 2, defaults[4] to
    // COM 5.
    const auto defaults = LinkSettings::DefaultDevices();
    TSerialFrm dialog(link, line);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    Choose(dialog.PortCombo(), "COM 2");
    QCOMPARE(dialog.DeviceCombo()->currentText(), QString::fromStdString(defaults[1]));
    // The typed path is not confirmed by a key. Changing the port number must be enough for the
    // dialog to remember it for COM 2.
    TypeDevice(dialog, "/dev/ttyUSB0");
    Choose(dialog.PortCombo(), "COM 5");
    QCOMPARE(dialog.DeviceCombo()->currentText(), QString::fromStdString(defaults[4]));
    // The blanks around the path are typed on purpose; the expected binding below has none.
    TypeDevice(dialog, "  /dev/serial/by-id/usb-Vorn_Modem-if00-port0 ");
    Choose(dialog.PortCombo(), "COM 3");
    // Clears the binding of COM 3. As an empty field means the usual device, expected[2] below
    // stays at its default.
    TypeDevice(dialog, "");
    Choose(dialog.PortCombo(), "COM 2");
    // Coming back to COM 2 shows the path typed earlier, not the default and not the text of the
    // port left last.
    QCOMPARE(dialog.DeviceCombo()->currentText(), QString("/dev/ttyUSB0"));
    Choose(dialog.PortCombo(), "COM 8");
    // No port change follows this entry, so "OK" itself has to take over the text still standing
    // in the field for COM 8.
    TypeDevice(dialog, "/dev/pts/7");
    QCOMPARE(link.devices, defaults); // nothing written before "OK"

    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
    auto expected = defaults;
    expected[1] = "/dev/ttyUSB0";
    expected[4] = "/dev/serial/by-id/usb-Vorn_Modem-if00-port0";
    expected[7] = "/dev/pts/7";
    QCOMPARE(link.devices, expected);
    // The port number written is the one selected last, although bindings of other numbers were
    // edited too.
    QCOMPARE(link.port, int(COM8));
}

// Stored values outside the lists select nothing; "OK" then keeps them.
void SerialSettingsDialogTest::valuesItCannotShowAreKept()
{
    LinkSettings link;
    // The port list has positions 0 to 7 and the baud rate list 0 to 14, so 11 and 20 match no
    // entry. Nor do 9 data bits, as that list ends at 8.
    link.port = 11;
    link.baudRate = 20;
    LineSettings line;
    line.baudRate = 1234;
    line.dataBits = 9;
    TSerialFrm dialog(link, line);
    QCOMPARE(dialog.PortCombo()->currentIndex(), -1);
    QCOMPARE(dialog.BaudRateCombo()->currentIndex(), -1);
    QCOMPARE(dialog.DataBitsCombo()->currentIndex(), -1);
    // One real choice, so that the test can tell "OK keeps what it cannot show" from "OK writes
    // nothing".
    Choose(dialog.ParityCombo(), "Odd");

    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
    QCOMPARE(link.port, 11);
    QCOMPARE(link.baudRate, 20);
    // The bits per second are kept as well, since without a selected entry there is nothing to
    // derive them from.
    QCOMPARE(line.baudRate, 1234);
    QCOMPARE(line.dataBits, 9);
    QCOMPARE(line.parity, Parity::Odd);
}

// Widgets need a QApplication, which this macro creates before it runs the slots. The moc output
// is included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(SerialSettingsDialogTest)
#include "SerialSettingsDialogTest.moc"
