#include "ModemProbe.h"

#include "AnswerParser.h"
#include "LinkConstants.h"

#include <iterator>
#include <string>

namespace mero {

namespace {
constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;

// The note after the port was reopened by itself and the opening sent again;
// failed is the first command of it that did not get "OK" (empty: none).
std::string ReinitialisedNote(int portNumber, std::string_view failed, ResponseCode answer)
{
    const std::string port = "COM" + std::to_string(portNumber);
    if (failed.empty()) {
        return port +
               " is open again; the modem was re-initialised. \"Load Parameters from Modem\" reads its "
               "values; until then the pages keep what they show.";
    }
    const std::string how = answer == rcTimeout ? "did not answer"
                            : answer == rcError ? "answered ERROR to"
                                                : "did not answer OK to";
    return port + " is open again, but the modem " + how + " \"" + std::string(failed) +
           "\": it may not take the console's commands. \"Load Parameters from Modem\" tries again.";
}

} // namespace

// After "AT" answers: extended mode, echo on (so the log holds the queries as
// well as their answers), then one query per setting and all SEND groups.
const ProbeQuery kProbeQueries[kProbeQueryCount] = {
    {"AT+VORN=2", 5000},       {"AT+T ECHO=\"ON\"", 10000}, {"AT+T VERBOSE?", 10000},
    {"AT+T SEND=?", 3000},     {"AT+T SPEAKER?", 3000},     {"AT+T MSN?", 3000},
    {"AT+T ANSWER?", 3000},    {"AT+T REDIAL?", 3000},      {"AT+T REDIALDELAY?", 3000},
    {"AT+T DIALRULES?", 3000},
};

ModemProbe::ModemProbe(ModemLink& link, ProbeHost& host, ParameterSet& model)
    : m_link(link), m_host(host), m_model(model)
{
}

std::string ModemProbe::StartMessage(int portNumber)
{
    return "+++ check modem on Com" + std::to_string(portNumber) + " +++";
}

void ModemProbe::Reset1Click()
{
    const ModemLink::OperationScope operation(m_link);
    const auto start = LinkClock::now();
    m_host.setStartMessage(StartMessage(m_link.portNumber()));
    const bool opened = m_link.OpenPort();
    const ResponseCode r = greet(start);
    // Stopped before the query series: no recovery, no parse, nothing shown.
    if (m_link.StopRequested()) {
        return;
    }
    if (r == rcTimeout) {
        recover();
    } else {
        load(opened);
    }
}

ProbeOutcome ModemProbe::Probe(QueryAnswers* answers)
{
    if (answers) {
        answers->fill(rcNone);
    }
    const ModemLink::OperationScope operation(m_link);
    const auto start = LinkClock::now();
    m_host.setStartMessage(StartMessage(m_link.portNumber()));
    if (!m_link.OpenPort()) {
        return ProbeOutcome::NotOpened;
    }
    const ResponseCode r = greet(start);
    if (m_link.StopRequested()) {
        return ProbeOutcome::Stopped;
    }
    if (r == rcTimeout) {
        return ProbeOutcome::NoAnswer;
    }
    const QueryAnswers read = ReadParameters(m_model);
    if (answers) {
        *answers = read;
    }
    m_host.modelChanged();
    return m_link.StopRequested() ? ProbeOutcome::Stopped : ProbeOutcome::Loaded;
}

ResponseCode ModemProbe::greet(LinkClock::time_point start)
{
    // Abandon and end any message dialogue the modem may still be in.
    m_link.SendRawChar(kEsc);
    m_link.WaitForResponse(100);
    m_link.SendRawChar(kCtrlZ);

    // Give the modem time to settle before "AT"; no reader pass runs meanwhile.
    // When the open-failure message has taken longer, there is no wait.
    m_link.PauseUntil(start + kProbeFloor);

    return m_link.SendCommand("AT", 2000);
}

bool ModemProbe::ReconnectIfBack()
{
    const ModemLink::OperationScope operation(m_link);
    const auto start = LinkClock::now();
    if (!m_link.ReconnectIfBack()) {
        return false;
    }
    // The probe's course without its queries: a modem that does not answer
    // "AT" is not asked more; otherwise both switches are sent, whatever each
    // answers, as the probe sends them. A stop ends it where it stands, and
    // the note stays that the port is open again.
    std::string_view failed;
    ResponseCode failure = greet(start);
    if (m_link.StopRequested()) {
        return true;
    }
    if (failure == rcTimeout) {
        failed = "AT";
    } else {
        failure = rcOk;
        for (std::size_t i = 0; i < kOpeningQueries && !m_link.StopRequested(); ++i) {
            const ResponseCode answer =
                m_link.SendCommand(kProbeQueries[i].command, kProbeQueries[i].timeoutMs);
            if (answer != rcOk && failed.empty()) {
                failed = kProbeQueries[i].command;
                failure = answer;
            }
        }
        if (m_link.StopRequested()) {
            return true;
        }
    }
    m_link.setLinkNote(ReinitialisedNote(m_link.portNumber(), failed, failure));
    return true;
}

void ModemProbe::recover()
{
    m_link.ReportNoResponse();
    // A stop while the box was open (a signal): no settings dialog either.
    if (m_link.StopRequested()) {
        return;
    }
    m_link.log().clear();
    m_host.showWorkingArea();
    const LinkSettings before = m_link.settings();
    m_link.SetCommandControlsEnabled(false);
    m_link.ClosePort();
    m_host.runSettingsDialog();
    const LinkSettings& after = m_link.settings();
    // A new device bound to the same port number is a change too.
    const bool unchanged =
        after.port == before.port && after.baudRate == before.baudRate && after.device() == before.device();
    m_link.OpenPort();
    if (unchanged) {
        m_link.SetCommandControlsEnabled(true);
        return;
    }
    m_link.SaveLinkSettings();
    m_host.armProbeTimer(kRepeatProbeDelayMs);
}

void ModemProbe::load(bool opened)
{
    // A port that did not open answers nothing: parsing the empty log would
    // wipe every field the window shows, the user's edits included, and the
    // log with them. Both stay as they are.
    if (opened) {
        ReadParameters(m_model);
        m_host.modelChanged();
    }
    m_host.selectAllPage();
    m_host.showWorkingArea();
}

QueryAnswers ModemProbe::ReadParameters(ParameterSet& model)
{
    QueryAnswers answers;
    answers.fill(rcNone);
    m_link.log().clear();
    int number = 0;
    for (const ProbeQuery& query : kProbeQueries) {
        ++number;
        m_link.SetActivity(
            {"Load Parameters from Modem",
             "query " + std::to_string(number) + " of " + std::to_string(std::size(kProbeQueries)), number,
             static_cast<int>(std::size(kProbeQueries))});
        answers[static_cast<std::size_t>(number - 1)] = m_link.SendCommand(query.command, query.timeoutMs);
        if (m_link.StopRequested()) {
            // The series ends; what has arrived by now is parsed as
            // the whole series would be.
            m_link.Timer1Timer();
            break;
        }
    }
    ParseModemParameters(m_link.log().lines(), model);
    return answers;
}

void ModemProbe::Setup1Click()
{
    const ModemLink::OperationScope operation(m_link);
    if (m_link.linkState() == lsOpen) {
        m_link.ClosePort();
    }
    m_host.runSettingsDialog();
    m_link.OpenPort();
    m_link.SaveLinkSettings(); // also when the dialog was cancelled
    Reset1Click();
    m_link.SetCommandControlsEnabled(true);
}

void ModemProbe::Offline_CBoxClick(bool ticked)
{
    const ModemLink::OperationScope operation(m_link);
    if (ticked) {
        m_link.StopWatchingForDevice();
        m_link.ClosePort();
        m_link.setLinkState(lsOffline);
        m_link.SetCommandControlsEnabled(false);
        return;
    }
    m_link.OpenPort();
    Reset1Click();
    m_link.SetCommandControlsEnabled(m_link.linkState() == lsOpen);
    if (m_link.linkState() != lsOpen) {
        m_host.setOfflineBox(true);
    }
}

} // namespace mero
