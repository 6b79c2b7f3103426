// Opening, exclusive use, flow control on a pseudo-terminal, write timeouts,
// refusals that name their cause, and a line that fails while open: the link
// goes down, says so, and comes back with its device.

#include "LinkFixture.h"
#include "OtherProcessTerminal.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string LockFileOf(const QTemporaryDir& dir, const std::string& device)
{
    char resolved[PATH_MAX];
    std::string name = realpath(device.c_str(), resolved) != nullptr ? resolved : device;
    name.erase(0, 5); // "/dev/"
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return dir.path().toStdString() + "/LCK.." + name;
}

void WriteLock(const std::string& file, long pid)
{
    std::ofstream(file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
}

long DeadPid()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

using mero::SerialErrorKind;

// How an open of device is refused: its kind and reason, or Other with an
// empty reason when it opened.
mero::SerialError Refusal(const std::string& device)
{
    mero::PosixSerialPort port;
    try {
        port.open(device, {});
    } catch (const mero::SerialError& error) {
        return error;
    }
    return mero::SerialError(SerialErrorKind::Other, "opened");
}

// TIOCEXCL does not hold against a privileged user: as root, the refused open
// is tried by an unprivileged one in a child process. Returns the kind, or -1
// when the device opened.
int ExclusiveRefusalKind(const std::string& device, int deviceFd)
{
    const bool root = geteuid() == 0;
    if (root && fchown(deviceFd, 65534, 65534) != 0) {
        return -2;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(100);
        }
        mero::PosixSerialPort::setLockDirectory({});
        mero::PosixSerialPort port;
        try {
            port.open(device, {});
        } catch (const mero::SerialError& error) {
            _exit(10 + static_cast<int>(error.kind()));
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    return code >= 10 && code < 100 ? code - 10 : -code;
}

// A device path whose link to a pseudo-terminal can be cut and laid again, as
// an adapter is pulled out and plugged in.
struct Replug
{
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/ttyCOM1";
    std::unique_ptr<mero::sim::Pty> pty = std::make_unique<mero::sim::Pty>(path);

    void pullOut() { pty.reset(); } // hangs the line up and removes the link
    void plugIn() { pty = std::make_unique<mero::sim::Pty>(path); }
};

// Opens the link on the line, lets the idle tick tell its device, pulls the
// line out and lets a reader pass find it gone.
bool LoseLink(Replug& line, LinkFixture& f)
{
    f.link.settings().devices[0] = line.path;
    if (!f.open()) {
        return false;
    }
    f.link.Timer1Timer();
    if (f.link.identityPending()) {
        return false;
    }
    line.pullOut();
    try {
        f.link.Timer1Timer();
    } catch (const mero::SerialError&) {
        return f.link.linkLost();
    }
    return false;
}

// A port on which something happens just as it opens: another program lays
// its terminal at the path between the link's look at the path and its open.
struct RelayingPort : mero::PosixSerialPort
{
    std::function<void()> beforeOpen;
    void open(const std::string& device, const mero::LineSettings& line) override
    {
        if (beforeOpen) {
            std::exchange(beforeOpen, {})();
        }
        mero::PosixSerialPort::open(device, line);
    }
};

} // namespace

class SerialPortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openFailureGoesOffline();
    void refusalNamesItsCause_data();
    void refusalNamesItsCause();
    void exclusiveUseIsInUse();
    void pseudoTerminalOpensWithoutModemLines();
    void secondOpenIsRefused();
    void staleLockIsTakenOver();
    void liveLockIsRespected();
    void lockOfAnotherProgram_data();
    void lockOfAnotherProgram();
    void writeGivesUpAfterItsTimeout();
    void hangUpIsReportedOnceAndClosesThePort();
    void readWaitingFailsAsTheByteCountWould();
    void lineFailureTakesTheLinkDown_data();
    void lineFailureTakesTheLinkDown();
    void lostDeviceComesBack();
    void deviceToldAfterTheOpen();
    void anotherDeviceAtThePathWaitsForTheUser();
    void pathLaidAnewDuringTheReopen_data();
    void pathLaidAnewDuringTheReopen();
    void offlineEndsTheWatch();

private:
    std::unique_ptr<QTemporaryDir> m_lockDir;
};

void SerialPortTest::init()
{
    m_lockDir = std::make_unique<QTemporaryDir>(); // a fresh lock folder: terminal numbers recur
    QVERIFY(m_lockDir->isValid());
    mero::PosixSerialPort::setLockDirectory(m_lockDir->path().toStdString());
}

void SerialPortTest::cleanup()
{
    UseScratchLockFolder();
}

void SerialPortTest::openFailureGoesOffline()
{
    LinkFixture f;
    f.link.settings().devices[0] = "/dev/does-not-exist-mero";
    QVERIFY(!f.link.OpenPort());
    QCOMPARE(f.link.linkState(), mero::lsOffline);
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    QCOMPARE(f.host.errors[0].text, std::string("can not open COM1"));
    // The system's reason goes along, so the user can mend it.
    QVERIFY(f.host.errors[0].detail.find("No such file") != std::string::npos);
    QCOMPARE(f.host.enables.back(), std::make_pair(false, false));
    // Nothing is sent while off line.
    QCOMPARE(f.link.SendCommand("AT", 1000), mero::rcNone);
}

void SerialPortTest::refusalNamesItsCause_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("explains"); // a phrase of the console's own explanation

    const int noDevice = int(SerialErrorKind::NoDevice);
    const int notSerial = int(SerialErrorKind::NotSerial);
    const int inUse = int(SerialErrorKind::InUse);
    QTest::newRow("missing device") << "missing" << noDevice << "plugged in";
    QTest::newRow("path through a file") << "through file" << noDevice << "plugged in";
    QTest::newRow("no device bound") << "unbound" << noDevice << "No device is bound to COM1";
    QTest::newRow("no access") << "no access" << int(SerialErrorKind::NoAccess) << "dialout";
    QTest::newRow("regular file") << "file" << notSerial << "is not a serial line";
    QTest::newRow("FIFO") << "fifo" << notSerial << "is not a serial line";
    QTest::newRow("/dev/null") << "null" << notSerial << "is not a serial line";
    QTest::newRow("folder") << "folder" << notSerial << "is not a serial line";
    QTest::newRow("device locked by another program") << "flock" << inUse << "in use by another program";
    QTest::newRow("lock file of a live process") << "lock file" << inUse << "in use by another program";
    QTest::newRow("terminal that answers with I/O errors")
        << "locked pty" << int(SerialErrorKind::HungUp) << "hung up";
}

void SerialPortTest::refusalNamesItsCause()
{
    QFETCH(QString, situation);
    QFETCH(int, kind);
    QFETCH(QString, explains);

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    LinkFixture f;
    std::string device = folder + "/ttyCOM1";
    int heldFd = -1; // a descriptor the situation needs open until the end
    mero::PosixSerialPort holder;
    if (situation == "missing") {
        // nothing at the path
    } else if (situation == "through file") {
        std::ofstream(folder + "/file") << "x";
        device = folder + "/file/ttyCOM1";
    } else if (situation == "unbound") {
        device.clear();
    } else if (situation == "no access") {
        device = "/sys/kernel/uevent_seqnum"; // read-only even for root
    } else if (situation == "file") {
        std::ofstream(device) << "x";
    } else if (situation == "fifo") {
        QCOMPARE(mkfifo(device.c_str(), 0600), 0);
    } else if (situation == "null") {
        device = "/dev/null";
    } else if (situation == "folder") {
        device = folder;
    } else if (situation == "flock") {
        device = f.pty.devicePath();
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0);
        heldFd = fd;
    } else if (situation == "lock file") {
        device = f.pty.devicePath();
        WriteLock(LockFileOf(*m_lockDir, device), getppid());
    } else if (situation == "locked pty") {
        // A terminal pair whose slave side is not unlocked yet refuses with EIO.
        heldFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(heldFd >= 0 && grantpt(heldFd) == 0);
        device = ptsname(heldFd);
    }

    const mero::SerialError refusal = Refusal(device);
    QCOMPARE(int(refusal.kind()), kind);
    QVERIFY2(!refusal.reason().empty(), refusal.what());

    // The box keeps its main text and gives the console's explanation for the
    // kind, with the system's reason beneath it.
    f.link.settings().devices[0] = device;
    QVERIFY(!f.link.OpenPort());
    QCOMPARE(f.link.linkState(), mero::lsOffline);
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    QCOMPARE(f.host.errors[0].text, std::string("can not open COM1"));
    const std::string explanation = mero::OpenFailureExplanation(refusal.kind(), 1, device);
    QVERIFY2(explanation.find(explains.toStdString()) != std::string::npos, explanation.c_str());
    QCOMPARE(f.host.errors[0].detail, explanation + "\n" + refusal.reason());
    if (heldFd >= 0) {
        ::close(heldFd);
    }
}

void SerialPortTest::exclusiveUseIsInUse()
{
    // Another program holds the terminal with TIOCEXCL alone (no lock of its own).
    mero::sim::Pty pty;
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(ioctl(fd, TIOCEXCL), 0);
    QCOMPARE(ExclusiveRefusalKind(pty.slavePath(), fd), int(SerialErrorKind::InUse));
    ::close(fd);
}

void SerialPortTest::pseudoTerminalOpensWithoutModemLines()
{
    LinkFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.link.linkState(), mero::lsOpen);
    QVERIFY(f.host.errors.empty());
    QVERIFY(!f.port.modemLinesSupported()); // DTR cannot be raised, the port works all the same
    f.link.SendRawChar('x');
    QCOMPARE(f.wire(), std::string("x"));
}

void SerialPortTest::secondOpenIsRefused()
{
    LinkFixture f;
    QVERIFY(f.open());
    mero::PosixSerialPort other;
    try {
        other.open(f.pty.devicePath(), {});
        QFAIL("a device in use opened twice");
    } catch (const mero::SerialError& error) {
        QCOMPARE(error.kind(), SerialErrorKind::InUse);
    }
    QVERIFY(!other.isOpen());
    // The refused open must not have removed the owner's lock file.
    QVERIFY(QFile::exists(QString::fromStdString(LockFileOf(*m_lockDir, f.pty.devicePath()))));
    f.link.ClosePort();
    QVERIFY(!QFile::exists(QString::fromStdString(LockFileOf(*m_lockDir, f.pty.devicePath()))));
    other.open(f.pty.devicePath(), {});
    QVERIFY(other.isOpen());
}

void SerialPortTest::staleLockIsTakenOver()
{
    LinkFixture f;
    const std::string lock = LockFileOf(*m_lockDir, f.pty.devicePath());
    WriteLock(lock, DeadPid());
    QVERIFY(f.open());
    std::ifstream in(lock);
    long owner = 0;
    in >> owner;
    QCOMPARE(owner, static_cast<long>(getpid()));
}

void SerialPortTest::liveLockIsRespected()
{
    LinkFixture f;
    WriteLock(LockFileOf(*m_lockDir, f.pty.devicePath()), getppid());
    QVERIFY(!f.open());
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    QVERIFY(f.host.errors[0].detail.find(std::to_string(getppid())) != std::string::npos);
    QVERIFY(f.host.errors[0].detail.find("in use by another program") != std::string::npos);
}

void SerialPortTest::lockOfAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("held");
    // Another program that makes its lock first and writes its pid after is
    // caught between the two: an empty or unreadable lock that young is held.
    QTest::newRow("empty, just made") << QByteArray() << 0 << true;
    QTest::newRow("half written, just made") << QByteArray("     ") << 1 << true;
    QTest::newRow("unparsable, just made") << QByteArray("pid 42\n") << 0 << true;
    QTest::newRow("empty, a minute old") << QByteArray() << 60 << false;
    QTest::newRow("unparsable, a minute old") << QByteArray("\x01\x02\x03\x04") << 60 << false;
    QTest::newRow("of a dead process, just made")
        << QByteArray::number(static_cast<qlonglong>(DeadPid())).rightJustified(10) + "\n"
        << 0 << false;
}

void SerialPortTest::lockOfAnotherProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageSeconds);
    QFETCH(bool, held);
    LinkFixture f;
    const std::string lock = LockFileOf(*m_lockDir, f.pty.devicePath());
    {
        std::ofstream out(lock, std::ios::binary);
        out.write(content.constData(), content.size());
    }
    const std::time_t then = std::time(nullptr) - ageSeconds;
    const utimbuf times{then, then};
    QCOMPARE(::utime(lock.c_str(), &times), 0);

    QCOMPARE(f.open(), !held);
    QFile written(QString::fromStdString(lock));
    QVERIFY(written.open(QIODevice::ReadOnly));
    if (held) {
        QCOMPARE(f.host.errors.size(), std::size_t(1));
        QVERIFY2(f.host.errors[0].detail.find("lock file " + lock + " is being written") != std::string::npos,
                 f.host.errors[0].detail.c_str());
        QCOMPARE(written.readAll(), content);
        return;
    }
    // Taken over, and written whole under its name: the pid as ten columns
    // and a line end, readable by all; nothing else is left in the folder.
    QCOMPARE(written.readAll(),
             QByteArray::number(static_cast<qlonglong>(getpid())).rightJustified(10) + "\n");
    struct stat status
    {
    };
    QCOMPARE(::stat(lock.c_str(), &status), 0);
    QCOMPARE(static_cast<int>(status.st_mode & 0777), 0644);
    QCOMPARE(static_cast<int>(status.st_nlink), 1);
    QCOMPARE(QDir(m_lockDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(written).fileName()});
}

void SerialPortTest::writeGivesUpAfterItsTimeout()
{
    LinkFixture f;
    QVERIFY(f.open());
    // The modem holds the console back. On a terminal pair XOFF does what CTS
    // does on a serial line: the console's output stops until it is released.
    // Once it has stopped, a write waits no less than its timeout.
    mero::FlowControl flow;
    flow.xonXoffOut = true;
    f.port.setFlowControl(flow);
    f.pty.write("\x13");
    QTRY_VERIFY([&] {
        const auto before = Clock::now();
        f.port.write("x", 20ms);
        return Clock::now() - before >= 20ms;
    }());
    // A one-byte write now waits its full timeout (100 ms per byte + 1000 ms).
    const auto start = Clock::now();
    f.link.SendRawChar(26);
    QVERIFY(Clock::now() - start >= 1100ms);
    QVERIFY(f.port.isOpen());
}

void SerialPortTest::hangUpIsReportedOnceAndClosesThePort()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("L1\r\npart");
    f.link.Timer1Timer();
    f.pty.hangUp();
    try {
        f.link.Timer1Timer();
        QFAIL("a hung-up line read as a quiet one");
    } catch (const mero::SerialError& error) {
        QCOMPARE(error.kind(), SerialErrorKind::HungUp);
        QVERIFY(std::string(error.what()).find("COM1") != std::string::npos);
    }
    QVERIFY(!f.port.isOpen());
    f.link.Timer1Timer(); // the closed port makes later passes do nothing
    QCOMPARE(f.link.log().lines(), std::vector<std::string>{"L1"});
    QCOMPARE(f.link.PartialLine(), std::string("part"));
}

void SerialPortTest::readWaitingFailsAsTheByteCountWould()
{
    // One read without asking first: a quiet line reads nothing, a flood
    // arrives whole, and a line that has hung up fails as bytesWaiting()
    // fails on it, in the same words.
    LinkFixture f;
    QVERIFY(f.open());
    char buffer[16 * 1024];
    QCOMPARE(f.port.readWaiting(buffer, sizeof buffer), std::size_t{0});
    const std::string flood(10000, 'x');
    std::thread peer([&] { f.pty.write(flood); });
    std::string got;
    while (got.size() < flood.size() && f.port.waitReadable(Clock::now() + 2s)) {
        got.append(buffer, f.port.readWaiting(buffer, sizeof buffer));
    }
    peer.join();
    QCOMPARE(got, flood);

    auto failure = [&](bool asked) {
        LinkFixture line;
        if (!line.open()) {
            return std::make_pair(-1, std::string("not opened"));
        }
        line.arrive("left");
        line.pty.hangUp();
        try {
            for (int i = 0; i < 2; ++i) {
                if (asked) {
                    line.port.bytesWaiting();
                } else {
                    line.port.readWaiting(buffer, sizeof buffer);
                }
            }
        } catch (const mero::SerialError& error) {
            const std::string what = error.what();
            return std::make_pair(line.port.isOpen() ? -2 : int(error.kind()),
                                  what.substr(0, what.find(" (")));
        }
        return std::make_pair(-3, std::string("read as a quiet line"));
    };
    const auto byCount = failure(true);
    QCOMPARE(byCount.first, int(SerialErrorKind::HungUp));
    QCOMPARE(failure(false), byCount);
}

void SerialPortTest::lineFailureTakesTheLinkDown_data()
{
    QTest::addColumn<bool>("byWrite");
    QTest::newRow("noticed by the reader") << false;
    QTest::newRow("noticed by a write") << true;
}

void SerialPortTest::lineFailureTakesTheLinkDown()
{
    QFETCH(bool, byWrite);
    LinkFixture f;
    QVERIFY(f.open());
    f.pty.hangUp();
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, byWrite ? f.link.SendRawChar('x') : f.link.Timer1Timer());

    // Down as while off line: nothing is sent, the command controls and the
    // three menu entries are disabled, and the note names the port and the way back.
    QVERIFY(!f.port.isOpen());
    QVERIFY(f.link.linkLost());
    QCOMPARE(f.link.linkState(), mero::lsOffline);
    QCOMPARE(f.host.enables.back(), std::make_pair(false, false));
    QVERIFY(f.host.note().find("COM1 is down") != std::string::npos);
    QVERIFY(f.host.note().find("RS232 Setup") != std::string::npos);
    QCOMPARE(f.link.SendCommand("AT", 1000), mero::rcNone);
    f.link.SendRawChar('y');
    f.link.Timer1Timer();
    QVERIFY(f.host.errors.empty()); // the failure itself is raised once, to the window's report
}

void SerialPortTest::lostDeviceComesBack()
{
    Replug line;
    LinkFixture f;
    QVERIFY(LoseLink(line, f));

    // Still missing: tried without a word; the note tells why it is still down.
    QVERIFY(!f.link.ReconnectIfBack());
    QVERIFY(f.link.linkLost());
    QVERIFY(f.host.errors.empty());
    QVERIFY2(f.host.note().find("No such file") != std::string::npos, f.host.note().c_str());

    // The user's own attempt ("RS232 Setup ...") is refused aloud and the watch goes on.
    QVERIFY(!f.link.OpenPort());
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    QVERIFY(f.link.linkLost());

    line.plugIn();
    QVERIFY(f.link.ReconnectIfBack());
    QVERIFY(!f.link.linkLost());
    QCOMPARE(f.link.linkState(), mero::lsOpen);
    QCOMPARE(f.host.enables.back(), std::make_pair(true, true));
    QVERIFY(f.host.note().find("COM1 is open again") != std::string::npos);
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    f.link.SendRawChar('x');
    QCOMPARE(line.pty->read(300ms), std::string("x"));
    QVERIFY(!f.link.ReconnectIfBack()); // nothing more to do

    // The next opening (a probe) takes the note away.
    QVERIFY(f.link.OpenPort());
    QCOMPARE(f.host.note(), std::string());
}

// The open does not look at every process to tell a pseudo-terminal: the
// probe's first byte follows it at once. The device is told as the operation
// that opened it ends, or on the idle tick; a line that fails first is told
// while the port still holds it.
void SerialPortTest::deviceToldAfterTheOpen()
{
    using Kind = mero::DeviceIdentity::Kind;
    Replug line;
    LinkFixture f;
    f.link.settings().devices[0] = line.path;
    {
        const mero::ModemLink::OperationScope probe(f.link);
        QVERIFY(f.link.OpenPort());
        QCOMPARE(f.link.openedDevice().kind, Kind::Unknown);
        f.link.SendRawChar(27);
        QCOMPARE(line.pty->read(300ms), std::string("\x1b"));
        f.link.Timer1Timer(); // a pass of the operation's own
        QCOMPARE(f.link.openedDevice().kind, Kind::Unknown);
    }
    QCOMPARE(f.link.openedDevice().kind, Kind::PseudoTerminal);
    QCOMPARE(f.link.openedDevice().holders.at(0).pid, long(getpid()));

    // Opened outside an operation: told on the idle tick.
    f.link.ClosePort();
    QVERIFY(f.link.OpenPort());
    QCOMPARE(f.link.openedDevice().kind, Kind::Unknown);
    f.link.Timer1Timer();
    QCOMPARE(f.link.openedDevice().kind, Kind::PseudoTerminal);

    // Lost before it was told: the terminal's other side has gone with it,
    // so what comes back at the path cannot be told from another device and
    // waits for the user.
    f.link.ClosePort();
    QVERIFY(f.link.OpenPort());
    line.pullOut();
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, f.link.Timer1Timer());
    QVERIFY(f.link.linkLost());
    QCOMPARE(f.link.openedDevice().kind, Kind::Unknown);
    line.plugIn();
    QVERIFY(!f.link.ReconnectIfBack());
    QVERIFY2(f.host.note().find("cannot tell whether it is the device that went away") != std::string::npos,
             f.host.note().c_str());
}

void SerialPortTest::anotherDeviceAtThePathWaitsForTheUser()
{
    Replug line;
    LinkFixture f;
    QVERIFY(LoseLink(line, f));

    // Another program's pseudo-terminal appears at the path: it is not opened,
    // the note says so, and "Load Parameters from Modem" is offered.
    auto other = std::make_unique<OtherProcessTerminal>(line.path);
    QVERIFY(other->child > 0);
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(!f.link.ReconnectIfBack());
        QVERIFY(!f.port.isOpen());
        QVERIFY(f.link.linkLost());
        QCOMPARE(f.link.linkState(), mero::lsOffline);
    }
    QVERIFY2(f.host.note().find("COM1 is down: " + line.path + " is there again, but it is another device") ==
                 0,
             f.host.note().c_str());
    QVERIFY(f.host.note().find("\"Load Parameters from Modem\" opens it") != std::string::npos);
    QCOMPARE(f.host.loadEntry.back(), true);
    QVERIFY(f.host.errors.empty());

    // It goes away again: the offer goes with it, and the modem's own line,
    // back at the path, is opened by itself.
    other.reset();
    QVERIFY(!f.link.ReconnectIfBack());
    QCOMPARE(f.host.loadEntry.back(), false);
    QVERIFY(f.host.note().find("COM1 is down (") == 0);
    line.plugIn();
    QVERIFY(f.link.ReconnectIfBack());
    QCOMPARE(f.link.linkState(), mero::lsOpen);

    // The user may open another device on purpose: that one is then the
    // device the link watches for.
    QVERIFY(LoseLink(line, f));
    other = std::make_unique<OtherProcessTerminal>(line.path);
    QVERIFY(!f.link.ReconnectIfBack());
    QVERIFY(f.link.OpenPort());
    QVERIFY(!f.link.linkLost());
    QCOMPARE(f.host.note(), std::string());
    f.link.Timer1Timer();
    QCOMPARE(f.link.openedDevice().holders.at(0).pid, long(other->child));
}

void SerialPortTest::pathLaidAnewDuringTheReopen_data()
{
    QTest::addColumn<bool>("modemBack"); // whether the look finds the modem's own line
    QTest::newRow("nothing there at the look") << false;
    QTest::newRow("the modem's line there at the look") << true;
}

// The watch opens only the device it has looked at: another program's
// terminal laid at the path just before the open is not taken for the modem.
void SerialPortTest::pathLaidAnewDuringTheReopen()
{
    QFETCH(bool, modemBack);
    Replug line;
    RelayingPort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    link.settings().port = mero::COM1;
    link.settings().devices[0] = line.path;
    QVERIFY(link.OpenPort());
    link.Timer1Timer(); // the idle tick tells the device
    line.pullOut();
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, link.Timer1Timer());
    QVERIFY(link.linkLost());
    if (modemBack) {
        line.plugIn();
    }

    std::unique_ptr<OtherProcessTerminal> other;
    port.beforeOpen = [&] {
        if (modemBack) {
            QVERIFY(::unlink(line.path.c_str()) == 0);
        }
        other = std::make_unique<OtherProcessTerminal>(line.path);
    };
    QVERIFY(!link.ReconnectIfBack());
    QVERIFY(!port.isOpen());
    QVERIFY(link.linkLost());
    // Looked at on the next run, it is what it is: another device.
    if (!other) {
        other = std::make_unique<OtherProcessTerminal>(line.path);
    }
    QVERIFY(other->child > 0);
    QVERIFY(!link.ReconnectIfBack());
    QVERIFY(!port.isOpen());
    QVERIFY2(host.note().find("it is another device") != std::string::npos, host.note().c_str());
}

void SerialPortTest::offlineEndsTheWatch()
{
    Replug line;
    LinkFixture f;
    QVERIFY(LoseLink(line, f));
    f.link.StopWatchingForDevice();
    QCOMPARE(f.host.note(), std::string());
    line.plugIn();
    QVERIFY(!f.link.ReconnectIfBack());
    QVERIFY(!f.port.isOpen());
    QCOMPARE(f.link.linkState(), mero::lsOffline);
}

QTEST_GUILESS_MAIN(SerialPortTest)
#include "tst_serialport.moc"
