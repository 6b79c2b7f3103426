#pragma once

// What the console needs of a serial port. Errors are raised as SerialError:
// one of a few kinds, which the console explains in its own words, and the
// system's own reason, so a user can mend the cause.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace mero {

// Why a port could not be opened or has stopped working.
enum class SerialErrorKind
{
    NoDevice,  // nothing at the device's path: unplugged, removed, never bound
    NoAccess,  // the device exists, but this user may not open it
    InUse,     // another program holds the device (exclusive use, its lock, a lock file)
    NotSerial, // a file, a FIFO or a device that is no serial line
    HungUp,    // the line went away while it was open, or answers only with I/O errors
    Other,     // anything else; the system's reason says what
};

class SerialError : public std::runtime_error
{
public:
    SerialError(SerialErrorKind kind, const std::string& what, std::string reason = {})
        : std::runtime_error(what), m_kind(kind), m_reason(std::move(reason))
    {
    }
    // An error of kind Other.
    SerialError(const std::string& what, std::string reason = {})
        : SerialError(SerialErrorKind::Other, what, std::move(reason))
    {
    }
    SerialErrorKind kind() const { return m_kind; }
    // The system's reason (for example "/dev/ttyUSB0: Permission denied"), possibly empty.
    const std::string& reason() const { return m_reason; }

private:
    SerialErrorKind m_kind;
    std::string m_reason;
};

enum class Parity
{
    None,
    Odd,
    Even,
    Mark,
    Space
};
enum class StopBits
{
    One,
    OneAndHalf,
    Two
};

struct LineSettings
{
    int baudRate = 9600; // bits per second
    int dataBits = 8;    // 5..8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

enum class RtsControl
{
    Disable,
    Enable,
    Handshake,
    Toggle
};
enum class DtrControl
{
    Disable,
    Enable,
    Handshake
};

struct FlowControl
{
    bool outCtsFlow = false;
    bool outDsrFlow = false;
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    RtsControl rts = RtsControl::Disable;
    DtrControl dtr = DtrControl::Disable;
};

class SerialPort
{
public:
    virtual ~SerialPort() = default;

    // Opens and configures the device; nothing happens when it is already open.
    // Raises SerialError when it cannot be opened, locked or configured.
    virtual void open(const std::string& device, const LineSettings& line) = 0;
    // Closes the device; nothing happens when it is closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // A descriptor that polls readable while received bytes wait or the line
    // has failed, for an event loop to watch between exchanges; -1 while the
    // port is closed, and always for a port that has none.
    virtual int readinessDescriptor() const { return -1; }
    // Told readinessDescriptor() whenever it changes: once an open has
    // succeeded, and with -1 as the port closes, before the old descriptor is
    // released, so that no watch outlives it. One listener; empty for none.
    void setReadinessListener(std::function<void(int descriptor)> listener)
    {
        m_readinessListener = std::move(listener);
    }

    // Applies the flow-control options at once. Options that the device cannot
    // carry (modem lines of a pseudo-terminal) are remembered and ignored.
    virtual void setFlowControl(const FlowControl& flow) = 0;
    // Number of received bytes in the input queue. Raises SerialError when the
    // device has failed (hung up, removed).
    virtual std::size_t bytesWaiting() = 0;
    // Reads at most max bytes that are already waiting; never waits for more.
    virtual std::string read(std::size_t max) = 0;
    // Reads bytes that are already waiting into buffer, at most room of them,
    // and returns how many; 0 when none wait. Fails as bytesWaiting() followed
    // by read() would. A port that can read what waits without asking first
    // saves that question: a flood costs one system call per read.
    virtual std::size_t readWaiting(char* buffer, std::size_t room);
    // Writes all bytes in order; returns when they are written or the timeout has
    // passed. Raises SerialError when the port is closed or the write fails.
    virtual void write(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
    // Sleeps until received bytes wait, the line reports a failure (which the
    // next bytesWaiting raises), one of the descriptors in alsoWatch becomes
    // readable (the link's stop request, the program's signal pipe) or the
    // deadline passes; false when the deadline passed first. Those descriptors
    // are watched, never read. A port that cannot wait watches them alone for
    // a millisecond and says bytes may be there.
    virtual bool waitReadable(std::chrono::steady_clock::time_point deadline,
                              std::span<const int> alsoWatch = {});

protected:
    void readinessChanged(int descriptor) const
    {
        if (m_readinessListener) {
            m_readinessListener(descriptor);
        }
    }

private:
    std::function<void(int)> m_readinessListener;
};

// The serial backend of this platform.
std::unique_ptr<SerialPort> CreateSystemSerialPort();

} // namespace mero
