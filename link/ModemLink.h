#pragma once

// The modem link: the serial port with its per-user settings, the response
// reader that turns received bytes into log lines and answer codes, and the
// blocking command exchange. Everything runs on the thread that owns the link
// (the window's user-interface thread; one thread per device in the command
// line program), except RequestStop, which any thread may call.

#include "DeviceIdentity.h"
#include "LinkClock.h"
#include "LinkSettings.h"
#include "LinkTypes.h"
#include "ResponseLog.h"
#include "ResponseReader.h"
#include "SerialPort.h"
#include "WaitProgress.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mero {

// What the link needs of the window. The window implements it; tests fake it.
class LinkHost
{
public:
    virtual ~LinkHost() = default;
    // The toolkit's modal error dialog with a single OK button; returns when the
    // user has closed it. detail is the secondary text, possibly empty.
    virtual void showError(const std::string& text, const std::string& detail) = 0;
    // Told, before the error is shown, why the port could not be opened: the
    // kind of failure and the system's reason, for a host that words its
    // own message.
    virtual void openFailed(SerialErrorKind kind, const std::string& reason)
    {
        (void)kind;
        (void)reason;
    }
    // Enables or disables the command buttons and check boxes (commandControls)
    // and the three command menu entries (menus).
    virtual void setCommandControlsEnabled(bool commandControls, bool menus) = 0;
    // Makes the "Misc" page the active page, without running page-change rules.
    virtual void selectMiscPage() = 0;
    // Called while the link waits (as the pacing wait and the probe's floor
    // begin, and while a wait for an answer lasts and received lines change
    // the log): the window paints what has changed, handling no input and
    // running no timer meanwhile.
    virtual void repaintWhileWaiting() {}
    // Shows the note on the state of the link beside the log's label; an empty
    // text takes it away.
    virtual void showLinkNote(const std::string& text) { (void)text; }
    // Enables or disables "Load Parameters from Modem" alone: the way back
    // while a device is at the lost port's path that the console will not
    // reopen by itself (another device, or one it cannot tell).
    virtual void setLoadEntryEnabled(bool enabled) { (void)enabled; }
    // The port has just been opened on device: what is written and received
    // from now on is of that device.
    virtual void portOpened(const std::string& device) { (void)device; }
    // The port is held by the gateway merod: shows the error as showError
    // does, with the offer to borrow the modem from the gateway; true when
    // the user takes it.
    virtual bool offerGatewayLoan(const std::string& text, const std::string& detail)
    {
        showError(text, detail);
        return false;
    }
};

// The console's own explanation of why a port could not be opened, for the
// box "can not open COM{n}"; the system's reason goes beneath it.
std::string OpenFailureExplanation(SerialErrorKind kind, int portNumber, const std::string& device);

class GatewayLoan;
class Transcript;

class ModemLink
{
public:
    ModemLink(SerialPort& port, LinkHost& host);
    ~ModemLink();
    ModemLink(const ModemLink&) = delete;
    ModemLink& operator=(const ModemLink&) = delete;

    // --- settings and port ---
    // Reads port, speed and device bindings from the per-user settings.
    // Damaged values fall back silently; a store that cannot be read is
    // reported (once a run, as is one that cannot be written).
    void LoadLinkSettings();
    // Writes them back; a store that cannot be written is reported once a run.
    void SaveLinkSettings() const;
    LinkSettings& settings() { return m_settings; }
    const LinkSettings& settings() const { return m_settings; }
    // Line settings used at the next open (speed from the settings; data bits,
    // parity and stop bits as chosen in the settings dialog for this run).
    LineSettings& lineSettings() { return m_line; }
    // The port number as the messages show it: index plus one.
    int portNumber() const { return m_settings.port + 1; }

    // Opens the port with the fixed line settings; reports "can not open COM{n}"
    // and goes off line when it cannot. Returns whether the port is open.
    bool OpenPort();
    // Closes the port; LinkState is left as it is.
    void ClosePort();
    bool isPortOpen() const { return m_port.isOpen(); }

    LinkState linkState() const { return m_linkState; }
    void setLinkState(LinkState state) { m_linkState = state; }

    // --- response reader ---
    // One reader pass: reads until the input queue is empty or the pass's budget
    // (kReaderPassBytes, kReaderPassTime) is spent, appends completed lines to
    // the log and classifies the answer once. Raises SerialError when the port
    // fails; the port is then closed, so the failure is reported once.
    void Timer1Timer();
    // The same with the pass's time budget ending at until: a caller that
    // runs several passes in one turn keeps them all within one budget.
    void Timer1Timer(LinkClock::time_point until);
    // Whether the last pass stopped on its budget with bytes still waiting, so
    // the next pass should follow as soon as the window has had its turn.
    bool ReaderBacklog() const { return m_backlog; }
    // Bytes the last pass read.
    std::size_t LastPassBytes() const { return m_passBytes; }

    ResponseCode CurrentResponse = rcNone;
    bool AwaitPrompt = false;
    const std::string& PartialLine() const { return m_reader.PartialLine(); }
    const std::string& LinePrefix() const { return m_reader.LinePrefix(); }

    ResponseLog& log() { return m_log; }
    const ResponseLog& log() const { return m_log; }

    // --- command exchange ---
    // Paces, writes command + CR, waits for the answer. rcNone at once while off line.
    ResponseCode SendCommand(std::string_view command, int timeoutMs);
    // Runs reader passes as bytes arrive until a code is set or the timeout has
    // passed; rcTimeout when none was set.
    ResponseCode WaitForResponse(int timeoutMs);
    // Runs reader passes as WaitForResponse does until CurrentResponse is rcOk
    // or rcError or limitMs have passed. CurrentResponse is not reset first:
    // an "OK" or "ERROR" that the exchange before already classified ends the
    // wait at once. Returns whether it ended with such an answer.
    bool WaitForFinalResponse(int limitMs);
    bool HasFinalResponse() const { return CurrentResponse == rcOk || CurrentResponse == rcError; }
    // The wait every exchange is built on: runs a reader pass whenever bytes
    // arrive, until done() holds or the deadline passes. done() is tested before
    // the clock, and a last pass runs at the deadline, so an answer read by it
    // still counts. Returns whether done() held. Nothing is sent.
    bool RunPassesUntil(const std::function<bool()>& done, LinkClock::time_point deadline);
    // Sleeps until the deadline without reading (the pacing wait, the probe's
    // floor); the window repaints first.
    void PauseUntil(LinkClock::time_point deadline);
    // Writes one byte, without terminator or pacing, unless off line.
    void SendRawChar(char c);
    // "No response from modem on Com{n}", then the "Misc" page.
    void ReportNoResponse();
    // Enables or disables every control that issues a modem command.
    void SetCommandControlsEnabled(bool enable);

    // --- stopping the operation under way ---
    // Asks the operation under way to stop. From then until the next
    // operation begins (OperationScope), every wait of the link ends at once
    // (the pacing wait, the probe's floor, every wait for an answer) and
    // nothing more is written: SendCommand returns rcNone, SendRawChar sends
    // nothing. A wait ended so is no timeout: WaitForResponse returns the code
    // classified by then, else rcNone. A write under way is finished, so that
    // no line goes out in part. Any thread may call this, as often as it
    // likes (each call is one request); it takes no lock and allocates
    // nothing, so a signal handler may call it too.
    void RequestStop();
    // Whether a stop was requested since the operation under way began.
    // Looks at the stop descriptor first. On the link's own thread.
    bool StopRequested();
    // A descriptor that every wait watches beside the port, -1 for none:
    // typically the read end of the program's signal pipe, which several
    // links on several threads may share. Bytes that arrive in it are a stop
    // request; the link never reads it (its owner drains it), and a stop
    // lasts until it is cleared even when the owner has drained the pipe.
    // Set it before an operation, on the link's own thread; the owner sets
    // -1 before it closes the descriptor.
    void setStopDescriptor(int fd);
    int stopDescriptor() const { return m_stopFd; }
    // Whether the last SendCommand or SendRawChar wrote its bytes: false
    // while off line, and when a stop held them back.
    bool LastSendWritten() const { return m_lastSendWritten; }

    // --- what a long operation shows (WaitProgress.h) ---
    // The window's busy cursor and progress box; null for none.
    void setProgressHost(WaitProgressHost* host) { m_progress = host; }
    WaitLimits& waitLimits() { return m_waitLimits; }
    // What the operation under way is doing, for its progress box; an empty
    // what stands for the command of the exchange under way. progressAfterMs,
    // when given, replaces waitLimits().progressAfter until the operation ends.
    void SetActivity(Activity activity, int progressAfterMs = -1);
    // Whether one of the link's waits is under way (the progress box may
    // have its turn in it), and whether an operation is.
    bool Waiting() const { return m_waiting > 0; }
    bool InOperation() const { return m_operations > 0; }

    // Marks an operation for as long as it lives: every operation's course
    // opens one first thing. The outermost one clears a stop request left
    // from before, so that a stop ends the operation under way and never a
    // later one; a course run inside another (the probe of "RS232 Setup ...",
    // the POP3 job of "POP3 before SMTP") keeps its caller's stop. A caller
    // that runs several operations as one (a script's command) opens one
    // around them all.
    class OperationScope
    {
    public:
        explicit OperationScope(ModemLink& link);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        ModemLink& m_link;
    };

    // Lets a course answer the modem after a stop the way the modem expects
    // (ESC at the prompt of a message dialogue it has opened). While one
    // lives, the stop requests made before it began neither end the link's
    // waits nor hold back its writes; a further request ends its waits at
    // once, and its writes still go out.
    class PastStop
    {
    public:
        explicit PastStop(ModemLink& link);
        ~PastStop();
        PastStop(const PastStop&) = delete;
        PastStop& operator=(const PastStop&) = delete;

    private:
        ModemLink& m_link;
        unsigned m_outerPassed;
    };

    // --- the session transcript ---
    // Every write to the port and every line the reader completes also go to
    // transcript, when one is given (nullptr for none); the log is not
    // touched. It must outlive the link or be taken away first.
    void setTranscript(Transcript* transcript) { m_transcript = transcript; }
    Transcript* transcript() const { return m_transcript; }

    // --- a line that fails while open ---
    // True from a failed read or write (a hang-up, an adapter pulled out) until
    // the port is open again, or until the user chooses "off&line". Meanwhile
    // LinkState is lsOffline, the command controls are as while off line, and
    // a note names the port and how to reconnect.
    bool linkLost() const { return m_linkLost; }
    // Run every half second or so while the link is lost and no operation is
    // under way: reopens the port once its device is back, and says so; a
    // device still missing stays quiet. A device at the path that is not the
    // one that went away, or one the system cannot tell, is not opened: the
    // note says so and "Load Parameters from Modem" is offered, and the watch
    // goes on. Only the device looked at is opened: with nothing at the path
    // nothing is opened, and a path laid anew between the look and the open
    // is looked at again on the next run. Returns whether the port was reopened.
    bool ReconnectIfBack();
    // The device the port was last opened on, as far as the system can tell.
    // Telling a pseudo-terminal means a look at every process, which takes
    // long on a busy machine; the open must not wait for it, since the
    // probe's first byte follows the open at once and the modem's quiet time
    // counts from it. So an open notes only which device it opened (its
    // numbers), and the device is told as the operation that opened it ends
    // (after the probe's series), on the first reader pass outside any
    // operation and wait (the window's idle tick), or when the line fails,
    // whichever comes first. Meanwhile the port holds the device open, so its number cannot
    // pass to another: a pseudo-terminal whose other side has gone by then
    // has no holder, and cannot be told.
    const DeviceIdentity& openedDevice() const { return m_openedDevice; }
    // Whether the opened device is still to be told.
    bool identityPending() const { return m_identityPending; }
    // Tells the opened device now, if that is still to be done.
    void IdentifyOpenedDevice();
    // Whether every open tells which device the path leads to, for a later
    // reconnect (on at first). A caller that never reopens a lost port (the
    // command line) turns it off.
    void setIdentifiesDevice(bool on) { m_identifiesDevice = on; }
    // Replaces the note on the state of the link; an empty text takes it away.
    void setLinkNote(const std::string& text);
    // The user took the link off line: nothing is watched for any more.
    void StopWatchingForDevice();

private:
    std::size_t readQueue(LinkClock::time_point until);
    [[noreturn]] void readFailed(const SerialError& error);
    // Opens the port and sets the console's flow control; raises SerialError.
    void openConfigured();
    // OpenPort; afterLoan: once more, with the modem just borrowed from the gateway.
    bool openPort(bool afterLoan);
    // Notes the device a new open is on, to be told later.
    void noteOpenedDevice();
    // Marks the link lost after a failed read or write (the port already
    // closed) and returns the error to raise, which names the port.
    SerialError LinkFailed(const SerialError& error);
    // Writes to the port; a line that has hung up marks the link lost.
    void writeToPort(std::string_view bytes);
    // A device is at the lost port's path that is not to be opened unasked.
    void waitForUser(DeviceMatch match, const DeviceIdentity& found);
    // The lost port's device is not back: the note gives the reason, and a
    // waiting for the user's choice ends.
    void stillDown(const std::string& reason);
    void reportStoreFault(const std::string& text, const std::string& consequence,
                          const StoreFault& fault) const;
    // Whether the wait under way is to end: a stop request it does not go past.
    bool waitStopped();
    // Whether a stop holds writes back (none while a PastStop lives).
    bool writesHeld() { return m_pastStops == 0 && StopRequested(); }
    // New bytes in the stop descriptor since it was last looked at (or, where
    // they cannot be counted, its turning readable) make one more request.
    void lookAtStopDescriptor();
    // What a wait watches beside the port, in fds; its wake-up comes no later
    // than wake, which it may bring forward. Returns how many.
    std::size_t watchedDescriptors(int (&fds)[2], LinkClock::time_point& wake) const;
    // Reads the wake-up counter that RequestStop raises, so it wakes no one again.
    void drainStopWake() const;
    void clearStop();
    void passStops();
    // The reader's line sink: the transcript, then the log.
    void noteReceived(std::string_view line);
    // The busy cursor and the progress box as the operation's waits add up:
    // does what is due and returns when the wait must wake for what is next.
    LinkClock::time_point progressTick(LinkClock::time_point deadline);
    // The operation has ended: cursor and box go, the waits count from zero.
    void endActivity();
    // Counts one wait towards its operation's time.
    class WaitSpan
    {
    public:
        explicit WaitSpan(ModemLink& link);
        ~WaitSpan();
        WaitSpan(const WaitSpan&) = delete;
        WaitSpan& operator=(const WaitSpan&) = delete;

    private:
        ModemLink& m_link;
    };

    SerialPort& m_port;
    LinkHost& m_host;
    LinkSettings m_settings;
    LineSettings m_line;
    LinkState m_linkState = lsOpen;
    ResponseLog m_log;
    ResponseReader m_reader{[this](std::string_view line) { noteReceived(line); }};
    std::size_t m_passBytes = 0; // bytes read by the last pass
    bool m_backlog = false;
    std::unique_ptr<char[]> m_readBuffer; // what one read hands over, taken at once
    // When the last read returned, for the transcript's stamps of its lines.
    std::chrono::system_clock::time_point m_readAt;
    bool m_linkLost = false;
    DeviceIdentity m_openedDevice;
    // The modem borrowed from the gateway while the port is open: its
    // connection to the gateway's control socket, closed with the port.
    std::unique_ptr<GatewayLoan> m_loan;
    bool m_identifiesDevice = true;
    // The device numbers the path led to as the port last opened; none for
    // a path that is no character device.
    bool m_identityPending = false;
    static constexpr unsigned long long kNoDevice = ~0ULL;
    unsigned long long m_openedNumbers = kNoDevice; // as stat's st_rdev
    bool m_waitingForUser = false;
    std::string m_linkNote;
    mutable bool m_storeFaultReported = false;

    // Stop requests, counted: RequestStop raises the count (from any thread)
    // and wakes the wait through m_stopWake; the link's thread compares it
    // with the count when the outermost operation began (m_stopsCleared) or
    // when a PastStop began (m_stopsPassed).
    std::atomic<unsigned> m_stopRequests{0};
    unsigned m_stopsCleared = 0;
    unsigned m_stopsPassed = 0;
    int m_operations = 0; // OperationScopes open
    WaitProgressHost* m_progress = nullptr;
    WaitLimits m_waitLimits;
    Activity m_activity;
    Activity m_shownActivity;
    std::string m_command; // of the exchange under way
    int m_progressAfterMs = -1;
    int m_waiting = 0;
    LinkClock::duration m_waited{};      // by the operation's waits that have ended
    LinkClock::time_point m_waitBegan{}; // of the outermost wait under way
    bool m_busy = false;
    bool m_boxShown = false;
    LinkClock::time_point m_serviced;  // the box's last turn
    LinkClock::time_point m_stepShown; // when the box was last told what it shows
    int m_pastStops = 0;               // PastStops open
    int m_stopWake = -1;               // an eventfd, readable while a request wants a wait woken
    int m_stopFd = -1;
    // Bytes the stop descriptor held when last looked at, -1 when it was not
    // readable (or has not been looked at since the stop was cleared).
    long m_stopFdSeen = -1;
    bool m_lastSendWritten = false;
    Transcript* m_transcript = nullptr;
};

} // namespace mero
