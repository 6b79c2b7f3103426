// The record of what the modem received: every line and control byte with its
// time, every byte unchanged, and the span of each SEND dialogue in them, with
// the queries and waits the tests read them by.

#include "SimModemPrivate.h"

#include <algorithm>

namespace mero::sim {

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
