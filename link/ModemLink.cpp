#include "ModemLink.h"

#include "LinkConstants.h"

#include <chrono>

namespace mero {

namespace {

constexpr char kCr = 13;

std::chrono::milliseconds WriteTimeout(std::size_t bytes)
{
    return kWriteTimeoutPerByte * static_cast<long>(bytes) + kWriteTimeoutConstant;
}

} // namespace

ModemLink::ModemLink(SerialPort& port, LinkHost& host) : m_port(port), m_host(host) {}

void ModemLink::LoadLinkSettings()
{
    m_settings = mero::LoadLinkSettings();
}

void ModemLink::SaveLinkSettings() const
{
    mero::SaveLinkSettings(m_settings);
}

bool ModemLink::OpenPort()
{
    try {
        LineSettings line = m_line;
        line.baudRate = BaudRateBits(m_settings.baudRate);
        m_port.open(m_settings.device(), line);
        // The console's fixed flow control, set after every open: output waits
        // for CTS, RTS signals the input side, DTR raised, no XON/XOFF.
        FlowControl flow;
        flow.outCtsFlow = true;
        flow.outDsrFlow = false;
        flow.xonXoffOut = false;
        flow.xonXoffIn = false;
        flow.rts = RtsControl::Handshake;
        flow.dtr = DtrControl::Enable;
        m_port.setFlowControl(flow);
        if (m_port.isOpen()) {
            m_linkState = lsOpen;
            return true;
        }
        m_linkState = lsOffline;
        SetCommandControlsEnabled(false);
        return false;
    } catch (const SerialError& error) {
        m_linkState = lsOffline;
        m_host.showError("can not open COM" + std::to_string(portNumber()), error.reason());
        SetCommandControlsEnabled(false);
        return false;
    }
}

void ModemLink::ClosePort()
{
    m_port.close();
}

[[noreturn]] void ModemLink::readFailed(const SerialError& error)
{
    // A line that has failed fails on every later pass too: close it, so the
    // failure is reported once and passes do nothing until the user opens the
    // port again. Lines already received stay in the log.
    m_port.close();
    throw SerialError("The connection on COM" + std::to_string(portNumber()) +
                          " has failed and the port was closed. Open it again with \"RS232 Setup ...\" "
                          "or \"Load Parameters from Modem\".",
                      error.reason());
}

std::size_t ModemLink::readQueue()
{
    // A pty hands over at most a few kilobytes per read: read again until the
    // queue is empty, within a budget that leaves the window its turn.
    const auto start = LinkClock::now();
    std::size_t taken = 0;
    m_backlog = false;
    try {
        for (;;) {
            const std::size_t waiting = m_port.bytesWaiting();
            if (waiting == 0) {
                break;
            }
            const std::string bytes = m_port.read(waiting);
            if (bytes.empty()) {
                break;
            }
            if (taken == 0) {
                m_reader.beginPass();
            }
            m_reader.take(bytes);
            taken += bytes.size();
            if (taken >= kReaderPassBytes || LinkClock::now() - start >= kReaderPassTime) {
                m_backlog = true;
                break;
            }
        }
    } catch (const SerialError& error) {
        readFailed(error);
    }
    return taken;
}

void ModemLink::Timer1Timer()
{
    m_passBytes = 0;
    if (!m_port.isOpen()) {
        return;
    }
    m_passBytes = readQueue();
    if (m_passBytes > 0) {
        const ResponseCode code = m_reader.classify(AwaitPrompt);
        if (code != rcNone) {
            CurrentResponse = code;
        }
        if (code == rcPrompt) {
            AwaitPrompt = false;
        }
    }
    if (CurrentResponse == rcOk || CurrentResponse == rcError) {
        SetCommandControlsEnabled(true);
    }
}

ResponseCode ModemLink::SendCommand(std::string_view command, int timeoutMs)
{
    if (m_linkState != lsOpen) {
        return rcNone;
    }
    // Pacing: nothing is read meanwhile, so what arrives stays queued for the
    // first pass of the wait.
    PauseUntil(LinkClock::now() + kPacingWait);
    std::string line(command);
    line.push_back(kCr);
    m_port.write(line, WriteTimeout(line.size()));
    return WaitForResponse(timeoutMs);
}

ResponseCode ModemLink::WaitForResponse(int timeoutMs)
{
    CurrentResponse = rcNone;
    const auto deadline = LinkClock::now() + std::chrono::milliseconds(timeoutMs);
    RunPassesUntil([this] { return CurrentResponse != rcNone; }, deadline);
    AwaitPrompt = false;
    return CurrentResponse != rcNone ? CurrentResponse : rcTimeout;
}

bool ModemLink::WaitForFinalResponse(int limitMs)
{
    return RunPassesUntil([this] { return HasFinalResponse(); },
                          LinkClock::now() + std::chrono::milliseconds(limitMs));
}

bool ModemLink::RunPassesUntil(const std::function<bool()>& done, LinkClock::time_point deadline)
{
    // A pass without bytes changes nothing, so the wait sleeps until bytes
    // arrive. The window repaints once the wait has lasted kWaitRepaintInterval
    // (an answer that comes sooner is not delayed by painting; the pacing wait
    // before the next command paints it), then at most once per interval while
    // received lines change it.
    auto repainted = LinkClock::now();
    bool changed = true;
    for (;;) {
        if (done()) {
            return true;
        }
        const auto now = LinkClock::now();
        if (now >= deadline) {
            return false;
        }
        if (changed && now - repainted >= kWaitRepaintInterval) {
            m_host.repaintWhileWaiting();
            repainted = now;
            changed = false;
        }
        const auto wake = changed ? std::min(deadline, repainted + kWaitRepaintInterval) : deadline;
        bool readable = false;
        if (m_port.isOpen()) {
            readable = m_port.waitReadable(wake);
        } else {
            SleepUntil(wake);
        }
        if (readable || LinkClock::now() >= deadline) {
            Timer1Timer();
            changed = changed || m_passBytes > 0;
            if (readable && m_passBytes == 0) {
                // Ready without bytes: look again a little later, never spin.
                SleepUntil(std::min(deadline, LinkClock::now() + kWaitStepSleep));
            }
        }
    }
}

void ModemLink::PauseUntil(LinkClock::time_point deadline)
{
    m_host.repaintWhileWaiting();
    SleepUntil(deadline);
}

void ModemLink::SendRawChar(char c)
{
    if (m_linkState == lsOpen) {
        m_port.write(std::string_view(&c, 1), WriteTimeout(1));
    }
}

void ModemLink::ReportNoResponse()
{
    m_host.showError("No response from modem on Com" + std::to_string(portNumber()), {});
    m_host.selectMiscPage();
}

void ModemLink::SetCommandControlsEnabled(bool enable)
{
    m_host.setCommandControlsEnabled(enable && m_linkState == lsOpen, enable);
}

} // namespace mero
