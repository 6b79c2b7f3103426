// A command line typed by hand: sent exactly as typed, the log cleared only
// after "OK", nothing at all after Cancel, and no message whatever the modem
// answers.

#include "OperationsFixture.h"

#include "RawCommand.h"

#include <optional>

namespace {

struct ScriptedInput : mero::CommandInput
{
    // An empty optional means Cancel, while an empty string is a confirmed empty line; the two
    // lead to different courses.
    std::optional<std::string> answer;
    int asked = 0;
    std::optional<std::string> askCommand() override
    {
        ++asked;
        return answer;
    }
};

} // namespace

class RawCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sentAsTyped_data();
    void sentAsTyped();
    void cancelSendsNothingAndKeepsTheLog();
    void promptIsNotFollowedUp();
    void lateAnswerWithinTheTimeout();
};

void RawCommandTest::sentAsTyped_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("plain AT") << QByteArray("AT") << QStringList{"OK"};
    QTest::newRow("extended query") << QByteArray("AT+T SPEAKER?")
                                    << QStringList{"+T Speaker: \"Middle\"", "OK"};
    // The modem gives no answer to a bare terminator. The log is empty all the same, as "earlier
    // line" was cleared once the input was confirmed.
    QTest::newRow("empty line: the terminator alone") << QByteArray() << QStringList{};
    QTest::newRow("blanks and case kept, no AT put in front")
        << QByteArray(" at+t speaker? ") << QStringList{"ERROR"};
    // Ten characters up to and including the opening quote, 244 digits and the closing quote make
    // 255.
    QTest::newRow("255 characters") << "AT+T MSN=\"" + QByteArray(244, '7') + "\"" << QStringList{"OK"};
    // Three single bytes above 127 that are not valid UTF-8, so a conversion on the way would
    // change them.
    QTest::newRow("8-bit text") << QByteArray("AT+T MSN=\"\xe4\xf6\xfc\"") << QStringList{"OK"};
}

void RawCommandTest::sentAsTyped()
{
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, log);

    OperationsRig rig;
    QVERIFY(rig.open());
    rig.link.log().append("earlier line");
    ScriptedInput input;
    input.answer = typed.toStdString();
    mero::SendRawCommand(rig.link, input);

    QCOMPARE(input.asked, 1);
    // Waits up to two seconds for the modem to record the line, before front() is called on that
    // record.
    QVERIFY(rig.modem.waitForReceived(1, std::chrono::milliseconds(2000)));
    QCOMPARE(rig.modem.received().size(), std::size_t(1));
    // The recorded bytes leave out the terminator, so they can be compared with the typed text
    // directly.
    QCOMPARE(QByteArray::fromStdString(rig.modem.received().front().bytes), typed);
    QCOMPARE(rig.log(), log);
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

void RawCommandTest::cancelSendsNothingAndKeepsTheLog()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    rig.link.log().append("earlier line");
    // No answer is set, so askCommand() returns an empty optional, which is Cancel.
    ScriptedInput input;
    mero::SendRawCommand(rig.link, input);
    // Gives a byte sent by mistake time to reach the modem before the wire is checked.
    QTest::qWait(200);
    QCOMPARE(rig.wire(), QStringList());
    QCOMPARE(rig.log(), QStringList{"earlier line"});
}

void RawCommandTest::promptIsNotFollowedUp()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    ScriptedInput input;
    input.answer = "AT+T SEND=\"Fax; Dial:0301\"";
    mero::SendRawCommand(rig.link, input);
    // The modem answers this SEND with a prompt for message text. That ends the exchange like a
    // final answer, and the dialogue is left as it stands.
    QCOMPARE(rig.link.CurrentResponse, mero::rcPrompt);
    QTest::qWait(200);
    // Neither message text nor Ctrl-Z follows.
    QCOMPARE(rig.wire(), QStringList{"AT+T SEND=\"Fax; Dial:0301\""});
    QCOMPARE(rig.host.errors.size(), std::size_t(0));
}

// A typed command waits 10000 ms for the modem's answer: one that comes 9 s
// late still ends the exchange, so the log holds it when the command returns.
void RawCommandTest::lateAnswerWithinTheTimeout()
{
    OperationsRig rig;
    QVERIFY(rig.open());
    // One second short of the timeout, so this test runs for at least nine seconds.
    rig.modem.setFault(mero::sim::Fault::Late, std::chrono::milliseconds(9000));
    ScriptedInput input;
    input.answer = "AT+T SPEAKER?";
    mero::SendRawCommand(rig.link, input);
    QCOMPARE(rig.wire(), QStringList{"AT+T SPEAKER?"});
    QCOMPARE(rig.log(), (QStringList{"+T Speaker: \"Middle\"", "OK"}));
}

QTEST_GUILESS_MAIN(RawCommandTest)
#include "tst_raw_command.moc"
