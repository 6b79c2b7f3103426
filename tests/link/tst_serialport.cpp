// Opening, exclusive use, flow control on a pseudo-terminal, write timeouts and
// a line that fails under the reader.

#include "LinkFixture.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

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

} // namespace

class SerialPortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void openFailureGoesOffline();
    void pseudoTerminalOpensWithoutModemLines();
    void secondOpenIsRefused();
    void staleLockIsTakenOver();
    void liveLockIsRespected();
    void writeGivesUpAfterItsTimeout();
    void hangUpIsReportedOnceAndClosesThePort();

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
        QVERIFY2(std::string(error.reason()).find("in use") != std::string::npos, error.reason().c_str());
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
}

void SerialPortTest::writeGivesUpAfterItsTimeout()
{
    LinkFixture f;
    QVERIFY(f.open());
    // The peer reads nothing: fill the line until writes are held back. The
    // kernel moves what the line holds on to the peer's side a little later,
    // which makes room again, so fill until a pause has made none: the bytes
    // the peer could read have stopped growing across it.
    const std::string block(4096, 'f');
    auto peerHolds = [&] {
        int count = 0;
        ioctl(f.pty.masterFd(), FIONREAD, &count);
        return count;
    };
    for (int round = 0, before = -1; round < 50; ++round) {
        for (int i = 0; i < 32; ++i) {
            f.port.write(block, 10ms);
        }
        std::this_thread::sleep_for(50ms);
        const int now = peerHolds();
        if (now == before) {
            break;
        }
        before = now;
    }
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
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, f.link.Timer1Timer());
    QVERIFY(!f.port.isOpen());
    f.link.Timer1Timer(); // the closed port makes later passes do nothing
    QCOMPARE(f.link.log().lines(), std::vector<std::string>{"L1"});
    QCOMPARE(f.link.PartialLine(), std::string("part"));
}

QTEST_GUILESS_MAIN(SerialPortTest)
#include "tst_serialport.moc"
