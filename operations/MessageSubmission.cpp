#include "MessageSubmission.h"

#include "CommandBuilders.h"

#include <algorithm>
#include <string>

namespace mero {

namespace {

constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;

// Shows text in the subject while a POP3 job runs and puts the user's subject
// back however the job ends, a port failure included.
class SubjectDuringJob
{
public:
    SubjectDuringJob(SubmissionHost& host, const std::string& text) : m_host(host), m_saved(host.subject())
    {
        m_host.setSubject(text);
    }
    ~SubjectDuringJob() { m_host.setSubject(m_saved); }
    SubjectDuringJob(const SubjectDuringJob&) = delete;
    SubjectDuringJob& operator=(const SubjectDuringJob&) = delete;

private:
    SubmissionHost& m_host;
    std::string m_saved;
};

} // namespace

MessageSubmission::MessageSubmission(ModemLink& link, SubmissionHost& host, const ParameterSet& model)
    : m_link(link), m_host(host), m_model(model)
{
}

void MessageSubmission::SendJob(std::string_view command, bool sendBody)
{
    const ModemLink::OperationScope operation(m_link);
    // The progress box counts the lines of the dialogue: the subject and the
    // body's lines, or the one line of an SMS.
    m_lines =
        m_host.subjectEnabled() ? 1 + (sendBody ? static_cast<int>(m_host.messageLines().size()) : 0) : 1;
    m_link.SetActivity({"Send", "the SEND command", 0, m_lines});
    m_link.SetCommandControlsEnabled(false);
    m_link.log().clear();
    // Only the prompt ends the wait: "OK" or "ERROR" before it are logged and
    // passed over.
    m_link.AwaitPrompt = true;
    m_host.beforeSendCommand(command);
    const ResponseCode r = m_link.SendCommand(command, m_timeouts.prompt);
    if (stoppedAfter(rcNone, r)) {
        return;
    }
    if (r == rcNone) {
        // Off line: nothing went out, and no wait is left to clear the flag.
        m_link.AwaitPrompt = false;
        return;
    }
    if (r == rcPrompt) {
        if (AbortAtPrompt) {
            // ESC and CR abandon the dialogue; whatever the modem answers is
            // left to the log.
            m_link.SendCommand(std::string(1, kEsc), m_timeouts.abort);
            if (!m_link.LastSendWritten() && m_link.StopRequested()) {
                abandonAfterStop(true);
            }
            AbortAtPrompt = false;
        } else {
            m_host.promptReached();
            SendMessageBody(sendBody);
        }
    } else if (r == rcTimeout) {
        m_link.ReportNoResponse();
    }
}

void MessageSubmission::SendMessageBody(bool sendBody)
{
    const ModemLink::OperationScope operation(m_link);
    if (m_host.subjectEnabled()) {
        sendSubjectStyle(sendBody);
    } else {
        sendSmsStyle();
    }
}

bool MessageSubmission::stoppedAfter(ResponseCode before, ResponseCode r)
{
    if (!m_link.StopRequested()) {
        return false;
    }
    m_link.AwaitPrompt = false;
    // A line that went out is answered by the prompt, unless r already is
    // one; a SEND answered by "OK" or "ERROR" has opened no dialogue. A line
    // held back leaves the modem where the line before left it: in no
    // dialogue at all when that was the SEND.
    if (m_link.LastSendWritten()) {
        if (before != rcNone || (r != rcOk && r != rcError)) {
            abandonAfterStop(r == rcPrompt);
        }
    } else if (before != rcNone) {
        abandonAfterStop(before == rcPrompt);
    }
    return true;
}

bool MessageSubmission::endHeldBack(bool atPrompt)
{
    // A Ctrl-Z that went out has ended the message: nothing follows it.
    if (m_link.LastSendWritten() || !m_link.StopRequested()) {
        return false;
    }
    abandonAfterStop(atPrompt);
    return true;
}

void MessageSubmission::abandonAfterStop(bool atPrompt)
{
    // The modem, once in a dialogue, takes ESC at its prompt to drop the
    // message. The wait for that prompt and the ESC go on past the stop that
    // brought them here; a further stop ends the wait and the ESC goes out at
    // once, prompt or not.
    const ModemLink::PastStop past(m_link);
    if (!atPrompt) {
        m_link.AwaitPrompt = true;
        m_link.WaitForResponse(m_timeouts.abort);
    }
    m_link.SendCommand(std::string(1, kEsc), m_timeouts.abort);
}

void MessageSubmission::showLine(int line)
{
    m_link.SetActivity({"Send",
                        "line " + std::to_string(line) + " of " + std::to_string(std::max(line, m_lines)),
                        line, std::max(line, m_lines)});
}

// The subject's exchange ends with the prompt, "OK" or "ERROR"; after any of
// them the body follows, and each body line must be answered by the prompt.
void MessageSubmission::sendSubjectStyle(bool sendBody)
{
    int sent = 1;
    showLine(sent);
    ResponseCode r = m_link.SendCommand(m_host.subject(), m_timeouts.prompt);
    if (stoppedAfter(rcPrompt, r)) {
        return;
    }
    if (r != rcTimeout) {
        if (sendBody) {
            for (const std::string& line : m_host.messageLines()) {
                m_link.AwaitPrompt = true;
                showLine(++sent);
                const ResponseCode before = r;
                r = m_link.SendCommand(line, m_timeouts.prompt);
                if (stoppedAfter(before, r)) {
                    return;
                }
                if (r != rcPrompt) {
                    break;
                }
            }
        }
        if (r == rcPrompt) {
            m_host.beforeEnd();
            m_link.SendRawChar(kCtrlZ);
            if (endHeldBack(true)) {
                return;
            }
            if (m_link.LastSendWritten()) {
                m_host.endSent();
            }
        }
    }
    if (r == rcTimeout) {
        m_link.ReportNoResponse();
    }
}

// An SMS is the body's lines joined by single spaces, cut to its limit, and
// Ctrl-Z whatever the modem answered.
void MessageSubmission::sendSmsStyle()
{
    std::string text;
    bool first = true;
    for (const std::string& line : m_host.messageLines()) {
        if (!first) {
            text.push_back(' ');
        }
        text += line;
        first = false;
        if (text.size() >= kSmsTextLimit) {
            break;
        }
    }
    if (text.size() > kSmsTextLimit) {
        text.resize(kSmsTextLimit);
    }
    showLine(1);
    const ResponseCode r = m_link.SendCommand(text, m_timeouts.prompt);
    if (stoppedAfter(rcPrompt, r)) {
        return;
    }
    m_host.beforeEnd();
    m_link.SendRawChar(kCtrlZ);
    if (endHeldBack(r == rcPrompt)) {
        return;
    }
    if (m_link.LastSendWritten()) {
        m_host.endSent();
    }
    if (r == rcTimeout) {
        m_link.ReportNoResponse();
    }
}

void MessageSubmission::Send_SMS_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    SendJob(BuildSmsCommand(m_model), true);
}

void MessageSubmission::Send_Exp_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    SendJob(BuildExpressCommand(m_model), true);
}

void MessageSubmission::Send_Fax_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    SendJob(BuildFaxCommand(m_model), true);
}

void MessageSubmission::Send_EMail_BitBtnClick()
{
    // A POP3 job without a prompt leaves its request pending, for the e-mail
    // job's prompt to consume. The request ends with this handler however it
    // ends, so that it never abandons a later, unrelated message.
    struct RequestEnds
    {
        bool& request;
        ~RequestEnds() { request = false; }
    } requestEnds{AbortAtPrompt};

    const ModemLink::OperationScope operation(m_link);
    if (m_model.EMail.PbS) {
        // "POP3 before SMTP": the POP3 job, abandoned at its prompt, logs the
        // modem in to the mail server before the e-mail goes out.
        SubjectDuringJob emptySubject(m_host, {});
        AbortAtPrompt = true;
        SendJob(BuildPop3Command(m_model), false);
        // Stopped, the e-mail does not follow; the log keeps the POP3 job.
        if (m_link.StopRequested()) {
            return;
        }
    }
    SendJob(BuildEMailCommand(m_model), true);
}

void MessageSubmission::Send_POP3Mail_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    // The fetch's dialogue carries the single line ".".
    SubjectDuringJob dot(m_host, ".");
    SendJob(BuildPop3Command(m_model), false);
}

void MessageSubmission::Send_ALL_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    m_link.SetCommandControlsEnabled(false);
    m_link.log().clear();
    const ResponseCode r = m_link.SendCommand(BuildAllCommand(m_model), m_timeouts.prompt);
    if (!stoppedAfter(rcNone, r)) {
        m_link.SendRawChar(kCtrlZ);
        // Held back by a stop, the Ctrl-Z leaves open what the SEND opened:
        // nothing, when "OK" or "ERROR" answered it.
        const bool dialogue = r != rcOk && r != rcError;
        if (!(dialogue && endHeldBack(r == rcPrompt))) {
            m_link.WaitForResponse(m_timeouts.allVerdict);
        }
    }
    m_link.SetCommandControlsEnabled(true);
}

void MessageSubmission::Send_TransMode_BitBtnClick()
{
    const ModemLink::OperationScope operation(m_link);
    m_link.log().clear();
    const ResponseCode r = m_link.SendCommand(BuildTransModeCommand(m_model), m_timeouts.prompt);
    stoppedAfter(rcNone, r);
}

} // namespace mero
