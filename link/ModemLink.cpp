#include "ModemLink.h"

#include "LinkConstants.h"

#include <chrono>
#include <thread>

namespace mero {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCr = 13;
constexpr char kLf = 10;

// Spins on the clock until span has passed since start: nothing is read and no
// window message is handled meanwhile, so what the modem sends stays queued.
void BusyWaitUntil(Clock::time_point start, std::chrono::microseconds span)
{
    while (Clock::now() - start < span) {
    }
}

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

void ModemLink::completeLine()
{
    m_lastCompleted = m_partialLine;
    m_log.append(m_linePrefix + m_partialLine);
    m_linePrefix.clear();
    m_partialLine.clear();
}

void ModemLink::Timer1Timer()
{
    if (!m_port.isOpen()) {
        return;
    }
    std::string bytes;
    try {
        const std::size_t waiting = m_port.bytesWaiting();
        if (waiting > 0) {
            bytes = m_port.read(waiting);
        }
    } catch (const SerialError& error) {
        // A line that has failed fails on every later pass too: close it, so
        // the failure is reported once and passes do nothing until the user
        // opens the port again. Lines already received stay in the log.
        m_port.close();
        throw SerialError("The connection on COM" + std::to_string(portNumber()) +
                              " has failed and the port was closed. Open it again with \"RS232 Setup ...\" "
                              "or \"Load Parameters from Modem\".",
                          error.reason());
    }

    if (!bytes.empty()) {
        m_lastCompleted.clear();
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (c == kLf || c == kCr) {
                // The second byte of a CR LF or LF CR pair ends nothing.
                const char other = c == kLf ? kCr : kLf;
                if (m_lastChar != static_cast<unsigned char>(other)) {
                    completeLine();
                }
            } else {
                m_partialLine.push_back(c);
                if (m_partialLine.size() >= kMaxPartialLine) {
                    completeLine(); // a flood without line ends is logged in pieces
                }
            }
            m_lastChar = b;
        }

        // Classify once per pass: "ERROR", then the prompt, then "OK". Only the
        // last line completed in this pass counts.
        if (!AwaitPrompt && m_lastCompleted == "ERROR") {
            CurrentResponse = rcError;
        } else if (!m_partialLine.empty() && m_partialLine.front() == '>') {
            CurrentResponse = rcPrompt;
            m_linePrefix = ">";
            m_partialLine = m_partialLine.substr(1, kPromptRetainedChars);
            AwaitPrompt = false;
        } else if (!AwaitPrompt && m_lastCompleted == "OK") {
            CurrentResponse = rcOk;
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
    const auto start = Clock::now();
    BusyWaitUntil(start, kPacingWait);
    std::string line(command);
    line.push_back(kCr);
    m_port.write(line, WriteTimeout(line.size()));
    return WaitForResponse(timeoutMs);
}

ResponseCode ModemLink::WaitForResponse(int timeoutMs)
{
    CurrentResponse = rcNone;
    const auto start = Clock::now();
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    auto elapsed = Clock::duration::zero();
    // The code test comes first: a code set by the last pass before the
    // deadline wins over the timeout.
    while (CurrentResponse == rcNone && elapsed < timeout) {
        std::this_thread::sleep_for(kWaitStepSleep);
        Timer1Timer();
        elapsed = Clock::now() - start;
    }
    AwaitPrompt = false;
    return CurrentResponse != rcNone ? CurrentResponse : rcTimeout;
}

bool ModemLink::WaitForFinalResponse(int limitMs)
{
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(limitMs);
    auto elapsed = Clock::duration::zero();
    while (!HasFinalResponse() && elapsed < limit) {
        std::this_thread::sleep_for(kWaitStepSleep);
        Timer1Timer();
        elapsed = Clock::now() - start;
    }
    return HasFinalResponse();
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
