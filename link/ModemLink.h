#pragma once

// The modem link: the serial port with its per-user settings, the response
// reader that turns received bytes into log lines and answer codes, and the
// blocking command exchange. Everything runs on the user-interface thread.

#include "DeviceIdentity.h"
#include "LinkClock.h"
#include "LinkSettings.h"
#include "LinkTypes.h"
#include "ResponseLog.h"
#include "ResponseReader.h"
#include "SerialPort.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mero {

// What the link needs of the window. The window implements it; tests fake it.
class LinkHost
{
public:
    virtual ~LinkHost() = default;
    // The toolkit's modal error dialog with a single OK button; returns when the
    // user has closed it. detail is the secondary text, possibly empty.
    virtual void showError(const std::string& text, const std::string& detail) = 0;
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
};

// The console's own explanation of why a port could not be opened, for the
// box "can not open COM{n}"; the system's reason goes beneath it.
std::string OpenFailureExplanation(SerialErrorKind kind, int portNumber, const std::string& device);

class ModemLink
{
public:
    ModemLink(SerialPort& port, LinkHost& host);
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
    // goes on. Returns whether the port was reopened.
    bool ReconnectIfBack();
    // The device the port was last opened on, as far as the system can tell.
    const DeviceIdentity& openedDevice() const { return m_openedDevice; }
    // Replaces the note on the state of the link; an empty text takes it away.
    void setLinkNote(const std::string& text);
    // The user took the link off line: nothing is watched for any more.
    void StopWatchingForDevice();

private:
    std::size_t readQueue();
    [[noreturn]] void readFailed(const SerialError& error);
    // Opens the port and sets the console's flow control; raises SerialError.
    void openConfigured();
    // Marks the link lost after a failed read or write (the port already
    // closed) and returns the error to raise, which names the port.
    SerialError LinkFailed(const SerialError& error);
    // Writes to the port; a line that has hung up marks the link lost.
    void writeToPort(std::string_view bytes);
    // A device is at the lost port's path that is not to be opened unasked.
    void waitForUser(DeviceMatch match, const DeviceIdentity& found);
    void reportStoreFault(const std::string& text, const std::string& consequence,
                          const StoreFault& fault) const;

    SerialPort& m_port;
    LinkHost& m_host;
    LinkSettings m_settings;
    LineSettings m_line;
    LinkState m_linkState = lsOpen;
    ResponseLog m_log;
    ResponseReader m_reader{[this](std::string line) { m_log.append(std::move(line)); }};
    std::size_t m_passBytes = 0; // bytes read by the last pass
    bool m_backlog = false;
    bool m_linkLost = false;
    DeviceIdentity m_openedDevice;
    bool m_waitingForUser = false;
    std::string m_linkNote;
    mutable bool m_storeFaultReported = false;
};

} // namespace mero
