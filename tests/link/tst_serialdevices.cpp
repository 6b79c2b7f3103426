// The serial devices as the "Device" list offers them, read from a sysfs and
// /dev tree built by the test: bus devices with their USB product and maker,
// no virtual terminals, no legacy port without a UART, the stable by-id names
// beside the devices they point to, everything in path order.

#include "SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

void Write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void Link(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).path());
    QVERIFY2(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0,
             qPrintable(link));
}

// A tty in the class folder, pointing to its device folder under sys/devices.
void Tty(const QString& sys, const QString& name, const QString& devicePath, bool withDevice = true)
{
    const QString folder = sys + QStringLiteral("/devices/") + devicePath + QStringLiteral("/tty/") + name;
    QDir().mkpath(folder);
    if (withDevice)
        Link(QStringLiteral("../.."), folder + QStringLiteral("/device"));
    Link(QStringLiteral("../../devices/") + devicePath + QStringLiteral("/tty/") + name,
         sys + QStringLiteral("/class/tty/") + name);
}

} // namespace

class TestSerialDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheSerialLines();
    void missingFoldersGiveAnEmptyList();
};

void TestSerialDevices::listsTheSerialLines()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString sys = root.filePath(QStringLiteral("sys"));
    const QString dev = root.filePath(QStringLiteral("dev"));

    // A USB adapter: product and maker on the USB device two folders up.
    const QString usb = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");
    Write(sys + "/devices/" + usb + "/idVendor", "0403\n");
    Write(sys + "/devices/" + usb + "/product", "FT232R USB UART\n");
    Write(sys + "/devices/" + usb + "/manufacturer", "FTDI\n");
    Tty(sys, QStringLiteral("ttyUSB0"), usb + QStringLiteral("/1-2:1.0/ttyUSB0"));
    // A modem whose product names its maker already.
    const QString acm = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3");
    Write(sys + "/devices/" + acm + "/idVendor", "1d6b\n");
    Write(sys + "/devices/" + acm + "/product", "Vorn Modem 3\n");
    Write(sys + "/devices/" + acm + "/manufacturer", "Vorn\n");
    Tty(sys, QStringLiteral("ttyACM0"), acm + QStringLiteral("/1-3:1.0"));
    // An on-board port with a UART, and a legacy port without one (type 0).
    Tty(sys, QStringLiteral("ttyS0"), QStringLiteral("pnp0/00:04"));
    Write(sys + "/class/tty/ttyS0/type", "4\n");
    Tty(sys, QStringLiteral("ttyS1"), QStringLiteral("platform/serial8250"));
    Write(sys + "/class/tty/ttyS1/type", "0\n");
    // Virtual terminals, with and without a device link.
    Tty(sys, QStringLiteral("tty0"), QStringLiteral("virtual/tty"), false);
    Tty(sys, QStringLiteral("ptmx"), QStringLiteral("virtual/tty"), false);
    // The stable name of the adapter, and one whose device has gone.
    Write(dev + "/ttyUSB0", {});
    Link(QStringLiteral("../../ttyUSB0"),
         dev + QStringLiteral("/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"));
    Link(QStringLiteral("../../ttyUSB7"), dev + QStringLiteral("/serial/by-id/usb-gone-if00-port0"));

    mero::SerialDeviceRoots roots;
    roots.ttyClass = (sys + QStringLiteral("/class/tty")).toStdString();
    roots.devices = dev.toStdString();
    const std::vector<mero::SerialDeviceInfo> found = mero::ListSerialDevices(roots);
    const std::string d = dev.toStdString();
    const std::vector<mero::SerialDeviceInfo> expected = {
        {d + "/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0",
         "FT232R USB UART (FTDI) on " + d + "/ttyUSB0"},
        {d + "/ttyACM0", "Vorn Modem 3"},
        {d + "/ttyS0", ""},
        {d + "/ttyUSB0", "FT232R USB UART (FTDI)"},
    };
    QCOMPARE(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(found[i].path, expected[i].path);
        QCOMPARE(found[i].description, expected[i].description);
    }
}

void TestSerialDevices::missingFoldersGiveAnEmptyList()
{
    QTemporaryDir root;
    mero::SerialDeviceRoots roots;
    roots.ttyClass = root.filePath(QStringLiteral("no-sys")).toStdString();
    roots.devices = root.filePath(QStringLiteral("no-dev")).toStdString();
    QVERIFY(mero::ListSerialDevices(roots).empty());
}

QTEST_GUILESS_MAIN(TestSerialDevices)
#include "tst_serialdevices.moc"
