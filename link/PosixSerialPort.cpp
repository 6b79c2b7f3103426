#include "PosixSerialPort.h"

#include "LinkClock.h"
#include "SystemReason.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace mero {

namespace {

// The folder of the system's lock files: set once as a program starts (tests
// point it into their scratch folder), read by every port as it opens, on
// whichever thread that runs; the lock keeps those reads whole.
std::mutex g_lockDirectoryMutex;
std::string g_lockDirectory = "/var/lock";

std::string LockDirectory()
{
    const std::lock_guard lock(g_lockDirectoryMutex);
    return g_lockDirectory;
}

// The system's reason: the device and the system's text for the error.
std::string Reason(const std::string& device, int error)
{
    return device + ": " + SystemReason(error);
}

// What a failed open() tells about the device.
SerialErrorKind OpenErrorKind(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return SerialErrorKind::NoDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return SerialErrorKind::NoAccess;
    case EBUSY: // another program holds the device with TIOCEXCL
        return SerialErrorKind::InUse;
    case EISDIR:
    case ENOTTY:
        return SerialErrorKind::NotSerial;
    case EIO: // a terminal whose other side has gone
        return SerialErrorKind::HungUp;
    default:
        return SerialErrorKind::Other;
    }
}

// What a failed call on an open line tells: a line that answers with I/O
// errors, or whose device has gone, has hung up.
SerialErrorKind LineErrorKind(int error)
{
    switch (error) {
    case EIO:
    case ENODEV:
    case ENXIO:
        return SerialErrorKind::HungUp;
    case ENOTTY:
        return SerialErrorKind::NotSerial;
    default:
        return SerialErrorKind::Other;
    }
}

// Polls the descriptor until one of events (or a failure) is reported or the
// deadline passes. Returns the events reported, 0 when the deadline passed.
short PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    pollfd pfd{fd, events, 0};
    const int ready = mero::PollUntil(std::span<pollfd>(&pfd, 1), deadline);
    if (ready < 0) {
        return POLLERR;
    }
    return ready > 0 ? pfd.revents : 0;
}

bool StandardSpeed(int bits, speed_t& speed)
{
    struct Entry
    {
        int bits;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {110, B110},       {300, B300},       {600, B600},       {1200, B1200},   {2400, B2400},
        {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400}, {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800},
    };
    for (const Entry& entry : kSpeeds) {
        if (entry.bits == bits) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Name of the lock file of a device: its path below /dev with "/" turned into
// "_" (/dev/ttyUSB0 -> LCK..ttyUSB0, /dev/pts/3 -> LCK..pts_3).
std::string LockName(const std::string& device)
{
    char resolved[PATH_MAX];
    std::string path = realpath(device.c_str(), resolved) != nullptr ? std::string(resolved) : device;
    if (path.rfind("/dev/", 0) == 0) {
        path.erase(0, 5);
    }
    for (char& c : path) {
        if (c == '/') {
            c = '_';
        }
    }
    return "LCK.." + path;
}

bool ProcessAlive(long pid)
{
    if (pid <= 0 || pid > INT_MAX) {
        return false;
    }
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// How long another program may take to write its pid into a lock it has just
// made: an empty or unreadable lock younger than this is being written.
constexpr auto kLockWriteGrace = std::chrono::seconds(5);

// What a lock file says of its owner: the pid it holds ("%10d\n", leading and
// trailing blanks allowed), or none when it is empty or holds anything else.
struct LockOwner
{
    bool exists = false;
    std::optional<long> pid;
    bool young = false; // modified less than kLockWriteGrace ago
};

LockOwner ReadLockOwner(const std::string& file)
{
    LockOwner owner;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return owner;
    }
    owner.exists = true;
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    struct stat status
    {
    };
    const bool stated = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (stated) {
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        owner.young = std::chrono::system_clock::now() - modified < kLockWriteGrace;
    }
    if (n <= 0) {
        return owner;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    const std::size_t first = text.find_first_not_of(" \t");
    std::size_t end = first;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (first == std::string_view::npos || end == first || end - first > 9 ||
        text.find_first_not_of(" \t\r\n", end) != std::string_view::npos) {
        return owner;
    }
    owner.pid = std::strtol(buffer + first, nullptr, 10);
    return owner;
}

} // namespace

long PosixSerialPort::lockOwner(const std::string& device)
{
    const std::string folder = LockDirectory();
    if (folder.empty()) {
        return 0;
    }
    const LockOwner owner = ReadLockOwner(folder + "/" + LockName(device));
    return owner.pid && ProcessAlive(*owner.pid) ? *owner.pid : 0;
}

void PosixSerialPort::setLockDirectory(const std::string& folder)
{
    const std::lock_guard lock(g_lockDirectoryMutex);
    g_lockDirectory = folder;
}

PosixSerialPort::~PosixSerialPort()
{
    close();
}

void PosixSerialPort::fail(SerialErrorKind kind, const std::string& what, int error)
{
    const std::string reason = Reason(m_device, error);
    close();
    throw SerialError(kind, what + " (" + reason + ")", reason);
}

void PosixSerialPort::fail(const std::string& what, int error)
{
    fail(LineErrorKind(error), what, error);
}

void PosixSerialPort::open(const std::string& device, const LineSettings& line)
{
    if (isOpen()) {
        return;
    }
    m_device = device;
    if (device.empty()) {
        throw SerialError(SerialErrorKind::NoDevice, "No device is bound to this port",
                          "No device is bound to this port number.");
    }
    takeLockFile(device);
    m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        releaseLockFile();
        fail(OpenErrorKind(error), "Cannot open the device", error);
    }
    // A regular file, a FIFO or /dev/null opens as well as a terminal does.
    if (!isatty(m_fd)) {
        fail(SerialErrorKind::NotSerial, "The device is not a serial line", ENOTTY);
    }
    // Exclusive use: TIOCEXCL refuses further opens (except to privileged
    // users), the advisory lock refuses any program that asks for it too.
    if (ioctl(m_fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        const int error = errno;
        fail(LineErrorKind(error), "Cannot take the device for exclusive use", error);
    }
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            const std::string reason = m_device + ": locked by another program";
            close();
            throw SerialError(SerialErrorKind::InUse, "The device is in use", reason);
        }
        fail(LineErrorKind(error), "Cannot lock the device", error);
    }
    configure(line);
    readinessChanged(m_fd);
}

void PosixSerialPort::configure(const LineSettings& line)
{
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        fail("Cannot read the line settings", errno);
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    const int dataBits = line.dataBits >= 5 && line.dataBits <= 8 ? line.dataBits : 8;
    tio.c_cflag |= kSizes[dataBits - 5];
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (line.stopBits != StopBits::One) {
        tio.c_cflag |= CSTOPB; // 1.5 stop bits exist only with 5 data bits; the line gives 2
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = B9600;
    const bool standard = StandardSpeed(line.baudRate, speed);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        fail("Cannot apply the line settings", errno);
    }
    if (!standard && !SetCustomSpeed(m_fd, line.baudRate)) {
        const int error = errno;
        fail("Cannot set the speed of " + std::to_string(line.baudRate) + " bit/s", error);
    }
}

void PosixSerialPort::setFlowControl(const FlowControl& flow)
{
    if (!isOpen()) {
        return;
    }
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        fail("Cannot read the line settings", errno);
    }
    // Linux has one flag for the RTS/CTS handshake in both directions; DSR
    // flow control does not exist there.
    if (flow.outCtsFlow || flow.rts == RtsControl::Handshake) {
        tio.c_cflag |= CRTSCTS;
    } else {
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (flow.xonXoffOut) {
        tio.c_iflag |= IXON;
    }
    if (flow.xonXoffIn) {
        tio.c_iflag |= IXOFF;
    }
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        fail("Cannot apply the flow control", errno);
    }
    // DTR raised while the port is open. A pseudo-terminal has no modem lines:
    // the ioctl fails there, the port stays usable and nothing is reported.
    int lines = TIOCM_DTR;
    const int request = flow.dtr == DtrControl::Disable ? TIOCMBIC : TIOCMBIS;
    m_modemLines = ioctl(m_fd, static_cast<unsigned long>(request), &lines) == 0;
    if (flow.rts == RtsControl::Enable || flow.rts == RtsControl::Disable) {
        lines = TIOCM_RTS;
        const int rtsRequest = flow.rts == RtsControl::Enable ? TIOCMBIS : TIOCMBIC;
        m_modemLines = ioctl(m_fd, static_cast<unsigned long>(rtsRequest), &lines) == 0 && m_modemLines;
    }
}

void PosixSerialPort::close()
{
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        readinessChanged(-1); // while fd is still this port's
        ::close(fd);          // also drops the advisory lock and TIOCEXCL
    }
    releaseLockFile();
}

std::size_t PosixSerialPort::bytesWaiting()
{
    if (!isOpen()) {
        throw SerialError("The port is not open", "The port is not open.");
    }
    // One look tells a quiet line (the common case: one system call for the
    // periodic pass) from one with bytes waiting and from one that has gone (a
    // hang-up, an adapter pulled out), which FIONREAD alone does not. Bytes
    // still waiting on a line that has gone are handed over first.
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0 && errno != EINTR) {
        fail("Cannot query the received bytes", errno);
    }
    if (ready <= 0) {
        return 0;
    }
    if ((pfd.revents & POLLIN) != 0) {
        int count = 0;
        if (ioctl(m_fd, FIONREAD, &count) != 0) {
            fail("Cannot query the received bytes", errno);
        }
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        fail(SerialErrorKind::HungUp, "The line has hung up", (pfd.revents & POLLHUP) != 0 ? EIO : ENODEV);
    }
    return 0;
}

std::string PosixSerialPort::read(std::size_t max)
{
    if (!isOpen()) {
        throw SerialError("The port is not open", "The port is not open.");
    }
    std::string bytes(max, '\0');
    const ssize_t n = ::read(m_fd, bytes.data(), max);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return {};
        }
        fail("Cannot read from the device", errno);
    }
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

std::size_t PosixSerialPort::readWaiting(char* buffer, std::size_t room)
{
    if (!isOpen()) {
        throw SerialError("The port is not open", "The port is not open.");
    }
    // The descriptor does not block: a quiet line answers EAGAIN, which is the
    // one system call that bytesWaiting() would have spent on it. A line that
    // answers otherwise (a hang-up ends a read with EIO or end of file) is
    // looked at as bytesWaiting() looks at it, so it fails in the same words,
    // and bytes it still holds are handed over first.
    if (room == 0) {
        return 0;
    }
    const ssize_t n = ::read(m_fd, buffer, room);
    if (n > 0) {
        return static_cast<std::size_t>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    return SerialPort::readWaiting(buffer, room);
}

void PosixSerialPort::write(std::string_view bytes, std::chrono::milliseconds timeout)
{
    if (!isOpen()) {
        throw SerialError("The port is not open", "The port is not open.");
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            fail("Cannot write to the device", errno);
        }
        // Held back by flow control or a full buffer: wait for room until the
        // write timeout; the bytes not written then are given up.
        const short ready = PollUntil(m_fd, POLLOUT, deadline);
        if (ready == 0) {
            return;
        }
        if ((ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            fail(SerialErrorKind::HungUp, "The line has hung up", EIO);
        }
    }
}

bool PosixSerialPort::waitReadable(std::chrono::steady_clock::time_point deadline,
                                   std::span<const int> alsoWatch)
{
    if (!isOpen()) {
        return SerialPort::waitReadable(deadline, alsoWatch);
    }
    // A hang-up or error counts as ready: the pass that follows raises it.
    if (alsoWatch.empty()) {
        return PollUntil(m_fd, POLLIN, deadline) != 0;
    }
    // The port, and beside it the few descriptors the link watches.
    std::array<pollfd, 4> few{};
    std::vector<pollfd> many;
    std::span<pollfd> fds;
    if (alsoWatch.size() < few.size()) {
        fds = std::span<pollfd>(few.data(), alsoWatch.size() + 1);
    } else {
        many.resize(alsoWatch.size() + 1);
        fds = many;
    }
    fds[0] = pollfd{m_fd, POLLIN, 0};
    for (std::size_t i = 0; i < alsoWatch.size(); ++i) {
        fds[i + 1] = pollfd{alsoWatch[i], POLLIN, 0};
    }
    return mero::PollUntil(fds, deadline) != 0;
}

void PosixSerialPort::takeLockFile(const std::string& device)
{
    const std::string folder = LockDirectory();
    if (folder.empty() || access(folder.c_str(), W_OK) != 0) {
        return; // no lock folder in use here
    }
    const std::string file = folder + "/" + LockName(device);
    // The lock bears its name only once it holds the pid: it is written as a
    // temporary file first and then linked to the lock's name, which fails
    // when the name is taken. No other program ever finds this lock empty.
    std::string temporary = folder + "/LTMP." + std::to_string(getpid()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return; // the lock folder does not take our file: rely on the device lock
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    const bool written =
        ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(length)) == length;
    const bool closed = ::close(fd) == 0;
    struct Remove
    {
        const std::string& path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeTemporary{temporary};
    if (!written || !closed) {
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temporary.c_str(), file.c_str()) == 0) {
            m_lockFile = file;
            return;
        }
        if (errno != EEXIST) {
            return; // a folder without hard links: rely on the device lock
        }
        const LockOwner owner = ReadLockOwner(file);
        if (!owner.exists) {
            continue; // gone meanwhile
        }
        if (owner.pid && *owner.pid == getpid()) {
            return; // another port of this program holds it; the device lock decides
        }
        if (owner.pid && ProcessAlive(*owner.pid)) {
            throw SerialError(SerialErrorKind::InUse, "The device is in use",
                              device + ": in use by process " + std::to_string(*owner.pid) + " (lock file " +
                                  file + ")");
        }
        if (!owner.pid && owner.young) {
            // Another program that makes its lock and then writes it is
            // caught between the two.
            throw SerialError(SerialErrorKind::InUse, "The device is in use",
                              device + ": in use by another program (its lock file " + file +
                                  " is being written)");
        }
        unlink(file.c_str()); // left by a process that has died, or long since left unfinished
    }
}

void PosixSerialPort::releaseLockFile()
{
    if (!m_lockFile.empty()) {
        unlink(m_lockFile.c_str());
        m_lockFile.clear();
    }
}

std::unique_ptr<SerialPort> CreateSystemSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

} // namespace mero
