// The simulated modem as a whole: its construction with the start values that
// make a believable modem (parameter groups, settings, stored messages), and
// which received command line is answered by what.

#include "SimModemPrivate.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace mero::sim {

namespace {

// Sets up the modem's held state and picks the answer to one received line. respond() tries an
// open dialogue first, then a scripted answer, then the plain commands, and hands the rest of an
// "AT+T " line to respondExtended(), which passes it on to the group, message or setting handlers.
// These return a Reply and write nothing themselves. They run under the caller's m_mutex, which is
// not recursive, so they must not call slavePath() or devicePath(), which lock it.
constexpr std::string_view kExtendedPrefix = "AT+T ";

} // namespace

// m_slaveName is copied from m_pty, which the class declares first and so builds first. If the
// body throws, m_pty's destructor still removes the link and closes the pair.
SimModem::SimModem(const std::string& linkPath)
    : m_pty(linkPath), m_state(std::make_unique<State>()), m_slaveName(m_pty.slavePath())
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    m_wakeRead = fds[0];
    m_wakeWrite = fds[1];

    m_groups["ALL"] = {{"DialPrefix", "0"}, {"ModemName", "VORN-SIM"}, {"ModemNumber", "0301234567"}};
    m_groups["SMS"] = {{"ServiceCentreNumber", "01722270333"}, {"To", "01711234567"}, {"Type", "PSTN"}};
    m_groups["Express"] = {{"Dial", "0309876543"}, {"To", "Front desk"}, {"From", "Lab 2"}};
    m_groups["Fax"] = {{"Dial", "0301234599"}};
    m_groups["EMail"] = {
        {"Dial", "019160"},  {"To", "anna.berg@example.net"}, {"From", "sim@vorn.example"},
        {"PPPUser", "vorn"}, {"PPPPassword", "ppp-secret"},   {"SMTPMailserver", "smtp.example.net"},
        {"Flags", "PbS"}};
    m_groups["POP3"] = {
        {"Dial", "019160"},      {"PPPUser", "vorn"},        {"PPPPassword", "ppp-secret"},
        {"Username", "simuser"}, {"Password", "pop-secret"}, {"POP3Mailserver", "pop.example.net"},
        {"Flags", "d"}};
    // Pairs are reported in the order given here, this group without blanks:
    // "TransMode;Enabled:On;Com:C2;...".
    m_groups["TransMode"] = {
        {"Enabled", "On"},        {"Com", "C2"}, {"Baudrate", "19200"}, {"Format", "7E1"},
        {"Handshake", "XONXOFF"}, {"Keep", "0"}, {"Password", "secret"}};

    // The keys are the name fields of kSettingWords, not the query words; querySetting() reports a
    // missing key as an empty value. These values bypass the accept functions, so they must
    // already be in stored form: "On", not "ON".
    m_settings = {{"Verbose", "On"},
                  {"Speaker", "Middle"},
                  {"MSN", "12345"},
                  {"Answer", "On"},
                  {"Redial", "3"},
                  {"RedialDelay", "90"},
                  {"DialRules", "Tone,WaitForDialTone"},
                  {"Time", "2026/12/20,14:05:09,+0100"}};

    // Times carry no zone, as endDialogue() cuts it from the clock. It appends new messages at the
    // end, so a later number 4 stands after 10.
    m_state->messages = {
        {1, "SMS", "From", "01711234567", "2026/12/19,09:12:44", {"Meeting moved to 10:30, same room."}},
        {2,
         "EMail",
         "From",
         "anna.berg@example.net",
         "2026/12/19,17:40:02",
         {"Quarterly figures", "Hello,", "the figures are attached to the fax we sent.", "Anna"}},
        {3, "Express", "From", "0309876543", "2026/12/20,08:01:15", {"Parcel", "Your parcel arrives today."}},
        // Number 4 was deleted; the next message takes it.
        {5, "SMS", "To", "01719876543", "2026/12/19,11:30:00", {"Running ten minutes late."}},
        {6,
         "Fax",
         "To",
         "0301234599",
         "2026/12/19,12:02:31",
         {"Order 4711", "Please deliver 20 units.", "Thanks"}},
        {7,
         "EMail",
         "To",
         "anna.berg@example.net",
         "2026/12/19,18:15:47",
         {"Re: Quarterly figures", "Thank you, received."}},
        {8,
         "Express",
         "To",
         "Front desk",
         "2026/12/20,07:45:00",
         {"Keys", "Keys are at the porter's lodge."}},
        {9, "Fax", "To", "0407654321", "2026/12/20,09:20:05", {"Invoice", "See attached."}},
        {10, "SMS", "From", "01761112233", "2026/12/20,10:03:12", {"Call me back, please."}},
    };
}

SimModem::~SimModem()
{
    // The answering thread must have ended before its descriptors are closed. m_pty goes after
    // this body.
    stop();
    closeFd(m_wakeRead);
    closeFd(m_wakeWrite);
    closeFd(m_recordFd);
}

std::string SimModem::slavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_slaveName;
}

std::string SimModem::devicePath() const
{
    // The link path stays the same across an unplug, while m_slaveName changes with the new pair.
    std::lock_guard lock(m_mutex);
    return m_pty.linkPath().empty() ? m_slaveName : m_pty.linkPath();
}

// ---------------------------------------------------------------------------
// Commands (all run with m_mutex held)

SimModem::Reply SimModem::respond(const std::string& line)
{
    if (m_inDialogue) {
        // Message text: every line, the empty one too, is taken and prompted
        // for, unless the test has scripted other answers.
        m_state->dialogueLines.push_back(line);
        const std::size_t index = m_state->dialogueLines.size() - 1;
        return Reply::of(index < m_lineAnswers.size() ? m_lineAnswers[index] : LineAnswer::Prompt);
    }
    if (line.empty()) {
        return {};
    }
    // storeGroup() copies this as the dialogue's SEND line, which verdict rules search.
    m_currentLine = line;
    // A scripted "AT+VORN=2" therefore leaves m_extended unset.
    if (const auto scripted = m_commandAnswers.find(line); scripted != m_commandAnswers.end()) {
        return Reply::of(scripted->second);
    }
    if (line == "AT") {
        return Reply::ok();
    }
    if (line == "AT+VORN=2") {
        m_extended = true;
        return Reply::ok();
    }
    if (m_extended && line.starts_with(kExtendedPrefix)) {
        return respondExtended(std::string_view(line).substr(kExtendedPrefix.size()));
    }
    return Reply::error();
}

SimModem::Reply SimModem::respondExtended(std::string_view command)
{
    // Must precede the "SEND=" prefix test, which would pass "?" to storeGroup().
    if (command == "SEND=?") {
        return reportGroups();
    }
    if (command.starts_with("SEND=")) {
        return storeGroup(command.substr(5));
    }
    // ECHO is not in kSettingWords, so any other form of it, "ECHO?" included, ends in "ERROR".
    if (command == "ECHO=\"ON\"" || command == "ECHO=\"OFF\"") {
        m_echo = command == "ECHO=\"ON\"";
        return Reply::ok();
    }
    if (command == "LIST") {
        return listMessages("ALL");
    }
    if (command.starts_with("LIST=")) {
        const auto type = unquote(command.substr(5));
        return type ? listMessages(*type) : Reply::error();
    }
    if (command.starts_with("READ=")) {
        return readMessage(command.substr(5));
    }
    if (command.starts_with("DELETE=")) {
        return deleteMessage(command.substr(7));
    }
    // A setter with a quoted value ends in a quote, so MSN="12?" passes on to changeSetting().
    if (command.ends_with('?')) {
        return querySetting(command.substr(0, command.size() - 1));
    }
    // Splits at the first "=", so later ones stay in the value.
    const std::size_t equals = command.find('=');
    if (equals != std::string_view::npos) {
        return changeSetting(command.substr(0, equals), command.substr(equals + 1));
    }
    return Reply::error();
}

} // namespace mero::sim
