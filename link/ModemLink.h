#pragma once

// The modem link: the serial port with its per-user settings, the response
// reader that turns received bytes into log lines and answer codes, and the
// blocking command exchange. Everything runs on the user-interface thread.

#include "LinkSettings.h"
#include "LinkTypes.h"
#include "ResponseLog.h"
#include "SerialPort.h"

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
};

class ModemLink
{
public:
    ModemLink(SerialPort& port, LinkHost& host);

    // --- settings and port ---
    // Reads port, speed and device bindings from the per-user settings.
    void LoadLinkSettings();
    // Writes them back; failures are swallowed.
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
    // One reader pass: consumes what waits in the input queue, appends completed
    // lines to the log and classifies the answer. Raises SerialError when the
    // port fails; the port is then closed, so the failure is reported once.
    void Timer1Timer();

    ResponseCode CurrentResponse = rcNone;
    bool AwaitPrompt = false;
    const std::string& PartialLine() const { return m_partialLine; }
    const std::string& LinePrefix() const { return m_linePrefix; }
    unsigned char LastChar() const { return m_lastChar; }

    ResponseLog& log() { return m_log; }
    const ResponseLog& log() const { return m_log; }

    // --- command exchange ---
    // Paces, writes command + CR, waits for the answer. rcNone at once while off line.
    ResponseCode SendCommand(std::string_view command, int timeoutMs);
    // Runs reader passes about every millisecond until a code is set or the
    // timeout has passed.
    ResponseCode WaitForResponse(int timeoutMs);
    // Runs reader passes as WaitForResponse does until CurrentResponse is rcOk
    // or rcError or limitMs have passed. CurrentResponse is not reset first:
    // an "OK" or "ERROR" that the exchange before already classified ends the
    // wait at once. Returns whether it ended with such an answer.
    bool WaitForFinalResponse(int limitMs);
    bool HasFinalResponse() const { return CurrentResponse == rcOk || CurrentResponse == rcError; }
    // Writes one byte, without terminator or pacing, unless off line.
    void SendRawChar(char c);
    // "No response from modem on Com{n}", then the "Misc" page.
    void ReportNoResponse();
    // Enables or disables every control that issues a modem command.
    void SetCommandControlsEnabled(bool enable);

private:
    void completeLine();

    SerialPort& m_port;
    LinkHost& m_host;
    LinkSettings m_settings;
    LineSettings m_line;
    LinkState m_linkState = lsOpen;
    std::string m_partialLine;
    std::string m_linePrefix;
    unsigned char m_lastChar = 0;
    std::string m_lastCompleted;
    ResponseLog m_log;
};

} // namespace mero
