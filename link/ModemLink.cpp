#include "ModemLink.h"

#include "GatewayLoan.h"
#include "LinkConstants.h"
#include "PosixSerialPort.h"
#include "SystemReason.h"
#include "Transcript.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mero {

namespace {

constexpr char kCr = 13;
// Room for one read: more than a terminal's line discipline holds (4 KiB).
constexpr std::size_t kReadChunk = 64 * 1024;

std::chrono::milliseconds WriteTimeout(std::size_t bytes)
{
    return kWriteTimeoutPerByte * static_cast<long>(bytes) + kWriteTimeoutConstant;
}

// The note while the link is lost: the port, the last reason, how it comes back.
std::string LinkLostNote(int portNumber, const std::string& reason)
{
    return "COM" + std::to_string(portNumber) + " is down (" + reason +
           "). Connect the modem again and the port reopens by itself, or choose another in \"RS232 "
           "Setup ...\".";
}

// The note while a device is at the lost port's path that the console will not
// open unasked.
std::string WaitingNote(int portNumber, const std::string& device, DeviceMatch match,
                        const DeviceIdentity& before, const DeviceIdentity& found)
{
    std::string text = "COM" + std::to_string(portNumber) + " is down: " + device + " is there again, but ";
    if (match == DeviceMatch::Other) {
        text += "it is another device (" + found.describe() + "; before, " + before.describe() + ").";
    } else {
        text += "the console cannot tell whether it is the device that went away (" + found.describe() + ").";
    }
    return text + " It is not opened by itself: \"Load Parameters from Modem\" opens it, \"RS232 Setup ...\" "
                  "chooses another port.";
}

std::string LinkBackNote(int portNumber)
{
    return "COM" + std::to_string(portNumber) +
           " is open again. \"Load Parameters from Modem\" reads the modem's values; until then the "
           "pages keep what they show.";
}

} // namespace

std::string OpenFailureExplanation(SerialErrorKind kind, int portNumber, const std::string& device)
{
    // One sentence or clause a line: the box shows each line unbroken.
    const std::string port = "COM" + std::to_string(portNumber);
    switch (kind) {
    case SerialErrorKind::NoDevice:
        if (device.empty()) {
            return "No device is bound to " + port + ".\nBind one in \"RS232 Setup ...\".";
        }
        return "There is no device " + device +
               ".\nCheck that the modem or its USB adapter is plugged in,\nand which device \"RS232 Setup "
               "...\" binds to " +
               port + ".";
    case SerialErrorKind::NoAccess:
        return "Your user may not use " + device +
               ".\nOn most systems serial devices belong to the group \"dialout\":\nadd yourself with "
               "\"sudo usermod -aG dialout $USER\", then log in again.";
    case SerialErrorKind::InUse:
        return device +
               " is in use by another program.\nClose that program (a terminal program, a modem manager),\n"
               "then open the port again with \"RS232 Setup ...\".";
    case SerialErrorKind::NotSerial:
        return device + " is not a serial line.\nBind " + port +
               " to the modem's serial device in \"RS232 Setup ...\",\nfor example /dev/ttyUSB0 or "
               "/dev/ttyS0.";
    case SerialErrorKind::HungUp:
        return device +
               " answers only with errors:\nthe line has hung up or its adapter is failing.\nCheck the "
               "modem's cable and power, then open the port again with \"RS232 Setup ...\".";
    case SerialErrorKind::Other:
        break;
    }
    return "The console could not set up " + device + " for the modem.";
}

ModemLink::ModemLink(SerialPort& port, LinkHost& host) : m_port(port), m_host(host)
{
    // Without it a stop requested from another thread reaches a sleeping wait
    // at its next wake-up; waits then wake every kStopLookInterval.
    m_stopWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ModemLink::~ModemLink()
{
    if (m_stopWake >= 0) {
        ::close(m_stopWake);
    }
}

void ModemLink::LoadLinkSettings()
{
    StoreFault fault;
    m_settings = mero::LoadLinkSettings(&fault);
    if (fault.failed()) {
        reportStoreFault("The settings file " + fault.file + " cannot be read",
                         "The console starts on COM1 at 9600 bit/s.", fault);
    }
}

void ModemLink::SaveLinkSettings() const
{
    StoreFault fault;
    mero::SaveLinkSettings(m_settings, &fault);
    if (fault.failed()) {
        reportStoreFault("The settings file " + fault.file + " cannot be written",
                         "Port, speed and device bindings are not kept for the next start.", fault);
    }
}

void ModemLink::reportStoreFault(const std::string& text, const std::string& consequence,
                                 const StoreFault& fault) const
{
    // Once a run: a file that cannot be read usually cannot be written either,
    // and every later save would fail the same way.
    if (m_storeFaultReported) {
        return;
    }
    m_storeFaultReported = true;
    m_host.showError(text, consequence + "\n" + fault.reason);
}

void ModemLink::openConfigured()
{
    LineSettings line = m_line;
    line.baudRate = BaudRateBits(m_settings.baudRate);
    const bool wasOpen = m_port.isOpen();
    m_port.open(m_settings.device(), line);
    if (!wasOpen && m_port.isOpen()) {
        noteOpenedDevice();
        m_host.portOpened(m_settings.device());
    }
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
}

bool ModemLink::OpenPort()
{
    return openPort(false);
}

bool ModemLink::openPort(bool afterLoan)
{
    if (!afterLoan) {
        m_loan.reset();
    }
    try {
        openConfigured();
        if (m_port.isOpen()) {
            m_linkState = lsOpen;
            m_linkLost = false;
            m_waitingForUser = false;
            setLinkNote({});
            return true;
        }
        m_linkState = lsOffline;
        SetCommandControlsEnabled(false);
        return false;
    } catch (const SerialError& error) {
        m_linkState = lsOffline;
        m_loan.reset(); // a modem borrowed but not opened goes back at once
        m_host.openFailed(error.kind(), error.reason());
        // The console's explanation first, the system's own words beneath it.
        const std::string text = "can not open COM" + std::to_string(portNumber());
        const std::string detail =
            OpenFailureExplanation(error.kind(), portNumber(), m_settings.device()) + "\n" + error.reason();
        // A port that the gateway holds may be borrowed from it.
        const long owner = error.kind() == SerialErrorKind::InUse && !afterLoan
                               ? PosixSerialPort::lockOwner(m_settings.device())
                               : 0;
        if (owner > 0 && IsGatewayProcess(owner)) {
            if (m_host.offerGatewayLoan(text, detail + "\nProcess " + std::to_string(owner) +
                                                  " is the gateway merod: it lends the modem until the "
                                                  "console closes the port.")) {
                std::string why;
                m_loan = GatewayLoan::Borrow(
                    m_settings.device(), owner, GatewaySocketCandidates(), kGatewayLoanWait,
                    [this] { m_host.repaintWhileWaiting(); }, why);
                if (m_loan) {
                    return openPort(true);
                }
                m_host.showError(text, "The gateway did not lend " + m_settings.device() + ":\n" + why);
            }
        } else {
            m_host.showError(text, detail);
        }
        if (m_linkLost) {
            m_waitingForUser = false; // the menu entry goes with the other controls
            setLinkNote(LinkLostNote(portNumber(), error.reason()));
        }
        SetCommandControlsEnabled(false);
        return false;
    }
}

void ModemLink::ClosePort()
{
    // Closed on purpose: no reconnect will ask which device it was.
    m_identityPending = false;
    m_port.close();
    m_loan.reset(); // the gateway takes the port back
}

void ModemLink::noteOpenedDevice()
{
    // One stat: the device opened, by its descriptor where the port has one,
    // else the one the path leads to. What it is, is found out later
    // (IdentifyOpenedDevice).
    m_openedDevice = DeviceIdentity{};
    m_openedNumbers = kNoDevice;
    m_identityPending = m_identifiesDevice;
    struct stat status
    {
    };
    const int fd = m_port.readinessDescriptor();
    const int stated = fd >= 0 ? ::fstat(fd, &status) : ::stat(m_settings.device().c_str(), &status);
    if (stated == 0 && S_ISCHR(status.st_mode)) {
        m_openedNumbers = status.st_rdev;
    }
}

void ModemLink::IdentifyOpenedDevice()
{
    if (!m_identityPending) {
        return;
    }
    m_identityPending = false;
    m_openedDevice = m_openedNumbers != kNoDevice
                         ? IdentifyDevice(::major(m_openedNumbers), ::minor(m_openedNumbers))
                         : DeviceIdentity{};
}

[[noreturn]] void ModemLink::readFailed(const SerialError& error)
{
    // A line that has failed fails on every later pass too: close it, so the
    // failure is reported once and passes do nothing until the port is open
    // again. Lines already received stay in the log. A device not told yet
    // is told while the port still holds it.
    IdentifyOpenedDevice();
    m_port.close();
    if (m_transcript != nullptr) {
        m_transcript->flush();
    }
    throw LinkFailed(error);
}

std::size_t ModemLink::readQueue(LinkClock::time_point until)
{
    // Each read takes what waits, up to kReadChunk, in one system call (a
    // terminal refills its few kilobytes within the read while room is left):
    // read again until the queue is empty, within a budget that leaves the
    // window its turn.
    std::size_t taken = 0;
    m_backlog = false;
    if (!m_readBuffer) {
        m_readBuffer = std::make_unique<char[]>(kReadChunk);
    }
    try {
        for (;;) {
            const std::size_t got = m_port.readWaiting(m_readBuffer.get(), kReadChunk);
            if (got == 0) {
                break;
            }
            if (taken == 0) {
                m_reader.beginPass();
            }
            if (m_transcript != nullptr) {
                m_readAt = std::chrono::system_clock::now();
            }
            m_reader.take(std::string_view(m_readBuffer.get(), got));
            taken += got;
            if (taken >= kReaderPassBytes || LinkClock::now() >= until) {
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
    Timer1Timer(LinkClock::now() + kReaderPassTime);
}

void ModemLink::Timer1Timer(LinkClock::time_point until)
{
    m_passBytes = 0;
    if (!m_port.isOpen()) {
        return;
    }
    // The idle tick: no operation waits on the modem now.
    if (m_waiting == 0 && m_operations == 0) {
        IdentifyOpenedDevice();
    }
    m_passBytes = readQueue(until);
    if (m_passBytes > 0) {
        if (m_transcript != nullptr) {
            m_transcript->flush(); // the pass's lines into the live file
        }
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
    m_lastSendWritten = false;
    if (m_linkState != lsOpen || writesHeld()) {
        return rcNone;
    }
    // Pacing: nothing is read meanwhile, so what arrives stays queued for the
    // first pass of the wait. A stop that ends it holds the line back.
    PauseUntil(LinkClock::now() + kPacingWait);
    if (writesHeld()) {
        return rcNone;
    }
    std::string line(command);
    line.push_back(kCr);
    m_command.assign(command);
    writeToPort(line);
    m_lastSendWritten = true;
    return WaitForResponse(timeoutMs);
}

ResponseCode ModemLink::WaitForResponse(int timeoutMs)
{
    CurrentResponse = rcNone;
    const auto deadline = LinkClock::now() + std::chrono::milliseconds(timeoutMs);
    RunPassesUntil([this] { return CurrentResponse != rcNone; }, deadline);
    AwaitPrompt = false;
    if (CurrentResponse != rcNone) {
        return CurrentResponse;
    }
    // A wait that a stop ended has not timed out: nobody is told of it.
    return waitStopped() ? rcNone : rcTimeout;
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
    const WaitSpan span(*this);
    auto repainted = LinkClock::now();
    bool changed = true;
    for (;;) {
        if (done()) {
            return true;
        }
        // A stop ends the wait before the clock is asked; a code set by then wins.
        if (waitStopped()) {
            return false;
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
        auto wake = changed ? std::min(deadline, repainted + kWaitRepaintInterval) : deadline;
        wake = std::min(wake, progressTick(deadline));
        if (waitStopped()) {
            continue; // "Abbrechen" in the progress box
        }
        int fds[2];
        const std::span<const int> alsoWatch(fds, watchedDescriptors(fds, wake));
        bool readable = false;
        if (m_port.isOpen()) {
            readable = m_port.waitReadable(wake, alsoWatch);
        } else if (SleepUntilReadable(wake, alsoWatch)) {
            drainStopWake();
            lookAtStopDescriptor();
            continue;
        }
        if (readable || LinkClock::now() >= deadline) {
            Timer1Timer();
            changed = changed || m_passBytes > 0;
            if (readable && m_passBytes == 0) {
                // Ready without bytes: a stop, or a line with nothing to read,
                // which is looked at again a little later, never in a spin.
                drainStopWake();
                lookAtStopDescriptor();
                if (!waitStopped()) {
                    SleepUntil(std::min(deadline, LinkClock::now() + kWaitStepSleep));
                }
            }
        }
    }
}

void ModemLink::PauseUntil(LinkClock::time_point deadline)
{
    const WaitSpan span(*this);
    m_host.repaintWhileWaiting();
    while (!waitStopped() && LinkClock::now() < deadline) {
        auto wake = std::min(deadline, progressTick(deadline));
        if (waitStopped()) {
            break;
        }
        int fds[2];
        if (SleepUntilReadable(wake, std::span<const int>(fds, watchedDescriptors(fds, wake)))) {
            drainStopWake();
            lookAtStopDescriptor();
        }
    }
}

void ModemLink::SendRawChar(char c)
{
    m_lastSendWritten = false;
    if (m_linkState == lsOpen && !writesHeld()) {
        writeToPort(std::string_view(&c, 1));
        m_lastSendWritten = true;
    }
}

// --- stop requests ---

static_assert(std::atomic<unsigned>::is_always_lock_free, "RequestStop must be safe in a signal handler");

void ModemLink::RequestStop()
{
    m_stopRequests.fetch_add(1, std::memory_order_acq_rel);
    if (m_stopWake >= 0) {
        // A counter that cannot take more is readable already: nothing is lost.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopWake, &one, sizeof one);
    }
}

bool ModemLink::StopRequested()
{
    lookAtStopDescriptor();
    return m_stopRequests.load(std::memory_order_acquire) != m_stopsCleared;
}

bool ModemLink::waitStopped()
{
    // A stop descriptor that was readable already is not watched by the wait
    // (it would wake it at once, again and again): it is looked at here.
    if (m_stopFdSeen >= 0) {
        lookAtStopDescriptor();
    }
    const unsigned base = m_pastStops > 0 ? m_stopsPassed : m_stopsCleared;
    return m_stopRequests.load(std::memory_order_acquire) != base;
}

void ModemLink::setStopDescriptor(int fd)
{
    m_stopFd = fd;
    m_stopFdSeen = -1;
}

void ModemLink::lookAtStopDescriptor()
{
    if (m_stopFd < 0) {
        return;
    }
    pollfd pfd{m_stopFd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (ready < 0) {
        return; // interrupted: looked at again by the next wait
    }
    if ((pfd.revents & POLLNVAL) != 0) {
        // Closed behind the link's back: a descriptor that is no more stops nothing.
        m_stopFd = -1;
        m_stopFdSeen = -1;
        return;
    }
    if (ready == 0) {
        m_stopFdSeen = -1;
        return;
    }
    // A pipe says how many bytes wait in it; each signal adds one. Where the
    // count is unknown, the descriptor's turning readable is one request.
    int waiting = 0;
    const long count = ::ioctl(m_stopFd, FIONREAD, &waiting) == 0 ? waiting : 1;
    if (count > m_stopFdSeen) {
        m_stopRequests.fetch_add(1, std::memory_order_acq_rel);
    }
    m_stopFdSeen = count;
}

std::size_t ModemLink::watchedDescriptors(int (&fds)[2], LinkClock::time_point& wake) const
{
    std::size_t count = 0;
    if (m_stopWake >= 0) {
        fds[count++] = m_stopWake;
    } else {
        wake = std::min(wake, LinkClock::now() + kStopLookInterval);
    }
    if (m_stopFd >= 0) {
        if (m_stopFdSeen < 0) {
            fds[count++] = m_stopFd;
        } else {
            wake = std::min(wake, LinkClock::now() + kStopLookInterval);
        }
    }
    return count;
}

void ModemLink::drainStopWake() const
{
    if (m_stopWake >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_stopWake, &count, sizeof count);
    }
}

void ModemLink::clearStop()
{
    // Drained before the count is taken: a request that comes in between is
    // cleared and at worst wakes one wait for nothing.
    drainStopWake();
    m_stopsCleared = m_stopRequests.load(std::memory_order_acquire);
    m_stopFdSeen = -1;
}

void ModemLink::passStops()
{
    drainStopWake();
    lookAtStopDescriptor();
    m_stopsPassed = m_stopRequests.load(std::memory_order_acquire);
}

ModemLink::OperationScope::OperationScope(ModemLink& link) : m_link(link)
{
    if (m_link.m_operations++ == 0) {
        m_link.clearStop();
        m_link.endActivity();
    }
}

ModemLink::OperationScope::~OperationScope()
{
    if (--m_link.m_operations == 0) {
        m_link.endActivity();
        // After the probe's series, before anything else is asked of the link.
        if (m_link.m_port.isOpen()) {
            m_link.IdentifyOpenedDevice();
        }
    }
}

// --- what a long operation shows ---

void ModemLink::SetActivity(Activity activity, int progressAfterMs)
{
    m_activity = std::move(activity);
    if (progressAfterMs >= 0) {
        m_progressAfterMs = progressAfterMs;
    }
}

ModemLink::WaitSpan::WaitSpan(ModemLink& link) : m_link(link)
{
    if (m_link.m_waiting++ == 0) {
        m_link.m_waitBegan = LinkClock::now();
    }
}

ModemLink::WaitSpan::~WaitSpan()
{
    if (--m_link.m_waiting > 0) {
        return;
    }
    m_link.m_waited += LinkClock::now() - m_link.m_waitBegan;
    // A wait outside any operation is an operation of its own.
    if (m_link.m_operations == 0) {
        m_link.endActivity();
    }
}

LinkClock::time_point ModemLink::progressTick(LinkClock::time_point deadline)
{
    auto next = LinkClock::time_point::max();
    if (m_progress == nullptr) {
        return next;
    }
    using std::chrono::milliseconds;
    const auto now = LinkClock::now();
    const auto waited = m_waited + (now - m_waitBegan);
    const auto busyAfter = milliseconds(m_waitLimits.busyAfter);
    const auto boxAfter =
        milliseconds(m_progressAfterMs >= 0 ? m_progressAfterMs : m_waitLimits.progressAfter);
    if (!m_busy) {
        if (waited >= busyAfter) {
            m_busy = true;
            m_progress->setBusy(true);
        } else {
            next = std::min(next, now + (busyAfter - waited));
        }
    }
    if (!m_boxShown) {
        if (waited < boxAfter) {
            next = std::min(next, now + (boxAfter - waited));
        } else if (deadline - now >= milliseconds(m_waitLimits.progressLead)) {
            m_boxShown = true;
        }
    }
    if (m_boxShown) {
        Activity shown = m_activity;
        if (shown.what.empty()) {
            shown.what = m_command;
        }
        bool shownNow = false;
        if (shown.title != m_shownActivity.title || shown.what != m_shownActivity.what ||
            shown.step != m_shownActivity.step || shown.steps != m_shownActivity.steps) {
            // The same series a step further on waits for its interval;
            // anything else is shown at once.
            const bool stepOnly = shown.title == m_shownActivity.title &&
                                  shown.steps == m_shownActivity.steps && shown.steps > 0 &&
                                  shown.step < shown.steps && shown.step != m_shownActivity.step;
            const auto stepInterval = milliseconds(m_waitLimits.stepInterval);
            if (stepOnly && now - m_stepShown < stepInterval) {
                next = std::min(next, m_stepShown + stepInterval);
            } else {
                m_shownActivity = shown;
                m_progress->showProgress(m_shownActivity);
                m_stepShown = now;
                shownNow = true;
            }
        }
        // The box's turn comes once per interval however often the wait
        // wakes (bytes, a pacing wait that ends): each turn paints.
        const auto interval = milliseconds(m_waitLimits.serviceInterval);
        if (shownNow || LinkClock::now() - m_serviced >= interval) {
            m_progress->serviceProgress();
            m_serviced = LinkClock::now();
        }
        next = std::min(next, m_serviced + interval);
    }
    return next;
}

void ModemLink::endActivity()
{
    if (m_progress != nullptr) {
        if (m_boxShown) {
            m_progress->hideProgress();
        }
        if (m_busy) {
            m_progress->setBusy(false);
        }
    }
    m_boxShown = false;
    m_busy = false;
    m_waited = {};
    m_activity = {};
    m_shownActivity = {};
    m_command.clear();
    m_progressAfterMs = -1;
}

ModemLink::PastStop::PastStop(ModemLink& link) : m_link(link), m_outerPassed(link.m_stopsPassed)
{
    ++m_link.m_pastStops;
    m_link.passStops();
}

ModemLink::PastStop::~PastStop()
{
    --m_link.m_pastStops;
    m_link.m_stopsPassed = m_outerPassed;
}

void ModemLink::ReportNoResponse()
{
    // The port number alone does not say which device was asked.
    const std::string device = m_settings.device();
    const std::string tried =
        device.empty() ? "No device is bound to COM" + std::to_string(portNumber()) + "."
                       : "The console tried this device at " +
                             std::to_string(BaudRateBits(m_settings.baudRate)) + " bit/s:\n" + device;
    m_host.showError("No response from modem on Com" + std::to_string(portNumber()), tried);
    m_host.selectMiscPage();
}

void ModemLink::SetCommandControlsEnabled(bool enable)
{
    // While the port is not open the three menu entries have nothing to work
    // on either: "Command" would clear the log and send nothing.
    const bool open = enable && m_linkState == lsOpen;
    m_host.setCommandControlsEnabled(open, open);
}

SerialError ModemLink::LinkFailed(const SerialError& error)
{
    // Nothing can be sent until the device is back: the link is off line, and
    // the window shows it until the port is open again.
    m_linkLost = true;
    m_linkState = lsOffline;
    SetCommandControlsEnabled(false);
    setLinkNote(LinkLostNote(portNumber(), error.reason()));
    const std::string port = "COM" + std::to_string(portNumber());
    return SerialError(error.kind(),
                       "The connection on " + port +
                           " has failed and the port was closed. The console opens it again as soon as the "
                           "device is back; \"RS232 Setup ...\" chooses another port.",
                       error.reason());
}

void ModemLink::noteReceived(std::string_view line)
{
    if (m_transcript != nullptr) {
        m_transcript->received(line, m_readAt);
    }
    m_log.append(line);
}

void ModemLink::writeToPort(std::string_view bytes)
{
    try {
        m_port.write(bytes, WriteTimeout(bytes.size()));
        if (m_transcript != nullptr) {
            m_transcript->sent(bytes);
        }
    } catch (const SerialError& error) {
        if (error.kind() != SerialErrorKind::HungUp) {
            throw;
        }
        IdentifyOpenedDevice();
        m_port.close();
        throw LinkFailed(error);
    }
}

bool ModemLink::ReconnectIfBack()
{
    if (!m_linkLost) {
        return false;
    }
    // Whatever appears at the path is not necessarily the device that went
    // away: only that one is opened unasked, and only the very device looked
    // at. Nothing there is not opened either: a device laid at the path
    // between the look and the open would be opened unlooked at.
    const std::string device = m_settings.device();
    struct stat status
    {
    };
    if (device.empty() || ::stat(device.c_str(), &status) != 0) {
        const int error = device.empty() ? ENOENT : errno;
        stillDown(device + ": " + SystemReason(error));
        return false;
    }
    const unsigned long long numbers = S_ISCHR(status.st_mode) ? status.st_rdev : kNoDevice;
    const DeviceIdentity found =
        numbers != kNoDevice ? IdentifyDevice(::major(numbers), ::minor(numbers)) : DeviceIdentity{};
    const DeviceMatch match = CompareDevices(m_openedDevice, found);
    if (match != DeviceMatch::Same) {
        waitForUser(match, found);
        return false;
    }
    const DeviceIdentity awaited = m_openedDevice;
    try {
        openConfigured();
        // A device that opens but has hung up again is not back yet.
        m_port.bytesWaiting();
    } catch (const SerialError& error) {
        m_port.close();
        m_openedDevice = awaited;
        m_identityPending = false;
        stillDown(error.reason());
        return false;
    }
    if (!m_port.isOpen() || m_openedNumbers != numbers) {
        // The path was laid anew meanwhile: looked at again on the next run,
        // and the device that went away is still the one awaited.
        m_port.close();
        m_openedDevice = awaited;
        m_identityPending = false;
        return false;
    }
    m_openedDevice = found;
    m_identityPending = false; // told just before the open
    m_linkLost = false;
    m_waitingForUser = false;
    m_linkState = lsOpen;
    SetCommandControlsEnabled(true);
    setLinkNote(LinkBackNote(portNumber()));
    return true;
}

void ModemLink::stillDown(const std::string& reason)
{
    if (m_waitingForUser) {
        m_waitingForUser = false;
        m_host.setLoadEntryEnabled(false);
    }
    setLinkNote(LinkLostNote(portNumber(), reason));
}

void ModemLink::waitForUser(DeviceMatch match, const DeviceIdentity& found)
{
    // Asked again on every pass: an attempt of the user's that failed has
    // disabled the entry with the other controls meanwhile.
    m_waitingForUser = true;
    m_host.setLoadEntryEnabled(true);
    setLinkNote(WaitingNote(portNumber(), m_settings.device(), match, m_openedDevice, found));
}

void ModemLink::StopWatchingForDevice()
{
    m_linkLost = false;
    m_waitingForUser = false;
    setLinkNote({});
}

void ModemLink::setLinkNote(const std::string& text)
{
    if (text != m_linkNote) {
        m_linkNote = text;
        m_host.showLinkNote(m_linkNote);
    }
}

} // namespace mero
