#pragma once

// Borrowing a modem from the gateway merod: when the port the console wants
// is held by merod, the console asks merod's control socket to hold that
// modem. merod's worker finishes the job under way, closes the port and
// releases its locks, and answers; the console then opens the port. The hold
// lasts as long as this loan's connection: when the loan ends (the console
// closes the port), or the console ends or is killed and the system closes
// the connection, merod takes the port back.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mero {

// Whether process pid is merod (its program's name).
bool IsGatewayProcess(long pid);

// The control sockets where merod may answer: $MERO_CONTROL_SOCKET,
// $XDG_RUNTIME_DIR/mero/merod.sock, /run/mero/merod.sock.
std::vector<std::string> GatewaySocketCandidates();

class GatewayLoan
{
public:
    ~GatewayLoan();
    GatewayLoan(const GatewayLoan&) = delete;
    GatewayLoan& operator=(const GatewayLoan&) = delete;

    // Asks the merod of process pid (the one at the first of sockets that
    // says so) to release device, and waits up to timeout for it; waiting is
    // called now and then meanwhile. Null, with error saying why, when no
    // merod lends it.
    static std::unique_ptr<GatewayLoan> Borrow(const std::string& device, long pid,
                                               const std::vector<std::string>& sockets,
                                               std::chrono::milliseconds timeout,
                                               const std::function<void()>& waiting, std::string& error);

private:
    explicit GatewayLoan(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace mero
