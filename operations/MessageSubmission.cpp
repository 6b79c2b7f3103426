#include "MessageSubmission.h"

#include "CommandBuilders.h"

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
    m_link.SetCommandControlsEnabled(false);
    m_link.log().clear();
    // Only the prompt ends the wait: "OK" or "ERROR" before it are logged and
    // passed over.
    m_link.AwaitPrompt = true;
    const ResponseCode r = m_link.SendCommand(command, m_timeouts.prompt);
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
            AbortAtPrompt = false;
        } else {
            SendMessageBody(sendBody);
        }
    } else if (r == rcTimeout) {
        m_link.ReportNoResponse();
    }
}

void MessageSubmission::SendMessageBody(bool sendBody)
{
    if (m_host.subjectEnabled()) {
        sendSubjectStyle(sendBody);
    } else {
        sendSmsStyle();
    }
}

// The subject's exchange ends with the prompt, "OK" or "ERROR"; after any of
// them the body follows, and each body line must be answered by the prompt.
void MessageSubmission::sendSubjectStyle(bool sendBody)
{
    ResponseCode r = m_link.SendCommand(m_host.subject(), m_timeouts.prompt);
    if (r != rcTimeout) {
        if (sendBody) {
            for (const std::string& line : m_host.messageLines()) {
                m_link.AwaitPrompt = true;
                r = m_link.SendCommand(line, m_timeouts.prompt);
                if (r != rcPrompt) {
                    break;
                }
            }
        }
        if (r == rcPrompt) {
            m_link.SendRawChar(kCtrlZ);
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
    const ResponseCode r = m_link.SendCommand(text, m_timeouts.prompt);
    m_link.SendRawChar(kCtrlZ);
    if (r == rcTimeout) {
        m_link.ReportNoResponse();
    }
}

void MessageSubmission::Send_SMS_BitBtnClick()
{
    SendJob(BuildSmsCommand(m_model), true);
}

void MessageSubmission::Send_Exp_BitBtnClick()
{
    SendJob(BuildExpressCommand(m_model), true);
}

void MessageSubmission::Send_Fax_BitBtnClick()
{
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

    if (m_model.EMail.PbS) {
        // "POP3 before SMTP": the POP3 job, abandoned at its prompt, logs the
        // modem in to the mail server before the e-mail goes out.
        SubjectDuringJob emptySubject(m_host, {});
        AbortAtPrompt = true;
        SendJob(BuildPop3Command(m_model), false);
    }
    SendJob(BuildEMailCommand(m_model), true);
}

void MessageSubmission::Send_POP3Mail_BitBtnClick()
{
    // The fetch's dialogue carries the single line ".".
    SubjectDuringJob dot(m_host, ".");
    SendJob(BuildPop3Command(m_model), false);
}

void MessageSubmission::Send_ALL_BitBtnClick()
{
    m_link.SetCommandControlsEnabled(false);
    m_link.log().clear();
    m_link.SendCommand(BuildAllCommand(m_model), m_timeouts.prompt);
    m_link.SendRawChar(kCtrlZ);
    m_link.WaitForResponse(m_timeouts.allVerdict);
    m_link.SetCommandControlsEnabled(true);
}

void MessageSubmission::Send_TransMode_BitBtnClick()
{
    m_link.log().clear();
    m_link.SendCommand(BuildTransModeCommand(m_model), m_timeouts.prompt);
}

} // namespace mero
