#pragma once

// A simulated message modem on a pseudo-terminal. It creates the terminal,
// links its device at a path it is given, and answers on the master side as
// the modem does: plain "AT" commands, the extended "AT+T " set after
// "AT+VORN=2", queries answered from the parameters it holds, setters stored,
// the prompt dialogue of a SEND command, and scripted faults. It is the demo's
// modem and the tests' peer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mero::sim {

// A pseudo-terminal pair. The master side is ours; the slave side's path (or
// the link made to it) is what the console opens.
class Pty
{
public:
    // Creates the pair in raw mode; linkPath, when given, becomes a symbolic
    // link to the slave device (an existing link is replaced).
    explicit Pty(const std::string& linkPath = {});
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }
    // The path to open: the link when one was made, else the slave device.
    const std::string& devicePath() const { return m_linkPath.empty() ? m_slavePath : m_linkPath; }

    // Writes all bytes to the master side (blocking).
    void write(std::string_view bytes);
    // Reads what arrives on the master side within timeout (empty when nothing).
    std::string read(std::chrono::milliseconds timeout);
    // Reads until the collected bytes end with terminator or the timeout passes.
    std::string readUntil(std::string_view terminator, std::chrono::milliseconds timeout);
    // Closes the master side: the slave side sees a hang-up.
    void hangUp();

private:
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave side alive while the console reopens it
    std::string m_slavePath;
    std::string m_linkPath;
};

enum class Fault {
    None,
    Silent,         // reads everything, answers nothing
    OnlyError,      // answers every line with "ERROR"
    Delay,          // waits delay before each answer
    SplitAnswers,   // writes each answer one byte at a time, with short gaps
    NoLineEnds,     // answers without CR LF
    StopReading,    // stops reading the line, so the console's writes block
    HangUp,         // closes the line at once
};

// One line or control byte the modem received, with the time it arrived.
struct Received
{
    std::string bytes; // a command line without its CR, or a single ESC / Ctrl-Z
    bool control = false;
    std::chrono::steady_clock::time_point at;
};

class SimModem
{
public:
    explicit SimModem(const std::string& linkPath = {});
    ~SimModem();
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    const std::string& devicePath() const { return m_pty.devicePath(); }

    // Starts answering on a thread of its own; stop() or the destructor ends it.
    void start();
    void stop();
    // Runs the answering loop on the calling thread until stop() (program mode).
    void run();

    void setFault(Fault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // The parameters it holds: group word -> "key:value" pairs in order, and
    // setting name -> value. Start values make a believable modem.
    void setGroup(const std::string& group, const std::vector<std::pair<std::string, std::string>>& pairs);
    void setSetting(const std::string& name, const std::string& value);
    std::string setting(const std::string& name) const;
    std::string groupValue(const std::string& group, const std::string& key) const;

    // Everything received so far, in order.
    std::vector<Received> received() const;
    void clearReceived();
    // Waits until at least count items were received or timeout passed.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // Writes bytes to the console unasked (late answers, unsolicited reports).
    void inject(std::string_view bytes);

private:
    struct State;
    void loop();
    void handleByte(char c);
    void handleLine(const std::string& line);
    void answer(const std::string& text);

    Pty m_pty;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedCv;
    std::vector<Received> m_received;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_groups;
    std::map<std::string, std::string> m_settings;
    Fault m_fault = Fault::None;
    std::chrono::milliseconds m_delay{0};
    bool m_extended = false;
    bool m_echo = false;
    bool m_inDialogue = false;
    std::string m_lineBuffer;
};

} // namespace mero::sim
