// Which device a serial path leads to: USB adapters, built-in ports and
// virtual terminals read from a sysfs tree laid out in a folder of the test's
// own, pseudo-terminals by the process at their other end (a procfs tree of
// the test's own, and the real one), and when two readings are the same device.

#include "DeviceIdentity.h"
#include "OtherProcessTerminal.h"
#include "SimModem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using mero::DeviceIdentity;
using mero::DeviceMatch;
using Kind = DeviceIdentity::Kind;

Q_DECLARE_METATYPE(DeviceIdentity)
Q_DECLARE_METATYPE(DeviceMatch)

namespace {

// A folder laid out as /sys or /proc are, with files and links of our making.
struct FakeTree
{
    QTemporaryDir dir;

    std::string root() const { return dir.path().toStdString(); }
    void file(const QString& path, const QByteArray& content) const
    {
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(path)).path()));
        QFile out(dir.filePath(path));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    void link(const QString& path, const QString& target) const
    {
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(path)).path()));
        QVERIFY(QFile::link(target, dir.filePath(path)));
    }
    // A tty at devices/<device>, reachable as dev/char/<numbers> as in /sys.
    void tty(const QString& numbers, const QString& device) const
    {
        QVERIFY(QDir().mkpath(dir.filePath("devices/" + device)));
        link("dev/char/" + numbers, "../../devices/" + device);
    }
};

// An adapter with its USB device, interface and tty folders under a fake sysfs.
void UsbAdapter(const FakeTree& sys, const QString& numbers, const QString& socket, const QByteArray& vendor,
                const QByteArray& product, const QByteArray& serial, const QString& interfaceFolder,
                const QByteArray& interfaceNumber, const QString& below)
{
    const QString usb = "devices/pci0000:00/0000:00:14.0/usb1/" + socket;
    sys.file(usb + "/idVendor", vendor + "\n");
    sys.file(usb + "/idProduct", product + "\n");
    if (!serial.isNull())
        sys.file(usb + "/serial", serial + "\n");
    sys.file(usb + "/" + interfaceFolder + "/bInterfaceNumber", interfaceNumber + "\n");
    sys.tty(numbers, (usb + "/" + interfaceFolder + "/" + below).mid(8));
}

DeviceIdentity Usb(std::string serial, std::string socket, std::string line = "if00")
{
    DeviceIdentity identity;
    identity.kind = Kind::Usb;
    identity.vendor = "0403";
    identity.product = "6001";
    identity.serial = std::move(serial);
    identity.socket = std::move(socket);
    identity.line = std::move(line);
    return identity;
}

DeviceIdentity Builtin(std::string place)
{
    DeviceIdentity identity;
    identity.kind = Kind::Builtin;
    identity.place = std::move(place);
    return identity;
}

DeviceIdentity Terminal(std::vector<DeviceIdentity::Process> holders)
{
    DeviceIdentity identity;
    identity.kind = Kind::PseudoTerminal;
    identity.holders = std::move(holders);
    return identity;
}

} // namespace

class DeviceIdentityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usbAdapter_data();
    void usbAdapter();
    void builtinAndVirtualPorts();
    void pseudoTerminalByItsHolder();
    void pseudoTerminalOfThisAndOtherProcesses();
    void compare_data();
    void compare();
};

void DeviceIdentityTest::usbAdapter_data()
{
    QTest::addColumn<QString>("interfaceFolder");
    QTest::addColumn<QByteArray>("interfaceNumber");
    QTest::addColumn<QString>("below"); // from the interface folder to the tty's folder
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("line");

    QTest::newRow("serial converter")
        << "1-2:1.0" << QByteArray("00") << "ttyUSB0/tty/ttyUSB0" << QByteArray("A50285BI") << "if00";
    QTest::newRow("modem class device")
        << "1-2:1.0" << QByteArray("00") << "tty/ttyACM0" << QByteArray("0001") << "if00";
    QTest::newRow("second port of a two-port adapter")
        << "1-2:1.1" << QByteArray("01") << "ttyUSB1/tty/ttyUSB1" << QByteArray("FT4Q2") << "if01 port1";
    QTest::newRow("adapter without a serial number")
        << "1-2:1.0" << QByteArray("00") << "ttyUSB0/tty/ttyUSB0" << QByteArray() << "if00";
}

void DeviceIdentityTest::usbAdapter()
{
    QFETCH(QString, interfaceFolder);
    QFETCH(QByteArray, interfaceNumber);
    QFETCH(QString, below);
    QFETCH(QByteArray, serial);
    QFETCH(QString, line);
    FakeTree sys;
    UsbAdapter(sys, "188:1", "1-2", "0403", "6001", serial, interfaceFolder, interfaceNumber, below);
    if (line.contains("port"))
        sys.file("devices/pci0000:00/0000:00:14.0/usb1/1-2/" + interfaceFolder + "/ttyUSB1/port_number",
                 "1\n");
    // The root hub above has its own idVendor: the adapter's is the one read.
    sys.file("devices/pci0000:00/0000:00:14.0/usb1/idVendor", "1d6b\n");
    sys.file("devices/pci0000:00/0000:00:14.0/usb1/idProduct", "0002\n");

    const DeviceIdentity identity = mero::IdentifyDevice(188, 1, {sys.root(), "/nonexistent"});
    QCOMPARE(identity.kind, Kind::Usb);
    QCOMPARE(identity.vendor, std::string("0403"));
    QCOMPARE(identity.product, std::string("6001"));
    QCOMPARE(identity.serial, serial.toStdString());
    QCOMPARE(identity.line, line.toStdString());
    QCOMPARE(identity.socket, std::string("1-2"));
    QVERIFY2(identity.describe().find("0403:6001") != std::string::npos, identity.describe().c_str());
}

void DeviceIdentityTest::builtinAndVirtualPorts()
{
    FakeTree sys;
    sys.tty("4:64", "pnp0/00:05/tty/ttyS0");
    sys.tty("4:1", "virtual/tty/tty1");
    const mero::SystemFolders folders{sys.root(), "/nonexistent"};

    const DeviceIdentity builtin = mero::IdentifyDevice(4, 64, folders);
    QCOMPARE(builtin.kind, Kind::Builtin);
    QCOMPARE(builtin.place, std::string("devices/pnp0/00:05/tty/ttyS0"));
    // A virtual terminal has no place in the machine, and a device sysfs does
    // not know cannot be told either.
    QCOMPARE(mero::IdentifyDevice(4, 1, folders).kind, Kind::Unknown);
    QCOMPARE(mero::IdentifyDevice(4, 65, folders).kind, Kind::Unknown);
}

void DeviceIdentityTest::pseudoTerminalByItsHolder()
{
    FakeTree proc;
    // Process 4711 holds the master of /dev/pts/7 (beside other descriptors),
    // process 815 that of /dev/pts/8; "self" and non-processes are passed over.
    proc.link("4711/fd/0", "/dev/null");
    proc.link("4711/fd/5", "/dev/ptmx");
    proc.file("4711/fdinfo/5", "pos:\t0\nflags:\t02\nmnt_id:\t24\nino:\t85\ntty-index:\t7\n");
    proc.file("4711/stat", "4711 (vorn (sim) modem) S 1 4711 4711 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 "
                           "987654 1000 100\n");
    proc.file("4711/comm", "vorn-simmodem\n");
    proc.link("815/fd/3", "/dev/pts/ptmx");
    proc.file("815/fdinfo/3", "tty-index:\t8\n");
    proc.file("815/stat", "815 (sshd) S 1 815 815 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5555 0 0\n");
    proc.file("815/comm", "sshd\n");
    proc.file("uptime", "1.0 1.0\n");
    const mero::SystemFolders folders{"/nonexistent", proc.root()};

    const DeviceIdentity seven = mero::IdentifyDevice(136, 7, folders);
    QCOMPARE(seven.kind, Kind::PseudoTerminal);
    QCOMPARE(seven.holders.size(), std::size_t(1));
    QCOMPARE(seven.holders[0].pid, 4711L);
    QCOMPARE(seven.holders[0].start, 987654ULL); // the name's blanks and parentheses do not shift it
    QCOMPARE(seven.holders[0].name, std::string("vorn-simmodem"));
    QVERIFY2(seven.describe().find("4711 (vorn-simmodem)") != std::string::npos, seven.describe().c_str());
    // Majors 136 to 143 number the terminals in blocks of 256.
    QCOMPARE(mero::IdentifyDevice(136, 8, folders).holders.at(0).pid, 815L);
    // A terminal whose other end no process shows: the system cannot tell.
    QCOMPARE(mero::IdentifyDevice(137, 7, folders).kind, Kind::Unknown);
}

void DeviceIdentityTest::pseudoTerminalOfThisAndOtherProcesses()
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/ttyCOM1";
    std::optional<DeviceIdentity> first;
    {
        mero::sim::Pty pty(path);
        first = mero::IdentifyDeviceAt(path);
        QVERIFY(first);
        QCOMPARE(first->kind, Kind::PseudoTerminal);
        QCOMPARE(first->holders.at(0).pid, long(getpid()));
    }
    // Gone: nothing at the path.
    QVERIFY(!mero::IdentifyDeviceAt(path));
    // Made again by this process: the same device, whatever its number.
    {
        mero::sim::Pty again(path);
        const std::optional<DeviceIdentity> back = mero::IdentifyDeviceAt(path);
        QVERIFY(back);
        QCOMPARE(mero::CompareDevices(*first, *back), DeviceMatch::Same);
    }
    // Made by another process at the same path: another device.
    OtherProcessTerminal other(path);
    QVERIFY(other.child > 0);
    const std::optional<DeviceIdentity> foreign = mero::IdentifyDeviceAt(path);
    QVERIFY(foreign);
    QCOMPARE(foreign->kind, Kind::PseudoTerminal);
    QCOMPARE(foreign->holders.at(0).pid, long(other.child));
    QCOMPARE(mero::CompareDevices(*first, *foreign), DeviceMatch::Other);
    // A path to something that is no device at all cannot be told.
    QCOMPARE(mero::IdentifyDeviceAt(dir.path().toStdString())->kind, Kind::Unknown);
}

void DeviceIdentityTest::compare_data()
{
    QTest::addColumn<DeviceIdentity>("before");
    QTest::addColumn<DeviceIdentity>("now");
    QTest::addColumn<DeviceMatch>("match");

    QTest::newRow("same adapter, another socket")
        << Usb("A1", "1-2") << Usb("A1", "1-3") << DeviceMatch::Same;
    QTest::newRow("another serial number") << Usb("A1", "1-2") << Usb("B2", "1-2") << DeviceMatch::Other;
    DeviceIdentity otherMake = Usb("A1", "1-2");
    otherMake.product = "6015";
    QTest::newRow("another make, same serial") << Usb("A1", "1-2") << otherMake << DeviceMatch::Other;
    QTest::newRow("the adapter's other port")
        << Usb("A1", "1-2", "if00 port0") << Usb("A1", "1-2", "if01 port1") << DeviceMatch::Other;
    QTest::newRow("no serial number, same socket") << Usb("", "1-2") << Usb("", "1-2") << DeviceMatch::Same;
    QTest::newRow("no serial number, another socket")
        << Usb("", "1-2") << Usb("", "1-3") << DeviceMatch::CannotTell;
    QTest::newRow("serial number appears") << Usb("", "1-2") << Usb("A1", "1-2") << DeviceMatch::Other;
    QTest::newRow("built-in port") << Builtin("devices/pnp0/00:05/tty/ttyS0")
                                   << Builtin("devices/pnp0/00:05/tty/ttyS0") << DeviceMatch::Same;
    QTest::newRow("a card in another slot")
        << Builtin("devices/pci0000:00/0000:00:1c.0/tty/ttyS4")
        << Builtin("devices/pci0000:00/0000:00:1d.0/tty/ttyS4") << DeviceMatch::Other;
    QTest::newRow("terminal of the same process")
        << Terminal({{10, 99, "a"}}) << Terminal({{10, 99, "a"}}) << DeviceMatch::Same;
    QTest::newRow("one holder of several stays")
        << Terminal({{10, 99, "a"}, {11, 100, "b"}}) << Terminal({{11, 100, "b"}}) << DeviceMatch::Same;
    QTest::newRow("the same program run again")
        << Terminal({{10, 99, "a"}}) << Terminal({{12, 140, "a"}}) << DeviceMatch::Other;
    QTest::newRow("a reused process number")
        << Terminal({{10, 99, "a"}}) << Terminal({{10, 5000, "a"}}) << DeviceMatch::Other;
    QTest::newRow("a USB adapter where a terminal was")
        << Terminal({{10, 99, "a"}}) << Usb("A1", "1-2") << DeviceMatch::Other;
    QTest::newRow("unknown before") << DeviceIdentity{} << Usb("A1", "1-2") << DeviceMatch::CannotTell;
    QTest::newRow("unknown now") << Builtin("devices/pnp0/00:05/tty/ttyS0") << DeviceIdentity{}
                                 << DeviceMatch::CannotTell;
}

void DeviceIdentityTest::compare()
{
    QFETCH(DeviceIdentity, before);
    QFETCH(DeviceIdentity, now);
    QFETCH(DeviceMatch, match);
    QCOMPARE(mero::CompareDevices(before, now), match);
}

QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "tst_deviceidentity.moc"
