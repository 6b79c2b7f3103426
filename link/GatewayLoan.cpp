#include "GatewayLoan.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mero {

namespace {

using Clock = std::chrono::steady_clock;

int Connect(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendLine(int fd, const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n =
            ::send(fd, line.constData() + sent, static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// One line of the socket's answers, waiting until deadline; empty when none
// came (the connection closed, the time ran out).
QJsonObject ReadLine(int fd, std::string& buffer, Clock::time_point deadline,
                     const std::function<void()>& waiting)
{
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            const QByteArray line = QByteArray::fromStdString(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            return QJsonDocument::fromJson(line).object();
        }
        if (buffer.size() > 65536 || Clock::now() >= deadline) {
            return {};
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (waiting) {
            waiting();
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return {};
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

bool IsGatewayProcess(long pid)
{
    if (pid <= 0) {
        return false;
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "merod";
}

std::vector<std::string> GatewaySocketCandidates()
{
    std::vector<std::string> sockets;
    if (const char* given = std::getenv("MERO_CONTROL_SOCKET"); given && *given) {
        sockets.emplace_back(given);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        sockets.push_back(std::string(runtime) + "/mero/merod.sock");
    }
    sockets.emplace_back("/run/mero/merod.sock");
    return sockets;
}

GatewayLoan::~GatewayLoan()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<GatewayLoan> GatewayLoan::Borrow(const std::string& device, long pid,
                                                 const std::vector<std::string>& sockets,
                                                 std::chrono::milliseconds timeout,
                                                 const std::function<void()>& waiting, std::string& error)
{
    const auto deadline = Clock::now() + timeout;
    error = "no control socket of the gateway (process " + std::to_string(pid) + ") answers";
    for (const std::string& path : sockets) {
        const int fd = Connect(path);
        if (fd < 0) {
            continue;
        }
        std::unique_ptr<GatewayLoan> loan(new GatewayLoan(fd));
        std::string buffer;
        // The merod at this socket must be the one that holds the port.
        const auto askDeadline = std::min(deadline, Clock::now() + std::chrono::seconds(5));
        if (!SendLine(fd, QJsonObject{{QStringLiteral("command"), QStringLiteral("status")}})) {
            continue;
        }
        const QJsonObject status = ReadLine(fd, buffer, askDeadline, waiting);
        if (status.value(QLatin1String("pid")).toInteger() != pid) {
            continue;
        }
        if (!SendLine(fd, QJsonObject{{QStringLiteral("command"), QStringLiteral("hold")},
                                      {QStringLiteral("device"), QString::fromLocal8Bit(device.c_str())}})) {
            error = "the gateway's control socket " + path + " closed";
            return nullptr;
        }
        for (;;) {
            const QJsonObject answer = ReadLine(fd, buffer, deadline, waiting);
            if (answer.isEmpty()) {
                error = "the gateway did not release " + device + " in time";
                return nullptr;
            }
            if (answer.value(QLatin1String("ok")) == QJsonValue(false)) {
                error =
                    "the gateway refused: " + answer.value(QLatin1String("error")).toString().toStdString();
                return nullptr;
            }
            if (answer.value(QLatin1String("event")).toString() == QLatin1String("released")) {
                return loan;
            }
        }
    }
    return nullptr;
}

} // namespace mero
