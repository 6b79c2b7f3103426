#pragma once

// Serial port on a POSIX terminal device: a non-blocking descriptor, the
// waiting byte count from FIONREAD, writes bounded by poll. The device is held
// exclusively (TIOCEXCL, an advisory lock on the device, and the system's lock
// file where a lock folder is in use), so two programs never talk to one modem.

#include "SerialPort.h"

#include <string>

namespace mero {

class PosixSerialPort : public SerialPort
{
public:
    PosixSerialPort() = default;
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void open(const std::string& device, const LineSettings& line) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    int readinessDescriptor() const override { return m_fd; }
    void setFlowControl(const FlowControl& flow) override;
    std::size_t bytesWaiting() override;
    std::string read(std::size_t max) override;
    std::size_t readWaiting(char* buffer, std::size_t room) override;
    void write(std::string_view bytes, std::chrono::milliseconds timeout) override;
    bool waitReadable(std::chrono::steady_clock::time_point deadline,
                      std::span<const int> alsoWatch = {}) override;

    // Whether the last flow-control setting could raise DTR (a pseudo-terminal
    // has no modem lines; the port stays usable without them).
    bool modemLinesSupported() const { return m_modemLines; }

    // Folder of the system's lock files ("LCK..name"); empty disables them.
    static void setLockDirectory(const std::string& folder);
    // The live process whose lock file holds device, or 0 when none does.
    static long lockOwner(const std::string& device);

private:
    void configure(const LineSettings& line);
    void takeLockFile(const std::string& device);
    void releaseLockFile();
    // Closes the port and raises the error, with the system's reason for it.
    [[noreturn]] void fail(SerialErrorKind kind, const std::string& what, int error);
    // The same for a call on the open line; the kind follows from the error.
    [[noreturn]] void fail(const std::string& what, int error);

    int m_fd = -1;
    std::string m_device;
    std::string m_lockFile;
    bool m_modemLines = true;
};

// Sets a speed that has no Bnnn constant (14400, 56000) on an open descriptor.
// Returns false with errno set when the system refuses it.
bool SetCustomSpeed(int fd, int bitsPerSecond);

} // namespace mero
