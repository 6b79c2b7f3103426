// The operations after a stop request, at the wire of the simulated modem: a
// message dialogue once opened is abandoned with ESC and CR at the modem's
// prompt and nothing more of the message goes out; the store sequence drops
// the group it is in with ESC and ends; the probe parses what has arrived;
// every other operation ends its wait and sends nothing more.

#include "SubmissionFixture.h"

#include "BehaviourSettings.h"
#include "MessageStore.h"
#include "ModemClock.h"
#include "ModemProbe.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"
#include "RawCommand.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>

using mero::sim::LineAnswer;
using mero::sim::Received;
using mero::sim::Verdict;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wire::kCtrlZ;
using wire::kEsc;
using wire::Line;

namespace {

const std::string kAllSend = "AT+T SEND=\"ALL; DialPrefix:0; ModemName:Desk 4; ModemNumber:0301\"";
const std::string kSmsSend = "AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160\"";
const std::string kExpressSend = "AT+T SEND=\"Express; Dial:0309; To:Front; From:Lab\"";
const std::string kFaxSend = "AT+T SEND=\"Fax; Dial:0301\"";
const std::string kPop3Send = "AT+T SEND=\"POP3; Dial:019; PPPUser:vorn; PPPPassword:ppp; Username:anna; "
                              "Password:pop; POP3Mailserver:pop.example; Flags:.\"";
const std::string kEMailSend =
    "AT+T SEND=\"EMail; Dial:019; To:a@example.net; From:b@example.net; PPPUser:vorn; "
    "PPPPassword:ppp; SMTPMailserver:smtp.example; Flags:PbS\"";
const std::string kTransModeSend = "AT+T SEND=\"TransMode;Enabled:Off;Com:MB;Baudrate:9600;Format:8N1;"
                                   "Handshake:RTSCTS;Keep:0;Password:\"";
// ESC and CR: the dialogue abandoned.
const std::string kAbandon = kEsc + Line("");

enum class Course
{
    Sms,
    Express,
    Fax,
    EMail, // with "POP3 before SMTP"
    Pop3,
    All,
    TransMode,
};

void Prepare(SubmissionRig& rig, Course course)
{
    rig.model.All = {"0", "Desk 4", "0301"};
    rig.model.Sms.ServiceCentreNumber = "0172";
    rig.model.Sms.To = "0160";
    rig.model.Express = {"0309", "Front", "Lab"};
    rig.model.Fax.Dial = "0301";
    rig.model.Pop3 = {"019", "vorn", "ppp", "anna", "pop", "pop.example", false};
    rig.model.EMail = {"019", "a@example.net", "b@example.net", "vorn", "ppp", "smtp.example", true};
    mero::ApplyTransModeDefaults(rig.model.TransMode);
    rig.area.text = "Hi";
    rig.area.lines = {"one", "two"};
    rig.area.enabled = course != Course::Sms;
}

void Run(SubmissionRig& rig, Course course)
{
    switch (course) {
    case Course::Sms:
        rig.submission.Send_SMS_BitBtnClick();
        break;
    case Course::Express:
        rig.submission.Send_Exp_BitBtnClick();
        break;
    case Course::Fax:
        rig.submission.Send_Fax_BitBtnClick();
        break;
    case Course::EMail:
        rig.submission.Send_EMail_BitBtnClick();
        break;
    case Course::Pop3:
        rig.submission.Send_POP3Mail_BitBtnClick();
        break;
    case Course::All:
        rig.submission.Send_ALL_BitBtnClick();
        break;
    case Course::TransMode:
        rig.submission.Send_TransMode_BitBtnClick();
        break;
    }
}

// Requests a stop on the modem's thread as the modem receives `bytes` (a
// command line without its CR, or a single control byte; empty: whatever comes
// first), before it answers; when it did so is kept.
class StopOnArrival
{
public:
    StopOnArrival(OperationsRig& rig, const std::string& bytes) : m_rig(rig)
    {
        rig.modem.setReceivedHandler([this, bytes](const Received& item) {
            if ((bytes.empty() || item.bytes == bytes) && !m_fired.exchange(true)) {
                m_at = item.at.time_since_epoch().count();
                m_rig.link.RequestStop();
            }
        });
    }
    ~StopOnArrival() { m_rig.modem.setReceivedHandler({}); }
    StopOnArrival(const StopOnArrival&) = delete;
    StopOnArrival& operator=(const StopOnArrival&) = delete;

    bool fired() const { return m_fired; }
    Clock::time_point at() const { return Clock::time_point(Clock::duration(m_at.load())); }

private:
    OperationsRig& m_rig;
    std::atomic<bool> m_fired{false};
    std::atomic<Clock::rep> m_at{0};
};

// When the modem received the first ESC.
Clock::time_point EscArrival(const mero::sim::SimModem& modem)
{
    for (const Received& item : modem.received()) {
        if (item.control && item.bytes == kEsc)
            return item.at;
    }
    return Clock::time_point::max();
}

struct ProbeRecorder : mero::ProbeHost
{
    int workingArea = 0;
    int allPage = 0;
    int settingsDialogs = 0;
    int probeTimers = 0;
    int modelChanges = 0;
    void setStartMessage(const std::string&) override {}
    void showWorkingArea() override { ++workingArea; }
    void selectAllPage() override { ++allPage; }
    void runSettingsDialog() override { ++settingsDialogs; }
    void armProbeTimer(int) override { ++probeTimers; }
    void modelChanged() override { ++modelChanges; }
    void setOfflineBox(bool) override {}
};

enum class Other
{
    List,
    GetTime,
    SetTime,
    Setting,
    Raw,
    ShowAll,
    Load,
};

struct CountingDialog : mero::ClockDialog
{
    int shown = 0;
    bool edit(mero::TimeFields&) override
    {
        ++shown;
        return true;
    }
};

struct TypedCommand : mero::CommandInput
{
    std::optional<std::string> askCommand() override { return std::string("AT+T MSN?"); }
};

} // namespace

Q_DECLARE_METATYPE(Course)
Q_DECLARE_METATYPE(Other)

class TestStopCourses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogueAbandonedAtThePrompt_data();
    void dialogueAbandonedAtThePrompt();
    void promptAwaitedPastTheStop_data();
    void promptAwaitedPastTheStop();
    void promptAlreadyThereGetsEscAtOnce();
    void stopBeforeTheSendSendsNothing_data();
    void stopBeforeTheSendSendsNothing();
    void storeSequenceEnds_data();
    void storeSequenceEnds();
    void storeStopsInTheProgressBox();
    void probeAfterAStop_data();
    void probeAfterAStop();
    void otherOperationsEndTheirWait_data();
    void otherOperationsEndTheirWait();
};

void TestStopCourses::dialogueAbandonedAtThePrompt_data()
{
    QTest::addColumn<Course>("course");
    QTest::addColumn<std::string>("stopAt");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("SMS, awaiting the SEND's prompt") << Course::Sms << kSmsSend << Line(kSmsSend) + kAbandon;
    QTest::newRow("SMS, awaiting the text's answer: no Ctrl-Z")
        << Course::Sms << std::string("one two") << Line(kSmsSend) + Line("one two") + kAbandon;
    QTest::newRow("Fax, awaiting the subject's answer")
        << Course::Fax << std::string("Hi") << Line(kFaxSend) + Line("Hi") + kAbandon;
    QTest::newRow("Express, awaiting a body line's prompt: no further line")
        << Course::Express << std::string("one") << Line(kExpressSend) + Line("Hi") + Line("one") + kAbandon;
    QTest::newRow("POP3 fetch, awaiting the answer to its line")
        << Course::Pop3 << std::string(".") << Line(kPop3Send) + Line(".") + kAbandon;
    QTest::newRow("POP3 before SMTP, in the POP3 job: no e-mail")
        << Course::EMail << kPop3Send << Line(kPop3Send) + kAbandon;
    QTest::newRow("POP3 before SMTP, in the e-mail job")
        << Course::EMail << kEMailSend << Line(kPop3Send) + kAbandon + Line(kEMailSend) + kAbandon;
    QTest::newRow("ALL: ESC instead of Ctrl-Z") << Course::All << kAllSend << Line(kAllSend) + kAbandon;
    QTest::newRow("TransMode") << Course::TransMode << kTransModeSend << Line(kTransModeSend) + kAbandon;
}

// The stop comes while a line's answer is awaited; the modem prompts as
// always, and that prompt gets ESC CR. No report, nothing after it.
void TestStopCourses::dialogueAbandonedAtThePrompt()
{
    QFETCH(Course, course);
    QFETCH(std::string, stopAt);
    QFETCH(std::string, expected);
    SubmissionRig rig;
    Prepare(rig, course);
    const StopOnArrival stop(rig, stopAt);

    Run(rig, course);

    QVERIFY(stop.fired());
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.host.errors.empty());
    QCOMPARE(rig.area.text, std::string("Hi"));
    QVERIFY(rig.modem.dialogues().empty() || !rig.modem.dialogues().back().open);
}

void TestStopCourses::promptAwaitedPastTheStop_data()
{
    QTest::addColumn<QString>("then"); // what follows the stop
    QTest::newRow("the prompt comes late") << QStringLiteral("prompt");
    QTest::newRow("no prompt comes") << QStringLiteral("nothing");
    QTest::newRow("a further stop") << QStringLiteral("stop");
}

// The stop comes while the modem, silent, holds back the prompt for a body
// line. The course waits for that prompt past the stop, up to the abort
// timeout, and sends ESC CR once it has come, or the timeout has passed, or a
// further stop asks for it at once.
void TestStopCourses::promptAwaitedPastTheStop()
{
    QFETCH(QString, then);
    SubmissionRig rig;
    Prepare(rig, Course::Express);
    rig.modem.setDialogueAnswers({LineAnswer::Prompt, LineAnswer::None}); // the subject, then "one"
    rig.submission.timeouts().abort = then == QLatin1String("nothing") ? 800 : 30000;
    const StopOnArrival stop(rig, "one");

    std::atomic<Clock::rep> actedAt{0};
    std::jthread peer([&] {
        while (!stop.fired())
            std::this_thread::sleep_for(5ms);
        if (then == QLatin1String("nothing"))
            return;
        std::this_thread::sleep_for(300ms);
        actedAt = Clock::now().time_since_epoch().count();
        if (then == QLatin1String("prompt"))
            rig.modem.inject("\r\n> ");
        else
            rig.link.RequestStop();
    });
    const auto start = Clock::now();
    rig.submission.Send_Exp_BitBtnClick();
    const auto took = Clock::now() - start;
    peer.join();

    const std::string expected = Line(kExpressSend) + Line("Hi") + Line("one") + kAbandon;
    QCOMPARE(rig.wire(expected), expected);
    const Clock::time_point escAt = EscArrival(rig.modem);
    if (then == QLatin1String("nothing"))
        QVERIFY(escAt - stop.at() >= 800ms);
    else
        QVERIFY(escAt >= Clock::time_point(Clock::duration(actedAt.load())));
    QVERIFY(took < 30s); // the ESC did not wait for the abort timeout
    QVERIFY(rig.host.errors.empty());
}

// The stop comes as the next line's pacing wait begins, its prompt there: ESC
// CR goes out at once, without waiting for a prompt that will not come.
void TestStopCourses::promptAlreadyThereGetsEscAtOnce()
{
    SubmissionRig rig;
    Prepare(rig, Course::Express);
    rig.submission.timeouts().abort = 30000;
    bool stopped = false;
    rig.host.onRepaint = [&] {
        if (stopped || rig.link.CurrentResponse != mero::rcPrompt)
            return;
        for (const Received& item : rig.modem.received()) {
            if (item.bytes == "one") {
                stopped = true;
                rig.link.RequestStop();
            }
        }
    };
    const auto start = Clock::now();
    rig.submission.Send_Exp_BitBtnClick();
    QVERIFY(Clock::now() - start < 30s);

    QVERIFY(stopped);
    const std::string expected = Line(kExpressSend) + Line("Hi") + Line("one") + kAbandon;
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.host.errors.empty());
}

void TestStopCourses::stopBeforeTheSendSendsNothing_data()
{
    QTest::addColumn<Course>("course");
    QTest::newRow("SMS") << Course::Sms;
    QTest::newRow("Express") << Course::Express;
    QTest::newRow("Fax") << Course::Fax;
    QTest::newRow("EMail with POP3 before SMTP") << Course::EMail;
    QTest::newRow("POP3") << Course::Pop3;
    QTest::newRow("ALL") << Course::All;
    QTest::newRow("TransMode") << Course::TransMode;
}

// A stop as the SEND's pacing wait begins: no dialogue, so nothing at all.
void TestStopCourses::stopBeforeTheSendSendsNothing()
{
    QFETCH(Course, course);
    SubmissionRig rig;
    Prepare(rig, course);
    rig.host.onRepaint = [&] { rig.link.RequestStop(); };

    Run(rig, course);

    QTest::qWait(200);
    QCOMPARE(rig.modem.receivedBytes(), std::string());
    QVERIFY(rig.host.errors.empty());
    QCOMPARE(rig.area.text, std::string("Hi"));
}

void TestStopCourses::storeSequenceEnds_data()
{
    QTest::addColumn<std::string>("stopAt");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("awaiting the first group's final answer") << kCtrlZ << Line(kAllSend) + kCtrlZ;
    QTest::newRow("awaiting the second group's answer: ESC, not its end byte")
        << kSmsSend << Line(kAllSend) + kCtrlZ + Line(kSmsSend) + kEsc;
}

void TestStopCourses::storeSequenceEnds()
{
    QFETCH(std::string, stopAt);
    QFETCH(std::string, expected);
    SubmissionRig rig;
    Prepare(rig, Course::All);
    const StopOnArrival stop(rig, stopAt);

    rig.store.StoreAllClick();

    QVERIFY(stop.fired());
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.progress.shown.empty());
    QVERIFY(rig.host.errors.empty());
}

// A stop while the progress box waits for a final answer that does not come:
// the box closes and the sequence ends, as after its "Abbrechen".
void TestStopCourses::storeStopsInTheProgressBox()
{
    struct StoppingBox : mero::StoreHost
    {
        mero::ModemLink* link = nullptr;
        int shown = 0;
        bool waitWithProgress(int, int, std::string_view, const std::function<bool()>& poll) override
        {
            ++shown;
            link->RequestStop();
            while (!poll())
                std::this_thread::sleep_for(10ms);
            return true;
        }
    };
    SubmissionRig rig;
    Prepare(rig, Course::All);
    rig.modem.setVerdict(Verdict::Never);
    StoppingBox box;
    box.link = &rig.link;
    mero::StoreParameters store(rig.link, box, rig.model);
    store.limits().progressAfter = 100;

    store.StoreAllClick();

    QCOMPARE(box.shown, 1);
    const std::string expected = Line(kAllSend) + kCtrlZ;
    QCOMPARE(rig.wire(expected), expected);
}

void TestStopCourses::probeAfterAStop_data()
{
    QTest::addColumn<std::string>("stopAt");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("during ESC's wait: no Ctrl-Z, no \"AT\"") << kEsc << false << kEsc << false;
    QTest::newRow("awaiting \"AT\" from a silent modem: no recovery")
        << std::string("AT") << true << kEsc + kCtrlZ + Line("AT") << false;
    QTest::newRow("in the query series: what arrived is parsed")
        << std::string("AT+T MSN?") << false
        << kEsc + kCtrlZ + Line("AT") + Line("AT+VORN=2") + Line("AT+T ECHO=\"ON\"") + Line("AT+T VERBOSE?") +
               Line("AT+T SEND=?") + Line("AT+T SPEAKER?") + Line("AT+T MSN?")
        << true;
}

void TestStopCourses::probeAfterAStop()
{
    QFETCH(std::string, stopAt);
    QFETCH(bool, silent);
    QFETCH(std::string, expected);
    QFETCH(bool, parsed);
    SubmissionRig rig;
    if (silent)
        rig.modem.setFault(mero::sim::Fault::Silent);
    ProbeRecorder probeHost;
    mero::ModemProbe probe(rig.link, probeHost, rig.model);
    const StopOnArrival stop(rig, stopAt);

    probe.Reset1Click();

    QVERIFY(stop.fired());
    QCOMPARE(rig.wire(expected), expected);
    QVERIFY(rig.host.errors.empty());
    QCOMPARE(probeHost.settingsDialogs, 0);
    QCOMPARE(probeHost.probeTimers, 0);
    QCOMPARE(probeHost.modelChanges, parsed ? 1 : 0);
    QCOMPARE(probeHost.allPage, parsed ? 1 : 0);
    QCOMPARE(probeHost.workingArea, parsed ? 1 : 0);
    if (parsed) {
        // The answers before the stop are in the model, and in the log as
        // the series left it; the settings asked for after it are not.
        QCOMPARE(rig.model.Sms.To.str(), std::string("01711234567"));
        QCOMPARE(rig.model.Misc.Speaker.text(), std::string("Middle"));
        QVERIFY(rig.model.Misc.Verbose);
        QVERIFY(rig.model.Misc.Redial.isNone());
        QVERIFY(!rig.model.Misc.WaitForDialTone);
        QVERIFY(rig.log().contains(QStringLiteral("AT+T SPEAKER?")));
    }
}

void TestStopCourses::otherOperationsEndTheirWait_data()
{
    QTest::addColumn<Other>("operation");
    QTest::addColumn<int>("timeoutMs"); // of the one wait the stop ends
    QTest::newRow("message list") << Other::List << mero::kStoreTimeoutMs;
    QTest::newRow("Get Time") << Other::GetTime << mero::kClockTimeoutMs;
    QTest::newRow("Set Time: no dialog") << Other::SetTime << mero::kClockTimeoutMs;
    QTest::newRow("a behaviour setting") << Other::Setting << mero::kSettingTimeoutMs;
    QTest::newRow("raw command") << Other::Raw << mero::kRawCommandTimeoutMs;
    QTest::newRow("show all parameters") << Other::ShowAll << mero::kShowAllTimeoutMs;
    QTest::newRow("a set's four setters: the first alone")
        << Other::Load << mero::kParameterSetCommandTimeoutMs;
}

// The modem is silent; the stop comes as it receives the operation's first
// line. That wait ends, and nothing more goes out.
void TestStopCourses::otherOperationsEndTheirWait()
{
    QFETCH(Other, operation);
    QFETCH(int, timeoutMs);
    SubmissionRig rig;
    QTemporaryDir dir;
    const std::string setFile = dir.filePath(QStringLiteral("set.vnm")).toStdString();
    if (operation == Other::Load) {
        mero::ParameterSet written;
        mero::WriteParameterSetFile(setFile, mero::FormatParameterSet(mero::BuildParameterSetLines(written)));
    }
    rig.modem.setFault(mero::sim::Fault::Silent);
    CountingDialog dialog;
    TypedCommand typed;
    const StopOnArrival stop(rig, {});

    const auto start = Clock::now();
    switch (operation) {
    case Other::List:
        mero::ListMessages(rig.link, "SMS");
        break;
    case Other::GetTime:
        mero::GetModemTime(rig.link);
        break;
    case Other::SetTime:
        mero::SetModemTime(rig.link, dialog);
        break;
    case Other::Setting:
        mero::SendMiscSetting(rig.link, rig.model, mero::msSpeaker, {});
        break;
    case Other::Raw:
        mero::SendRawCommand(rig.link, typed);
        break;
    case Other::ShowAll:
        rig.store.ShowAll_BitBtnClick();
        break;
    case Other::Load:
        mero::LoadParameterSet(rig.link, rig.model, setFile);
        break;
    }
    const auto took = Clock::now() - start;

    QVERIFY(stop.fired());
    QVERIFY(took < std::chrono::milliseconds(timeoutMs));
    QTest::qWait(200);
    QCOMPARE(rig.modem.received().size(), std::size_t(1));
    QCOMPARE(dialog.shown, 0);
    QVERIFY(rig.host.errors.empty());
}

QTEST_GUILESS_MAIN(TestStopCourses)
#include "tst_stop_courses.moc"
