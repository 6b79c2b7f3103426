// The record of what the modem received: every line and control byte with its
// time, every byte unchanged, and the span of each SEND dialogue in them, with
// the queries and waits the tests read them by.

#include "SimModemPrivate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

namespace mero::sim {

long long WallClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// A JSON string of bytes, each the character of its own number.
void appendJsonString(std::string& out, std::string_view bytes)
{
    constexpr std::string_view kHex = "0123456789abcdef";
    out.push_back('"');
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte >= 0x7f) {
            out.append("\\u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

std::string_view verdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Error:
        return "error";
    case Verdict::Never:
        break;
    }
    return "none";
}

} // namespace

std::string AcceptedJsonLine(const Accepted& accepted, const std::string& modem)
{
    std::string out = "{\"modem\":";
    appendJsonString(out, modem);
    out.append(",\"send\":");
    appendJsonString(out, accepted.sendLine);
    out.append(",\"group\":");
    appendJsonString(out, accepted.group);
    out.append(",\"lines\":[");
    for (std::size_t i = 0; i < accepted.lines.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        appendJsonString(out, accepted.lines[i]);
    }
    out.append("],\"end\":\"").append(accepted.endByte == kCtrlZ ? "ctrl-z" : "esc");
    out.append("\",\"verdict\":\"").append(verdictWord(accepted.verdict));
    out.append("\",\"answered\":").append(accepted.answered ? "true" : "false");
    out.append(",\"send_at_us\":").append(std::to_string(accepted.sendAtUs));
    out.append(",\"end_at_us\":").append(std::to_string(accepted.endAtUs));
    out.append("}\n");
    return out;
}

void SimModem::setRecordFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        throwErrno("open " + path);
    }
    closeFd(m_recordFd);
    m_recordFd = fd;
}

// One write of the whole line: appends of several modems to one file do not
// interleave, and a modem killed later has lost nothing of what it wrote.
void SimModem::writeRecord(const Accepted& accepted)
{
    if (m_recordFd < 0) {
        return;
    }
    const std::string line = AcceptedJsonLine(accepted, devicePath());
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(m_recordFd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Said, not thrown: the modem goes on answering without the line.
            const std::error_code error(errno, std::generic_category());
            std::fprintf(stderr, "vorn-simmodem: the record file: %s\n", error.message().c_str());
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void SimModem::record(std::string bytes, bool control)
{
    Received item{std::move(bytes), control, std::chrono::steady_clock::now()};
    std::function<void(const Received&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_onReceived;
        if (m_recording) {
            m_received.push_back(item);
        }
    }
    m_receivedCv.notify_all();
    if (handler) {
        handler(item);
    }
}

// The dialogue record keeps every byte; a line begins after a CR or an end byte.
void SimModem::recordByte(char c)
{
    std::lock_guard lock(m_mutex);
    if (!m_recording) {
        return;
    }
    m_wire.push_back(c);
    if (c == kCr) {
        m_currentLineBegin = m_lineBegin;
        m_lineBegin = m_wire.size();
    } else if (c == kEsc || c == kCtrlZ) {
        m_lineBegin = m_wire.size();
    }
}

// With m_mutex held: the SEND line being answered begins a dialogue record.
void SimModem::openDialogue(const std::string& group, bool prompted)
{
    if (m_recording) {
        m_dialogues.push_back({group, std::min(m_currentLineBegin, m_wire.size()), m_wire.size(), prompted});
    }
}

// ---------------------------------------------------------------------------
// Reading the record

std::vector<Received> SimModem::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void SimModem::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_wire.clear();
    m_dialogues.clear();
    m_lineBegin = 0;
    m_currentLineBegin = 0;
}

std::string SimModem::receivedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_wire;
}

std::vector<Dialogue> SimModem::dialogues() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Dialogue> out;
    for (const DialogueSpan& span : m_dialogues) {
        const std::size_t end = span.open ? m_wire.size() : std::min(span.end, m_wire.size());
        const std::size_t begin = std::min(span.begin, end);
        out.push_back({span.group, m_wire.substr(begin, end - begin), span.open});
    }
    return out;
}

bool SimModem::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_receivedCv.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void SimModem::setReceivedHandler(std::function<void(const Received&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onReceived = std::move(handler);
}

void SimModem::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

} // namespace mero::sim
