// The pseudo-terminal pair the simulated modem answers on: its creation in raw
// mode, the symbolic link to its slave device, and plain blocking reads and
// writes on its master side.

#include "SimModemPrivate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace mero::sim {

using namespace std::chrono_literals;

Pty::Pty(const std::string& linkPath)
{
    openPair();
    if (!linkPath.empty()) {
        try {
            makeLink(linkPath);
        } catch (...) {
            hangUp();
            throw;
        }
        m_linkPath = linkPath;
    }
}

void Pty::openPair()
{
    auto fail = [this](const std::string& what) {
        const int saved = errno;
        closeFd(m_slaveKeep);
        closeFd(m_master);
        errno = saved;
        throwErrno(what);
    };

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        throwErrno("posix_openpt");
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        fail("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(m_master, name.data(), name.size()) != 0) {
        fail("ptsname");
    }
    m_slavePath = name.data();

    // Kept open for the whole life of the pair: while any slave descriptor is
    // open the master never reads EIO, so the console may close and reopen the
    // device as often as it likes.
    m_slaveKeep = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeep < 0) {
        fail("open " + m_slavePath);
    }
    // Raw: the line discipline neither echoes nor turns CR into LF, and ESC,
    // Ctrl-Z, XON and XOFF pass as plain bytes.
    termios raw{};
    if (::tcgetattr(m_slaveKeep, &raw) != 0) {
        fail("tcgetattr " + m_slavePath);
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slaveKeep, TCSANOW, &raw) != 0) {
        fail("tcsetattr " + m_slavePath);
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl O_NONBLOCK");
    }
}

// The link is made under a temporary name and renamed over linkPath, so that
// whoever opens linkPath meanwhile finds either the old device or the new one.
void Pty::makeLink(const std::string& linkPath) const
{
    struct stat info
    {
    };
    if (::lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        errno = EEXIST;
        throwErrno(linkPath + " exists and is not a symbolic link");
    }
    const std::string temporary = linkPath + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(m_slavePath.c_str(), temporary.c_str()) != 0) {
        throwErrno("symlink " + linkPath);
    }
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("rename to " + linkPath);
    }
}

// Removes the link only while it is still ours: another modem may have taken
// the path over since.
void Pty::removeLink() const
{
    if (m_linkPath.empty()) {
        return;
    }
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(m_linkPath.c_str(), target.data(), target.size() - 1);
    if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == m_slavePath) {
        ::unlink(m_linkPath.c_str());
    }
}

void Pty::unplug()
{
    removeLink();
    hangUp();
}

// The new pair must not take the number of the old one, as an adapter that
// comes back is given another ttyUSB name: the kernel hands out the lowest
// free number, so a pair that gets the old number is held while another is
// made, and then let go.
void Pty::plugIn(const std::string& avoid)
{
    openPair();
    if (m_slavePath == avoid) {
        const int heldMaster = m_master;
        const int heldSlave = m_slaveKeep;
        m_master = -1;
        m_slaveKeep = -1;
        try {
            openPair();
        } catch (...) {
            ::close(heldSlave);
            ::close(heldMaster);
            throw;
        }
        ::close(heldSlave);
        ::close(heldMaster);
    }
    if (!m_linkPath.empty()) {
        makeLink(m_linkPath);
    }
}

Pty::~Pty()
{
    unplug();
}

void Pty::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_master < 0) {
            errno = EBADF;
            throwErrno("write to a hung-up line");
        }
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{m_master, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            throwErrno("write " + m_slavePath);
        }
    }
}

std::string Pty::read(std::chrono::milliseconds timeout)
{
    std::string bytes;
    if (m_master < 0) {
        return bytes;
    }
    pollfd in{m_master, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(timeout.count())) <= 0 || !(in.revents & POLLIN)) {
        return bytes;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string Pty::readUntil(std::string_view terminator, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    while (!bytes.ends_with(terminator)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        bytes += read(left);
    }
    return bytes;
}

void Pty::hangUp()
{
    closeFd(m_master);
    closeFd(m_slaveKeep);
}

} // namespace mero::sim
