// Message submission against the simulated modem, at the wire: the SEND
// command, the subject and body lines, Ctrl-Z and ESC, in order and byte for
// byte, and the no-response report exactly where a wait ran out.

#include "SubmissionFixture.h"

#include <QStringList>

using mero::sim::LineAnswer;
using mero::sim::SendAnswer;
using wire::kCtrlZ;
using wire::kEsc;
using wire::Line;

// Runs the submission handlers one at a time against the simulated modem and compares the bytes it
// received with a dialogue spelled out in full. Each test builds its own SubmissionRig, which
// joins the parameter model, the message area, the link, the modem and the host that collects
// error reports, so rows share no state. Model, message text and modem answers must be set before
// the handler is called, because the handler carries the whole dialogue through before the checks
// run. The checks then read the wire, the host's records, the link and the message area.
Q_DECLARE_METATYPE(std::vector<LineAnswer>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The expected commands stand here without their line end, which Line() adds where a dialogue is
// put together.
const std::string kFaxSend = "AT+T SEND=\"Fax; Dial:0301\"";
// There is no Type field, because FillModel leaves Sms.Type empty and an empty type is left out of
// the command.
const std::string kSmsSend = "AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160\"";
const std::string kPop3Send = "AT+T SEND=\"POP3; Dial:019; PPPUser:vorn; PPPPassword:ppp; Username:anna; "
                              "Password:pop; POP3Mailserver:pop.example; Flags:.\"";
// The closing PbS" is cut off and replaced by none" in the row of pop3BeforeSmtp that has the
// option off, so the flag must stay last.
const std::string kEMailSend =
    "AT+T SEND=\"EMail; Dial:019; To:a@example.net; From:b@example.net; PPPUser:vorn; "
    "PPPPassword:ppp; SMTPMailserver:smtp.example; Flags:PbS\"";

// These values must agree with the command constants above. The two booleans become flags: false
// in Pop3 gives "Flags:." and true in EMail gives "Flags:PbS".
void FillModel(mero::ParameterSet& model)
{
    model.Fax.Dial = "0301";
    model.Sms.ServiceCentreNumber = "0172";
    model.Sms.To = "0160";
    model.Pop3 = {"019", "vorn", "ppp", "anna", "pop", "pop.example", false};
    model.EMail = {"019", "a@example.net", "b@example.net", "vorn", "ppp", "smtp.example", true};
}

} // namespace

// Qt Test calls each test slot once for every row of the slot with the same name plus _data. A
// slot and its data slot must therefore agree on column names and types.
class TestSubmission : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void subjectStyle_data();
    void subjectStyle();
    void smsStyle_data();
    void smsStyle();
    void noPromptAfterSend_data();
    void noPromptAfterSend();
    void pop3BeforeSmtp_data();
    void pop3BeforeSmtp();
    void pop3Fetch_data();
    void pop3Fetch();
    void portFailureKeepsTheSubject();
    void allGroup_data();
    void allGroup();
    void transModeIsOneLine();
    void offlineSendsNothing_data();
    void offlineSendsNothing();
};

// The answers are used up in order: the first belongs to the subject, the next ones to the body
// lines. An empty list leaves the modem at its prompts, so those rows expect the full dialogue.
void TestSubmission::subjectStyle_data()
{
    QTest::addColumn<std::string>("subject");
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<std::vector<LineAnswer>>("answers");
    QTest::addColumn<std::string>("dialogue"); // what follows the SEND command
    QTest::addColumn<bool>("reported");

    const auto P = LineAnswer::Prompt;
    QTest::newRow("subject and body, an empty line between")
        << std::string("Hello") << std::vector<std::string>{"one", "", "three"} << std::vector<LineAnswer>{}
        << Line("Hello") + Line("one") + Line("") + Line("three") + kCtrlZ << false;
    QTest::newRow("empty memo: subject, then Ctrl-Z")
        << std::string("Hi") << std::vector<std::string>{} << std::vector<LineAnswer>{} << Line("Hi") + kCtrlZ
        << false;
    QTest::newRow("empty subject is a bare CR")
        << std::string() << std::vector<std::string>{"x"} << std::vector<LineAnswer>{}
        << Line("") + Line("x") + kCtrlZ << false;
    // The letter e is written as \x65 because a hex escape takes in all hex digits that follow: a
    // plain e after \xdf would become part of that escape.
    QTest::newRow("8-bit text unchanged")
        << std::string("Gr\xfc\xdf\x65 \x80 \x81") << std::vector<std::string>{"\x93Zitat\x94"}
        << std::vector<LineAnswer>{} << Line("Gr\xfc\xdf\x65 \x80 \x81") + Line("\x93Zitat\x94") + kCtrlZ
        << false;
    // The subject accepts ERROR as an answer, unlike a body line, so "a" still goes out. The
    // prompts after "a" and "b" then lead to the Ctrl-Z.
    QTest::newRow("subject answered by ERROR: the body goes on while prompts come")
        << std::string("S") << std::vector<std::string>{"a", "b"}
        << std::vector<LineAnswer>{LineAnswer::Error} << Line("S") + Line("a") + Line("b") + kCtrlZ << false;
    // Ctrl-Z needs a prompt before it. Here the only answer is OK and no body line follows to
    // bring a prompt, so the dialogue ends after the subject without a report.
    QTest::newRow("subject answered by OK, empty memo: no Ctrl-Z")
        << std::string("S") << std::vector<std::string>{} << std::vector<LineAnswer>{LineAnswer::Ok}
        << Line("S") << false;
    QTest::newRow("subject unanswered: no body, no Ctrl-Z")
        << std::string("S") << std::vector<std::string>{"a"} << std::vector<LineAnswer>{LineAnswer::None}
        << Line("S") << true;
    // "S" and "a" get their prompts and "b" gets nothing, so "b" is the last line on the wire: "c"
    // and the Ctrl-Z are dropped and one report follows.
    QTest::newRow("second body line unanswered: the rest dropped")
        << std::string("S") << std::vector<std::string>{"a", "b", "c"}
        << std::vector<LineAnswer>{P, P, LineAnswer::None} << Line("S") + Line("a") + Line("b") << true;
    // OK after "a" does not count as an answer to a body line. The wait runs out and is reported
    // just as if the modem had been silent.
    QTest::newRow("only the prompt answers a body line")
        << std::string("S") << std::vector<std::string>{"a", "b"}
        << std::vector<LineAnswer>{P, LineAnswer::Ok} << Line("S") + Line("a") << true;
}

// The fax handler stands for the messages with a subject: its command is followed by the subject
// line, the body lines and Ctrl-Z.
void TestSubmission::subjectStyle()
{
    QFETCH(std::string, subject);
    QFETCH(std::vector<std::string>, lines);
    QFETCH(std::vector<LineAnswer>, answers);
    QFETCH(std::string, dialogue);
    QFETCH(bool, reported);

    SubmissionRig rig;
    FillModel(rig.model);
    rig.area.text = subject;
    rig.area.lines = lines;
    rig.modem.setDialogueAnswers(answers);
    // This entry is a marker: if it were still at the front after the handler, the log would not
    // have been cleared.
    rig.link.log().append("from before");

    rig.submission.Send_Fax_BitBtnClick();

    const std::string expected = Line(kFaxSend) + dialogue;
    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.modem.dialogues().at(0).group, std::string("Fax"));
    QCOMPARE(rig.host.errors.size(), std::size_t(reported ? 1 : 0));
    // The element access below needs this guard, since a row without a report leaves the error
    // list empty.
    if (reported) {
        QCOMPARE(rig.host.errors[0].text, std::string("No response from modem on Com1"));
        QCOMPARE(rig.host.miscSelections, 1);
    }
    // The log was cleared first; the controls were disabled before the SEND.
    QVERIFY(rig.link.log().lines().empty() || rig.link.log().lines().front() != "from before");
    QVERIFY(!rig.host.enables.empty());
    // Only the first call is checked here, because what happens to the controls later depends on
    // how the dialogue ended.
    QCOMPARE(rig.host.enables.front(), std::make_pair(false, false));
    // The link must not be left waiting for a prompt, whether the dialogue was completed or given
    // up.
    QVERIFY(!rig.link.AwaitPrompt);
}

void TestSubmission::smsStyle_data()
{
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<std::vector<LineAnswer>>("answers");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("reported");

    const std::string hundred(100, 'x');
    // This holds 99 characters, so that 100 + 1 space + 99 gives the 200 of the row below. Cut to
    // 160, the text is 100 x, the space and 59 y.
    const std::string ninety(99, 'y');
    QTest::newRow("three lines joined by single spaces")
        << std::vector<std::string>{"a", "b", "c"} << std::vector<LineAnswer>{} << std::string("a b c")
        << false;
    QTest::newRow("first 160 characters of 200")
        << std::vector<std::string>{hundred, ninety} << std::vector<LineAnswer>{}
        << (hundred + " " + ninety).substr(0, 160) << false;
    // Joining "", "a" and "" puts a space between neighbours even where a line is empty, which
    // gives " a ".
    QTest::newRow("empty lines keep their spaces")
        << std::vector<std::string>{"", "a", ""} << std::vector<LineAnswer>{} << std::string(" a ") << false;
    QTest::newRow("empty memo: a bare CR")
        << std::vector<std::string>{} << std::vector<LineAnswer>{} << std::string() << false;
    QTest::newRow("text answered by ERROR")
        << std::vector<std::string>{"a"} << std::vector<LineAnswer>{LineAnswer::Error} << std::string("a")
        << false;
    // Unlike the subject style, the SMS style sends Ctrl-Z even when the text got no answer, and
    // reports afterwards.
    QTest::newRow("text unanswered: Ctrl-Z, then the report")
        << std::vector<std::string>{"a"} << std::vector<LineAnswer>{LineAnswer::None} << std::string("a")
        << true;
}

void TestSubmission::smsStyle()
{
    QFETCH(std::vector<std::string>, lines);
    QFETCH(std::vector<LineAnswer>, answers);
    QFETCH(std::string, text);
    QFETCH(bool, reported);

    SubmissionRig rig;
    FillModel(rig.model);
    // An SMS has no subject. The text set on the next line must not show up in the expected bytes,
    // which hold the joined memo lines alone.
    rig.area.enabled = false;
    rig.area.text = "never sent";
    rig.area.lines = lines;
    rig.modem.setDialogueAnswers(answers);
    const std::string expected = Line(kSmsSend) + Line(text) + kCtrlZ;
    bool ctrlZBeforeReport = false;
    // This runs at the moment of the report. The modem takes its bytes in on its own time, so the
    // check polls for up to 2 seconds. If the report came before the Ctrl-Z, the complete bytes
    // would not be there and the flag would stay false.
    rig.host.onError = [&] {
        ctrlZBeforeReport = QTest::qWaitFor([&] { return rig.modem.receivedBytes() == expected; }, 2000);
    };

    rig.submission.Send_SMS_BitBtnClick();

    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.host.errors.size(), std::size_t(reported ? 1 : 0));
    // In rows without a report the callback never runs, so the flag keeps its initial false and
    // equals reported there too.
    QCOMPARE(ctrlZBeforeReport, reported);
}

void TestSubmission::noPromptAfterSend_data()
{
    QTest::addColumn<int>("answer"); // SendAnswer, or -1 for a silent modem
    QTest::newRow("OK only") << int(SendAnswer::Ok);
    QTest::newRow("ERROR only") << int(SendAnswer::Error);
    QTest::newRow("nothing") << -1;
}

// "OK" or "ERROR" without the prompt do not end the wait: after the timeout
// the report follows and nothing else is sent; the controls stay disabled.
void TestSubmission::noPromptAfterSend()
{
    QFETCH(int, answer);
    SubmissionRig rig;
    FillModel(rig.model);
    rig.area.text = "S";
    rig.area.lines = {"a"};
    // The value -1 is no SendAnswer, so it must be sorted out before the cast below and becomes a
    // fault of the whole modem instead.
    if (answer < 0)
        rig.modem.setFault(mero::sim::Fault::Silent);
    else
        rig.modem.setSendAnswer("Fax", SendAnswer(answer));

    rig.submission.Send_Fax_BitBtnClick();

    QCOMPARE(rig.wire(Line(kFaxSend)), Line(kFaxSend));
    QCOMPARE(rig.host.errors.size(), std::size_t(1));
    QCOMPARE(rig.host.errors[0].text, std::string("No response from modem on Com1"));
    QCOMPARE(rig.host.miscSelectionsAtLastError, 0); // the Misc page comes after the box
    QCOMPARE(rig.host.miscSelections, 1);
    // The whole list is compared, so a later call that enabled the controls again would fail here.
    // The outer parentheses keep the commas of the braces from splitting the macro's arguments.
    QCOMPARE(rig.host.enables, (std::vector<std::pair<bool, bool>>{{false, false}}));
    QCOMPARE(rig.link.CurrentResponse, mero::rcNone);
}

// With the option on, the POP3 job comes first and is abandoned at its prompt with ESC CR. The
// reports column counts the waits for a prompt that ran out, at most one per command.
void TestSubmission::pop3BeforeSmtp_data()
{
    QTest::addColumn<bool>("pbs");
    QTest::addColumn<int>("pop3Answer");
    QTest::addColumn<int>("emailAnswer");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<int>("reports");

    const int prompt = int(SendAnswer::Prompt);
    const int error = int(SendAnswer::Error);
    QTest::newRow("POP3 prompt: ESC CR, then the e-mail")
        << true << prompt << prompt
        << Line(kPop3Send) + Line(kEsc) + Line(kEMailSend) + Line("Report") + Line("Body") + kCtrlZ << 0;
    // ERROR brings no prompt, so the request to abandon is still pending when the e-mail's SEND is
    // prompted. That prompt uses it up: ESC CR goes out in place of subject and body, and the one
    // report belongs to the POP3 wait.
    QTest::newRow("POP3 without prompt: the e-mail's prompt gets ESC CR")
        << true << error << prompt << Line(kPop3Send) + Line(kEMailSend) + Line(kEsc) << 1;
    QTest::newRow("neither prompted") << true << error << error << Line(kPop3Send) + Line(kEMailSend) << 2;
    // Taking 4 characters off the command removes PbS" and leaves "Flags:" at its end, to which
    // none" is added.
    QTest::newRow("option off: the e-mail alone")
        << false << prompt << prompt
        << Line(kEMailSend.substr(0, kEMailSend.size() - 4) + "none\"") + Line("Report") + Line("Body") +
               kCtrlZ
        << 0;
}

void TestSubmission::pop3BeforeSmtp()
{
    QFETCH(bool, pbs);
    QFETCH(int, pop3Answer);
    QFETCH(int, emailAnswer);
    QFETCH(std::string, expected);
    QFETCH(int, reports);

    SubmissionRig rig;
    FillModel(rig.model);
    rig.model.EMail.PbS = pbs;
    rig.area.text = "Report";
    rig.area.lines = {"Body"};
    rig.modem.setSendAnswer("POP3", SendAnswer(pop3Answer));
    rig.modem.setSendAnswer("EMail", SendAnswer(emailAnswer));

    rig.submission.Send_EMail_BitBtnClick();

    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.host.errors.size(), std::size_t(reports));
    // The subject was empty during the POP3 job and is the user's again.
    QCOMPARE(rig.area.text, std::string("Report"));
    // With the option on, the subject is emptied for the POP3 job and then put back, which makes
    // two assignments. With it off, the subject is never written.
    const std::vector<std::string> subjects =
        pbs ? std::vector<std::string>{"", "Report"} : std::vector<std::string>{};
    QCOMPARE(rig.area.subjectsSet, subjects);
    QVERIFY(!rig.submission.AbortAtPrompt);

    // The request made for this e-mail never abandons a later message.
    rig.modem.clearReceived();
    // A fax on the same rig shows that no abandon request is left over: it must get its subject,
    // body and Ctrl-Z, not ESC.
    rig.submission.Send_Fax_BitBtnClick();
    const std::string fax = Line(kFaxSend) + Line("Report") + Line("Body") + kCtrlZ;
    QCOMPARE(rig.wire(fax), fax);
}

// The "." is treated like a subject with an empty memo: a prompt is followed by Ctrl-Z, while OK
// ends the dialogue without it.
void TestSubmission::pop3Fetch_data()
{
    QTest::addColumn<std::vector<LineAnswer>>("answers");
    QTest::addColumn<std::string>("dialogue");
    QTest::newRow("\".\" answered by the prompt") << std::vector<LineAnswer>{} << Line(".") + kCtrlZ;
    QTest::newRow("\".\" answered by OK") << std::vector<LineAnswer>{LineAnswer::Ok} << Line(".");
}

// The fetch sends the line "." and no body; the subject shows its own text again.
void TestSubmission::pop3Fetch()
{
    QFETCH(std::vector<LineAnswer>, answers);
    QFETCH(std::string, dialogue);
    SubmissionRig rig;
    FillModel(rig.model);
    rig.area.text = "Keep me";
    // The memo is filled on purpose, because an empty one could not show that the fetch leaves the
    // body out.
    rig.area.lines = {"no body"};
    rig.modem.setDialogueAnswers(answers);

    rig.submission.Send_POP3Mail_BitBtnClick();

    const std::string expected = Line(kPop3Send) + dialogue;
    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.area.text, std::string("Keep me"));
    // The "." travels through the subject field, so it is set there first and the user's text is
    // written back afterwards.
    QCOMPARE(rig.area.subjectsSet, (std::vector<std::string>{".", "Keep me"}));
    QVERIFY(rig.host.errors.empty());
}

// A line that fails in the middle of the fetch ends it with the failure, and
// the user's subject is back.
void TestSubmission::portFailureKeepsTheSubject()
{
    SubmissionRig rig;
    FillModel(rig.model);
    rig.area.text = "Keep me";
    rig.modem.setDialogueAnswers({LineAnswer::None});
    // The "." stays unanswered, and the long prompt limit keeps the handler waiting there, so that
    // the hang-up ends the wait and not the timeout.
    rig.submission.timeouts().prompt = 5000;
    // The handler blocks the test's own thread, so a second thread has to break the line. It uses
    // the rig by reference and must be joined before the rig goes away.
    std::thread hangUp([&] {
        rig.modem.waitForReceived(2, std::chrono::seconds(5)); // the SEND command and "."
        rig.modem.setFault(mero::sim::Fault::HangUp);
    });
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, rig.submission.Send_POP3Mail_BitBtnClick());
    hangUp.join();
    QCOMPARE(rig.area.text, std::string("Keep me"));
    QVERIFY(!rig.link.isPortOpen());
}

void TestSubmission::allGroup_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("prompt and verdict") << false;
    QTest::newRow("silent modem: Ctrl-Z all the same") << true;
}

// ALL: the command, Ctrl-Z right after its exchange, no subject, no body, no
// report; the controls are enabled at the end in every case.
void TestSubmission::allGroup()
{
    QFETCH(bool, silent);
    SubmissionRig rig;
    // FillModel is not needed, as ALL takes its values from this group alone. The 8-bit character
    // checks that the name reaches the modem unchanged.
    rig.model.All = {"0", "VORN \xc4", "0301"};
    rig.area.text = "not sent";
    rig.area.lines = {"not sent"};
    if (silent)
        rig.modem.setFault(mero::sim::Fault::Silent);

    rig.submission.Send_ALL_BitBtnClick();

    const std::string expected =
        Line("AT+T SEND=\"ALL; DialPrefix:0; ModemName:VORN \xc4; ModemNumber:0301\"") + kCtrlZ;
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.host.errors.empty());
    QCOMPARE(rig.host.enables.front(), std::make_pair(false, false));
    // The last call must enable both controls even with a silent modem, unlike a fax without a
    // prompt, which leaves them disabled.
    QCOMPARE(rig.host.enables.back(), std::make_pair(true, true));
    if (!silent)
        QCOMPARE(rig.modem.groupValue("ALL", "ModemName"), std::string("VORN \xc4"));
}

// TransMode: exactly one command line; the controls are left alone.
void TestSubmission::transModeIsOneLine()
{
    SubmissionRig rig;
    mero::ApplyTransModeDefaults(rig.model.TransMode);
    rig.link.log().append("from before");

    rig.submission.Send_TransMode_BitBtnClick();

    // In this command no blank follows the semicolons, unlike in the other groups, and no Ctrl-Z
    // comes after the line.
    const std::string expected = Line("AT+T SEND=\"TransMode;Enabled:Off;Com:MB;Baudrate:9600;Format:8N1;"
                                      "Handshake:RTSCTS;Keep:0;Password:\"");
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.host.enables.empty());
    QVERIFY(rig.host.errors.empty());
    const auto& log = rig.link.log().lines();
    QVERIFY(std::find(log.begin(), log.end(), "from before") == log.end());
}

void TestSubmission::offlineSendsNothing_data()
{
    QTest::addColumn<int>("operation");
    // The position in this list is the value of the operation column and indexes the handlers
    // table of the test, so both must keep the same order.
    const char* names[] = {"SMS",  "Express", "Fax",      "EMail with POP3 before SMTP",
                           "POP3", "ALL",     "TransMode"};
    for (int i = 0; i < 7; ++i)
        QTest::newRow(names[i]) << i;
}

void TestSubmission::offlineSendsNothing()
{
    QFETCH(int, operation);
    SubmissionRig rig;
    FillModel(rig.model);
    rig.area.text = "S";
    rig.area.lines = {"a"};
    rig.link.setLinkState(mero::lsOffline);
    // A table of member pointers lets one test body call all seven handlers. FillModel turns PbS
    // on, so the e-mail entry covers the POP3 job before it as well.
    void (mero::MessageSubmission::*const handlers[])() = {
        &mero::MessageSubmission::Send_SMS_BitBtnClick,
        &mero::MessageSubmission::Send_Exp_BitBtnClick,
        &mero::MessageSubmission::Send_Fax_BitBtnClick,
        &mero::MessageSubmission::Send_EMail_BitBtnClick,
        &mero::MessageSubmission::Send_POP3Mail_BitBtnClick,
        &mero::MessageSubmission::Send_ALL_BitBtnClick,
        &mero::MessageSubmission::Send_TransMode_BitBtnClick,
    };

    (rig.submission.*handlers[operation])();

    QCOMPARE(rig.wire({}), std::string());
    QVERIFY(rig.host.errors.empty());
    QVERIFY(!rig.link.AwaitPrompt);
    QVERIFY(!rig.submission.AbortAtPrompt);
    // The e-mail and the POP3 fetch use the subject field for their own text, so off line the
    // user's subject must still be there.
    QCOMPARE(rig.area.text, std::string("S"));
}

// The main function made here runs without a GUI application. The moc file included below is
// needed because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSubmission)
#include "tst_submission.moc"
