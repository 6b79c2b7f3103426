#pragma once

// Message submission: a SEND command opens a prompt dialogue in which the
// subject and the body lines go to the modem, each answered by the prompt ">",
// and a single Ctrl-Z ends the message; the modem reports the job's outcome
// later with "OK" or "ERROR", which the reader picks up. Also the "&Send"
// buttons of the pages ALL and TransMode, which send their group alone.

#include "ModemLink.h"
#include "ParameterSet.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mero {

// What a submission needs of the window's message area. The window implements
// it; tests fake it. Texts are in the modem's code page, one byte a character.
class SubmissionHost
{
public:
    virtual ~SubmissionHost() = default;
    // The text of Subject_Edit, unchanged.
    virtual std::string subject() const = 0;
    virtual void setSubject(const std::string& text) = 0;
    // Whether Subject_Edit is enabled: a subject and line by line (Express,
    // Fax, EMail, POP3), else the SMS style of one line without a subject.
    virtual bool subjectEnabled() const = 0;
    // The lines of Message_Memo, first to last.
    virtual std::vector<std::string> messageLines() const = 0;

    // The phases of a message, for a caller that records where it stands
    // (the gateway's queue); the window and the command line leave them
    // empty. Each runs on the link's thread just before or after what it
    // names. A caller that must not let the message go on requests a stop
    // (ModemLink::RequestStop) from the hook: the course then ends as after
    // any stop, the modem's prompt answered with ESC.
    // The SEND command of a message dialogue is about to go out.
    virtual void beforeSendCommand(std::string_view command) { (void)command; }
    // The modem has answered the SEND with its first prompt; the message's
    // lines follow.
    virtual void promptReached() {}
    // The message's lines are at the modem; its Ctrl-Z is about to go out.
    virtual void beforeEnd() {}
    // The Ctrl-Z has been written (not called when nothing was written).
    virtual void endSent() {}
};

// The waits of a submission, in milliseconds.
struct SubmissionTimeouts
{
    int prompt = 10000;   // for the prompt after the SEND command and after each line
    int abort = 2000;     // for the answer to ESC at a prompt
    int allVerdict = 100; // for the answer to the Ctrl-Z after the ALL group
};

// An SMS is one line of at most this many characters.
constexpr std::size_t kSmsTextLimit = 160;

class MessageSubmission
{
public:
    MessageSubmission(ModemLink& link, SubmissionHost& host, const ParameterSet& model);

    // A pending request to answer the next prompt with ESC instead of a
    // message ("POP3 before SMTP"). False when the window is created.
    bool AbortAtPrompt = false;

    SubmissionTimeouts& timeouts() { return m_timeouts; }

    // One SEND command and its dialogue. Failures are reported to the user.
    // After a stop (ModemLink::RequestStop) nothing more of the message goes
    // out: a SEND held back opens nothing, and once the SEND has gone out the
    // modem's next prompt is answered with ESC and CR, awaited up to the
    // abort timeout when it is not there yet (a further stop sends the ESC at
    // once). The same holds for every course below.
    void SendJob(std::string_view command, bool sendBody);
    // The dialogue after the first prompt, in the style Subject_Edit selects.
    void SendMessageBody(bool sendBody);

    // The courses of the "&Send" buttons, run after the window has moved the
    // focus and copied the controls into the model.
    void Send_SMS_BitBtnClick();
    void Send_Exp_BitBtnClick();
    void Send_Fax_BitBtnClick();
    void Send_EMail_BitBtnClick();
    void Send_POP3Mail_BitBtnClick();
    void Send_ALL_BitBtnClick();
    void Send_TransMode_BitBtnClick();

private:
    void sendSubjectStyle(bool sendBody);
    // Tells the progress box which line of the dialogue goes out.
    void showLine(int line);
    void sendSmsStyle();
    // After a line of the dialogue (its answer r; before: the answer to the
    // line before it, rcNone for the SEND that opens the dialogue): when a
    // stop came, abandons the dialogue and returns true.
    bool stoppedAfter(ResponseCode before, ResponseCode r);
    // After the end byte: when a stop held it back, abandons the dialogue
    // (atPrompt: the modem's prompt is there) and returns true.
    bool endHeldBack(bool atPrompt);
    // Once the SEND has gone out, a stop leaves no message half-sent: the
    // modem's next prompt (awaited up to the abort timeout unless atPrompt)
    // is answered with ESC and CR, and nothing else is sent.
    void abandonAfterStop(bool atPrompt);

    ModemLink& m_link;
    SubmissionHost& m_host;
    const ParameterSet& m_model;
    SubmissionTimeouts m_timeouts;
    int m_lines = 0; // of the dialogue under way
};

} // namespace mero
