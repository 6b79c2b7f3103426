// The phases a submission reports to its host, against the simulated modem:
// each comes just before or after what it names on the wire, and a host that
// requests a stop from one keeps the rest of the message from going out.

#include "SubmissionFixture.h"

#include <QTest>

using namespace mero;
using namespace wire;

namespace {

// The message area, noting each phase with what the modem had received by then.
struct PhaseArea : FakeMessageArea
{
    struct Seen
    {
        std::string phase;
        std::string received;
    };
    sim::SimModem* modem = nullptr;
    ModemLink* link = nullptr;
    std::string stopAt; // the phase whose hook requests a stop
    std::vector<Seen> seen;

    void note(const std::string& phase)
    {
        seen.push_back({phase, modem->receivedBytes()});
        if (phase == stopAt)
            link->RequestStop();
    }
    void beforeSendCommand(std::string_view) override { note("send"); }
    void promptReached() override { note("prompt"); }
    void beforeEnd() override { note("end"); }
    void endSent() override { note("sent"); }
};

struct PhaseRig : OperationsRig
{
    ParameterSet model;
    PhaseArea area;
    MessageSubmission submission{link, area, model};

    PhaseRig()
    {
        if (!open())
            qFatal("the simulated modem does not answer");
        area.modem = &modem;
        area.link = &link;
        submission.timeouts().prompt = 1000;
        submission.timeouts().abort = 1000;
        model.Sms.ServiceCentreNumber = "0172";
        model.Sms.To = "0160";
        model.Fax.Dial = "0301";
        model.Pop3 = {"019", "vorn", "ppp", "anna", "pop", "pop.example", false};
        model.EMail = {"019", "a@example.net", "b@example.net", "vorn", "ppp", "smtp.example", true};
    }

    // What the modem received, once it has at least expected's size and a
    // little more time has shown whether anything follows.
    std::string bytes(const std::string& expected)
    {
        [[maybe_unused]] const bool arrived =
            QTest::qWaitFor([&] { return modem.receivedBytes().size() >= expected.size(); }, 3000);
        QTest::qWait(50);
        return modem.receivedBytes();
    }

    std::vector<std::string> phases() const
    {
        std::vector<std::string> names;
        for (const PhaseArea::Seen& s : area.seen)
            names.push_back(s.phase);
        return names;
    }
};

const std::string kSmsSend = "AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160\"";
const std::string kFaxSend = "AT+T SEND=\"Fax; Dial:0301\"";

} // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

class TestSubmissionPhases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each phase in its place on the wire: nothing of the SEND before the
    // first, the SEND before the prompt's, every line but the Ctrl-Z
    // before the end's.
    void order_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::newRow("sms style") << true;
        QTest::newRow("subject style") << false;
    }
    void order()
    {
        QFETCH(bool, sms);
        PhaseRig rig;
        rig.area.enabled = !sms;
        rig.area.text = "Report";
        rig.area.lines = {"Body"};
        if (sms)
            rig.submission.Send_SMS_BitBtnClick();
        else
            rig.submission.Send_Fax_BitBtnClick();
        const std::string send = Line(sms ? kSmsSend : kFaxSend);
        const std::string body = sms ? Line("Body") : Line("Report") + Line("Body");
        QCOMPARE(rig.bytes(send + body + kCtrlZ), send + body + kCtrlZ);
        QCOMPARE(rig.phases(), (std::vector<std::string>{"send", "prompt", "end", "sent"}));
        QCOMPARE(rig.area.seen[0].received, std::string());
        QCOMPARE(rig.area.seen[1].received, send);
        QCOMPARE(rig.area.seen[2].received, send + body);
    }

    // "POP3 before SMTP": the POP3 job abandoned at its prompt is no
    // message of its own; the e-mail's phases follow its SEND.
    void pop3BeforeSmtp()
    {
        PhaseRig rig;
        rig.area.text = "Report";
        rig.area.lines = {"Body"};
        rig.submission.Send_EMail_BitBtnClick();
        QVERIFY(QTest::qWaitFor([&] { return rig.modem.receivedBytes().find(kCtrlZ) != std::string::npos; },
                                3000));
        QCOMPARE(rig.phases(), (std::vector<std::string>{"send", "send", "prompt", "end", "sent"}));
        QVERIFY(rig.area.seen[2].received.find("EMail;") != std::string::npos);
    }

    // A stop requested from a phase: before the SEND nothing goes out;
    // before the Ctrl-Z the modem's prompt gets ESC and the message is
    // never ended.
    void stopFromPhase_data()
    {
        QTest::addColumn<std::string>("stopAt");
        QTest::addColumn<std::vector<std::string>>("phases");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("before the SEND")
            << std::string("send") << std::vector<std::string>{"send"} << std::string();
        QTest::newRow("at the prompt") << std::string("prompt") << std::vector<std::string>{"send", "prompt"}
                                       << Line(kFaxSend) + kEsc + "\r";
        QTest::newRow("before the end")
            << std::string("end") << std::vector<std::string>{"send", "prompt", "end"}
            << Line(kFaxSend) + Line("Report") + Line("Body") + kEsc + "\r";
    }
    void stopFromPhase()
    {
        QFETCH(std::string, stopAt);
        QFETCH(std::vector<std::string>, phases);
        QFETCH(std::string, expected);
        PhaseRig rig;
        rig.area.text = "Report";
        rig.area.lines = {"Body"};
        rig.area.stopAt = stopAt;
        rig.submission.Send_Fax_BitBtnClick();
        QCOMPARE(rig.bytes(expected), expected);
        QCOMPARE(rig.phases(), phases);
    }
};

QTEST_GUILESS_MAIN(TestSubmissionPhases)
#include "tst_submission_phases.moc"
