// The answering loop: the thread that reads the line, the wake pipe that
// stops or rouses it, the line discipline that cuts the bytes into command
// lines and control bytes, the echo, the scripted faults, and the writes of
// every answer onto the line, at once or, for a late modem, when it is due.

#include "SimModemPrivate.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace mero::sim {

using namespace std::chrono_literals;

namespace {

// A command line longer than this keeps only its first characters; the rest is
// dropped, so that a console that never sends CR cannot exhaust memory.
constexpr std::size_t kMaxLineLength = 64 * 1024;
// Gap between the bytes of an answer under SplitAnswers.
constexpr auto kSplitGap = 2ms;
// How often a write into a full line looks whether the modem is stopping.
constexpr auto kWriteRetry = 50ms;

} // namespace

// ---------------------------------------------------------------------------
// Running

void SimModem::start()
{
    if (m_thread.joinable()) {
        return;
    }
    m_abortWrites = false;
    m_running = true;
    m_thread = std::thread([this] { loop(); });
}

void SimModem::stop()
{
    m_running = false;
    m_abortWrites = true;
    wake();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void SimModem::run()
{
    m_abortWrites = false;
    m_running = true;
    loop();
}

void SimModem::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this fails.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
}

void SimModem::drainWake()
{
    std::array<char, 64> sink{};
    while (::read(m_wakeRead, sink.data(), sink.size()) > 0) {
    }
}

// Waits for duration; false when the modem is told to stop or is unplugged
// meanwhile.
bool SimModem::pause(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (m_running && m_unplugForMs < 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return true;
        }
        pollfd wakeUp{m_wakeRead, POLLIN, 0};
        if (::poll(&wakeUp, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX))) > 0) {
            drainWake(); // the loop reads its state afresh, so the wake-up is not needed there
        }
    }
    return false;
}

void SimModem::hangUpLine()
{
    std::lock_guard lock(m_writeMutex);
    m_pty.hangUp();
}

void SimModem::unplug(std::chrono::milliseconds away)
{
    m_unplugForMs = std::max<long long>(away.count(), 0);
    wake();
}

// On the answering thread: the adapter goes with the line and whatever was on
// its way, and comes back under another number after the time asked for.
void SimModem::replug()
{
    const std::chrono::milliseconds away(m_unplugForMs.exchange(-1));
    std::string oldSlave;
    {
        std::lock_guard lock(m_writeMutex);
        oldSlave = m_pty.slavePath();
        m_pty.unplug();
    }
    m_lateAnswers.clear();
    m_lineBuffer.clear();
    // Unplugged again meanwhile: it comes back now, and the loop unplugs it anew.
    if (!pause(away) && !m_running) {
        return;
    }
    {
        std::lock_guard lock(m_writeMutex);
        m_pty.plugIn(oldSlave);
        std::lock_guard stateLock(m_mutex);
        m_slaveName = m_pty.slavePath();
    }
    ++m_returns;
}

void SimModem::loop()
{
    {
        std::lock_guard lock(m_mutex);
        m_loopActive = true;
    }
    std::array<char, 4096> buffer{};
    while (m_running) {
        if (m_unplugForMs >= 0) {
            replug();
            continue;
        }
        Fault fault = Fault::None;
        {
            std::lock_guard lock(m_mutex);
            fault = m_fault;
        }
        if (fault == Fault::HangUp) {
            hangUpLine();
        }
        // Under StopReading, and after a hang-up, only the wake pipe is watched:
        // the console's bytes stay in the line until it is full.
        const int master = m_pty.masterFd();
        const bool reading = master >= 0 && fault != Fault::StopReading;
        std::array<pollfd, 2> fds{{{m_wakeRead, POLLIN, 0}, {master, POLLIN, 0}}};
        const int polled = ::poll(fds.data(), reading ? 2 : 1, msUntilNextAnswer());
        sendDueAnswers();
        if (polled < 0) {
            continue; // EINTR
        }
        if (fds[0].revents & POLLIN) {
            drainWake();
        }
        if (!reading || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            for (ssize_t i = 0; i < n && m_running; ++i) {
                handleByte(buffer[static_cast<std::size_t>(i)]);
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            pause(50ms); // a failing line: do not spin on it
        }
    }
    m_lateAnswers.clear(); // a modem that stops gives no more answers
    Fault fault = Fault::None;
    {
        std::lock_guard lock(m_mutex);
        m_loopActive = false;
        fault = m_fault;
    }
    if (fault == Fault::HangUp) {
        hangUpLine();
    }
}

// ---------------------------------------------------------------------------
// Receiving

// The console ends each command line with CR and sends ESC and Ctrl-Z as single
// bytes. An LF is never part of a command and is passed over.
void SimModem::handleByte(char c)
{
    recordByte(c);
    switch (c) {
    case kCr: {
        std::string line;
        line.swap(m_lineBuffer);
        handleLine(line);
        break;
    }
    case kLf:
        break;
    case kEsc:
    case kCtrlZ:
        m_lineBuffer.clear(); // an unfinished command is cancelled, as on the modem's keypad
        handleControl(c);
        break;
    default:
        if (m_lineBuffer.empty()) {
            m_lineStartUs = WallClockUs();
        }
        if (m_lineBuffer.size() < kMaxLineLength) {
            m_lineBuffer.push_back(c);
        }
        break;
    }
}

void SimModem::handleLine(const std::string& line)
{
    record(line, false);
    Reply reply;
    bool echo = false;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
        if (fault == Fault::Silent) {
            return;
        }
        echo = m_echo; // the echo setting in force when the line arrived
        if (fault == Fault::OnlyError) {
            reply = line.empty() ? Reply{} : Reply::error();
        } else {
            reply = respond(line);
        }
    }
    // The modem echoes a line as it came, CR included, ahead of its answer.
    if (echo) {
        writeOut(line + kCr, fault == Fault::SplitAnswers);
    }
    send(reply, fault, delay);
}

// Outside a dialogue ESC and Ctrl-Z change nothing; the console sends both
// before its first "AT" to close a dialogue that may still be open.
void SimModem::handleControl(char c)
{
    record(std::string(1, c), true);
    Reply reply;
    Accepted accepted;
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds verdictDelay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
        if (fault == Fault::Silent || fault == Fault::OnlyError || !m_inDialogue) {
            return;
        }
        reply = endDialogue(c, accepted);
        verdictDelay = m_verdictDelay;
    }
    // A late verdict: the modem works on the job meanwhile and reads nothing.
    if (!reply.empty() && (verdictDelay <= std::chrono::milliseconds(0) || pause(verdictDelay))) {
        accepted.answered = send(reply, fault, delay);
    }
    writeRecord(accepted);
}

// ---------------------------------------------------------------------------
// Sending

void SimModem::answer(const std::string& text)
{
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
        delay = m_delay;
    }
    send(Reply{{text}, false}, fault, delay);
}

// Each answer line goes out as CR LF text CR LF, the prompt as CR LF "> " with
// no line end; NoLineEnds leaves the CR LF out.
bool SimModem::send(const Reply& reply, Fault fault, std::chrono::milliseconds delay)
{
    if (reply.empty()) {
        return false;
    }
    if (fault == Fault::Delay && !pause(delay)) {
        return false;
    }
    const std::string_view frame = fault == Fault::NoLineEnds ? "" : "\r\n";
    std::string bytes;
    for (const std::string& line : reply.lines) {
        bytes.append(frame).append(line).append(frame);
    }
    if (reply.prompt) {
        bytes.append(frame).append("> ");
    }
    if (fault == Fault::Late) {
        m_lateAnswers.push_back({std::chrono::steady_clock::now() + delay, std::move(bytes)});
        return true;
    }
    return writeOut(bytes, fault == Fault::SplitAnswers);
}

// A late answer goes out once it is due, while the loop goes on reading.
void SimModem::sendDueAnswers()
{
    while (!m_lateAnswers.empty() && m_lateAnswers.front().due <= std::chrono::steady_clock::now()) {
        writeOut(m_lateAnswers.front().bytes, false);
        m_lateAnswers.pop_front();
    }
}

// How long the loop may wait for the line: until the next late answer is due,
// or for ever (-1).
int SimModem::msUntilNextAnswer() const
{
    if (m_lateAnswers.empty()) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_lateAnswers.front().due -
                                                                   std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

bool SimModem::writeOut(std::string_view bytes, bool split)
{
    std::lock_guard lock(m_writeMutex);
    if (!split) {
        return writeAll(bytes);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (m_abortWrites) {
                return false;
            }
            std::this_thread::sleep_for(kSplitGap);
        }
        if (!writeAll(bytes.substr(i, 1))) {
            return false;
        }
    }
    return true;
}

// Writes with m_writeMutex held. When the line is full it waits for room, and
// gives up only when the modem stops or the line is hung up.
bool SimModem::writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const int master = m_pty.masterFd();
        // A modem whose adapter is being pulled out sends nothing more.
        if (master < 0 || m_unplugForMs >= 0) {
            return false;
        }
        const ssize_t n = ::write(master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        {
            std::lock_guard stateLock(m_mutex);
            if (m_fault == Fault::HangUp) {
                return false;
            }
        }
        if (m_abortWrites) {
            return false;
        }
        pollfd out{master, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(kWriteRetry.count()));
    }
    return true;
}

void SimModem::inject(std::string_view bytes)
{
    writeOut(bytes, false);
}

// ---------------------------------------------------------------------------
// Faults

void SimModem::setFault(Fault fault, std::chrono::milliseconds delay)
{
    bool loopActive = false;
    {
        std::lock_guard lock(m_mutex);
        m_fault = fault;
        m_delay = delay;
        loopActive = m_loopActive;
    }
    // The answering thread closes the line itself, so that it never polls or
    // reads a descriptor that is closed under it; without it, close here.
    if (fault == Fault::HangUp && !loopActive) {
        hangUpLine();
    }
    wake();
}

} // namespace mero::sim
