// "Store Parameters to Modem" and "Show all parameters" against the simulated
// modem: the seven SEND commands with their end bytes in order, the wait for
// each final answer, the progress box of a long wait and its stop.

#include "SubmissionFixture.h"

using mero::sim::Received;
using mero::sim::SendAnswer;
using mero::sim::Verdict;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wire::Line;

namespace {

const char* const kGroups[] = {"ALL", "SMS", "Express", "Fax", "EMail", "POP3", "TransMode"};

void FillModel(mero::ParameterSet& model)
{
    model.All = {"0", "Desk 4", "0301"};
    model.Sms.ServiceCentreNumber = "0172";
    model.Sms.To = "0160";
    model.Sms.Type = "PSTN";
    model.Express = {"0309", "Front", "Lab"};
    model.Fax.Dial = "0301 99";
    model.EMail = {"019", "a@example.net", "b@example.net", "vorn", "ppp", "smtp.example", false};
    model.Pop3 = {"019", "vorn", "ppp", "anna", "pop", "pop.example", true};
    mero::ApplyTransModeDefaults(model.TransMode);
}

// The seven commands of FillModel's groups as the modem must receive them,
// each followed by its end byte: ESC for POP3, Ctrl-Z else.
const std::string kGroupLines[] = {
    "AT+T SEND=\"ALL; DialPrefix:0; ModemName:Desk 4; ModemNumber:0301\"\r\x1a",
    "AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160; Type:PSTN\"\r\x1a",
    "AT+T SEND=\"Express; Dial:0309; To:Front; From:Lab\"\r\x1a",
    "AT+T SEND=\"Fax; Dial:0301 99\"\r\x1a",
    "AT+T SEND=\"EMail; Dial:019; To:a@example.net; From:b@example.net; PPPUser:vorn; PPPPassword:ppp; "
    "SMTPMailserver:smtp.example; Flags:none\"\r\x1a",
    "AT+T SEND=\"POP3; Dial:019; PPPUser:vorn; PPPPassword:ppp; Username:anna; Password:pop; "
    "POP3Mailserver:pop.example; Flags:d\"\r\x1b",
    "AT+T "
    "SEND=\"TransMode;Enabled:Off;Com:MB;Baudrate:9600;Format:8N1;Handshake:RTSCTS;Keep:0;Password:\"\r\x1a",
};

// The first groups of that wire.
std::string StoreWire(std::size_t groups = 7)
{
    std::string wire;
    for (std::size_t i = 0; i < groups; ++i)
        wire += kGroupLines[i];
    return wire;
}

// Milliseconds from each end byte to the SEND command after it.
std::vector<double> GapsAfterEndBytes(const std::vector<Received>& received)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < received.size(); ++i) {
        if (received[i - 1].control && !received[i].control)
            gaps.push_back(
                std::chrono::duration<double, std::milli>(received[i].at - received[i - 1].at).count());
    }
    return gaps;
}

int Count(mero::LineSpan lines, std::string_view line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachGroupWaitsForItsOk();
    void answerToTheSendEndsTheWait_data();
    void answerToTheSendEndsTheWait();
    void furtherPromptDoesNotEndTheWait();
    void silentModemGetsTheProgressBox();
    void stopInTheProgressBox();
    void portFailureEndsTheSequence_data();
    void portFailureEndsTheSequence();
    void offlineSendsNothing();
    void showAllParameters();
};

// Prompt after each SEND, "OK" a while after each end byte: every next command
// goes out only after the "OK" before it was logged.
void TestStore::eachGroupWaitsForItsOk()
{
    SubmissionRig rig;
    FillModel(rig.model);
    rig.modem.setVerdict(Verdict::Ok, 120ms);
    rig.link.log().append("from before");

    rig.store.StoreAllClick();

    const std::string expected = StoreWire();
    QCOMPARE(rig.wire(expected), expected);
    const auto dialogues = rig.modem.dialogues();
    QCOMPARE(dialogues.size(), std::size_t(7));
    for (std::size_t i = 0; i < 7; ++i) {
        QCOMPARE(dialogues[i].group, std::string(kGroups[i]));
        QVERIFY(!dialogues[i].open);
        QCOMPARE(dialogues[i].bytes.back(), i == 5 ? '\x1b' : '\x1a');
    }
    const std::vector<double> gaps = GapsAfterEndBytes(rig.modem.received());
    QCOMPARE(gaps.size(), std::size_t(6));
    for (double gap : gaps)
        QVERIFY2(gap >= 120.0, qPrintable(QString::number(gap)));
    // Seven answers in the log, which starts with the sequence; the modem holds the groups.
    QCOMPARE(Count(rig.link.log().lines(), "OK"), 7);
    QCOMPARE(Count(rig.link.log().lines(), "from before"), 0);
    QCOMPARE(rig.modem.groupValue("Fax", "Dial"), std::string("0301 99"));
    QCOMPARE(rig.modem.groupValue("POP3", "Flags"), std::string("d"));
    QVERIFY(rig.progress.shown.empty());
    QVERIFY(rig.host.errors.empty());
}

void TestStore::answerToTheSendEndsTheWait_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("logged");
    QTest::newRow("ERROR") << int(SendAnswer::Error) << "ERROR";
    QTest::newRow("OK") << int(SendAnswer::Ok) << "OK";
}

// A SEND answered by "OK" or "ERROR" has its final answer: the end byte
// follows and the next command comes at once, without waiting for an answer
// to the end byte (the limit of 0.1 day would hold the test otherwise).
void TestStore::answerToTheSendEndsTheWait()
{
    QFETCH(int, answer);
    QFETCH(QString, logged);
    SubmissionRig rig;
    FillModel(rig.model);
    for (const char* group : kGroups)
        rig.modem.setSendAnswer(group, SendAnswer(answer));
    QCOMPARE(rig.store.limits().finalAnswer, 8640000);

    rig.store.StoreAllClick();

    const std::string expected = StoreWire();
    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(Count(rig.link.log().lines(), logged.toStdString()), 7);
    QVERIFY(rig.progress.shown.empty());
}

void TestStore::furtherPromptDoesNotEndTheWait()
{
    SubmissionRig rig;
    FillModel(rig.model);
    rig.modem.setVerdict(Verdict::Never);
    Clock::time_point okSent;
    std::thread modemSide([&] {
        rig.modem.waitForReceived(2, 5s); // the ALL command and its Ctrl-Z
        rig.modem.inject("\r\n> ");
        std::this_thread::sleep_for(150ms);
        rig.modem.setVerdict(Verdict::Ok);
        okSent = Clock::now();
        rig.modem.inject("\r\nOK\r\n");
    });

    rig.store.StoreAllClick();
    modemSide.join();

    const std::vector<Received> received = rig.modem.received();
    QCOMPARE(received.size(), std::size_t(14));
    QVERIFY(received[2].at >= okSent); // the SMS group waited for the "OK"
    QVERIFY(rig.progress.shown.empty());
}

// A modem that never gives its final answer: after progressAfter the box
// shows which group the sequence waits for; after the limit the next group
// follows, through all seven.
void TestStore::silentModemGetsTheProgressBox()
{
    SubmissionRig rig;
    FillModel(rig.model);
    rig.modem.setVerdict(Verdict::Never);
    rig.store.limits() = {300, 100};

    rig.store.StoreAllClick();

    const std::string expected = StoreWire();
    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.progress.shown.size(), std::size_t(7));
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(rig.progress.shown[i].group, i + 1);
        QCOMPARE(rig.progress.shown[i].groups, 7);
        QCOMPARE(rig.progress.shown[i].word, std::string(kGroups[i]));
    }
    for (double gap : GapsAfterEndBytes(rig.modem.received()))
        QVERIFY2(gap >= 300.0, qPrintable(QString::number(gap)));
}

// "Abbrechen" in the box stops the sequence: nothing more is sent.
void TestStore::stopInTheProgressBox()
{
    SubmissionRig rig;
    FillModel(rig.model);
    rig.modem.setVerdict(Verdict::Never);
    rig.store.limits() = {200, 50}; // the first group's wait runs out, the second is stopped
    rig.progress.stopInGroup = 2;

    rig.store.StoreAllClick();

    const std::string expected = StoreWire(2);
    QCOMPARE(rig.wire(expected), expected);
    QCOMPARE(rig.progress.shown.size(), std::size_t(2));
}

void TestStore::portFailureEndsTheSequence_data()
{
    QTest::addColumn<int>("progressAfter");
    QTest::addColumn<bool>("metByTheWindow"); // by the window's own pass while the box shows
    QTest::newRow("before the box") << 60000 << false;
    QTest::newRow("while the box shows") << 50 << false;
    QTest::newRow("met by the window's pass while the box shows") << 50 << true;
}

// The line fails while the sequence waits for the ALL group's answer: the
// sequence ends, and nothing more is sent. A failure met by the sequence's
// own reading leaves it as an error; one that the window's periodic pass met
// while the box was open, the window has reported itself, and the sequence
// ends without a word.
void TestStore::portFailureEndsTheSequence()
{
    QFETCH(int, progressAfter);
    QFETCH(bool, metByTheWindow);
    SubmissionRig rig;
    FillModel(rig.model);
    rig.modem.setVerdict(Verdict::Never);
    rig.store.limits() = {120000, progressAfter};
    int reportedByTheWindow = 0;
    std::jthread hangUp;
    if (metByTheWindow) {
        // The line hangs up while the box is open, and the window's pass runs
        // until it meets the failure, before the box polls again.
        rig.progress.whileOpen = [&] {
            if (reportedByTheWindow > 0)
                return;
            rig.modem.setFault(mero::sim::Fault::HangUp);
            const auto deadline = Clock::now() + 5s;
            while (reportedByTheWindow == 0 && Clock::now() < deadline) {
                try {
                    rig.link.Timer1Timer();
                    std::this_thread::sleep_for(1ms);
                } catch (const mero::SerialError&) {
                    ++reportedByTheWindow;
                }
            }
        };
        rig.store.StoreAllClick();
    } else {
        hangUp = std::jthread([&] {
            rig.modem.waitForReceived(2, 5s);
            std::this_thread::sleep_for(100ms);
            rig.modem.setFault(mero::sim::Fault::HangUp);
        });
        QVERIFY_THROWS_EXCEPTION(mero::SerialError, rig.store.StoreAllClick());
        hangUp.join();
    }
    QCOMPARE(reportedByTheWindow, metByTheWindow ? 1 : 0);
    QCOMPARE(rig.progress.shown.size(), std::size_t(progressAfter < 60000 ? 1 : 0));
    QCOMPARE(rig.modem.received().size(), std::size_t(2));
    QVERIFY(!rig.link.isPortOpen());
}

// Off line no answer can end a wait: the sequence sends nothing and returns.
void TestStore::offlineSendsNothing()
{
    SubmissionRig rig;
    rig.link.setLinkState(mero::lsOffline);
    rig.store.StoreAllClick();
    QCOMPARE(rig.wire({}), std::string());
    QVERIFY(rig.progress.shown.empty());
    QVERIFY(rig.host.errors.empty());
}

void TestStore::showAllParameters()
{
    SubmissionRig rig;
    FillModel(rig.model);
    const mero::ParameterSet before = rig.model;
    rig.link.log().append("from before");

    rig.store.ShowAll_BitBtnClick();

    QCOMPARE(rig.wire(Line("AT+T SEND=?")), Line("AT+T SEND=?"));
    const auto& log = rig.link.log().lines();
    QCOMPARE(log.size(), std::size_t(8)); // the seven groups and "OK"
    QVERIFY(log.front().starts_with("+T SEND: \"ALL;"));
    QCOMPARE(log.back(), std::string("OK"));
    QVERIFY(rig.model == before);
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
