// The blocking command exchange against a scripted peer on a pseudo-terminal.

#include "FakePort.h"
#include "LinkConstants.h"
#include "LinkFixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every command line waits this long after its call began: one millionth of a
// day, written out here so that a wrong constant in the link shows.
constexpr auto kPacing = 86400us;

class ExchangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offlineSendsNothingAndReturnsAtOnce();
    void progressStepsAreShownAtMostEveryInterval();
    void commandLineOnTheWire_data();
    void commandLineOnTheWire();
    void pacingPrecedesEveryLine();
    void waitZeroRunsNoPass();
    void answerAtTheDeadlineWinsOverTheClock();
    void lastPassAtTheDeadlineCountsInEveryWait_data();
    void lastPassAtTheDeadlineCountsInEveryWait();
    void silentWaitSleepsToItsDeadline();
    void windowRepaintsBeforeTheLineIsWritten();
    void lateAnswerEndsTheNextExchange();
    void bytesDuringPacingAreReadByTheFirstPass();
    void promptEndsAnExchangeThatExpectsOk();
    void awaitPromptLastsOneExchange();
    void timeoutLeavesCodeNone();
    void rawCharHasNoTerminatorAndNoPacing();
    void reportNoResponseNamesThePort();
    void commandControlsFollowLinkState();
    void writeToClosedPortIsAnError();
};

namespace {

// The progress host: how often the busy cursor came on, and each activity
// shown with its time.
struct ProgressWatch : mero::WaitProgressHost
{
    struct Shown
    {
        Clock::time_point at;
        mero::Activity activity;
    };
    int waits = 0;
    std::vector<Shown> shown;
    void setBusy(bool busy) override { waits += busy ? 1 : 0; }
    void showProgress(const mero::Activity& activity) override { shown.push_back({Clock::now(), activity}); }
    void serviceProgress() override {}
    void hideProgress() override {}
};

// Opens the fixture's link with the watch as its progress host, the busy
// cursor due from the start of every wait.
bool OpenWatched(LinkFixture& f, ProgressWatch& watch)
{
    if (!f.open())
        return false;
    f.link.setProgressHost(&watch);
    f.link.waitLimits().busyAfter = 0;
    return true;
}

} // namespace

void ExchangeTest::offlineSendsNothingAndReturnsAtOnce()
{
    // Every wait of the link, the pacing among them, shows itself to the
    // progress host at once when the busy cursor is due from the start.
    ProgressWatch watch;
    LinkFixture f;
    QVERIFY(OpenWatched(f, watch));
    QCOMPARE(f.link.SendCommand("AT", 50), mero::rcTimeout);
    QVERIFY(watch.waits > 0); // the watch sees the waits
    QCOMPARE(f.wire(), std::string("AT\r"));

    watch.waits = 0;
    f.link.setLinkState(mero::lsOffline);
    QCOMPARE(f.link.SendCommand("AT", 5000), mero::rcNone);
    f.link.SendRawChar(27);
    QCOMPARE(watch.waits, 0); // no pacing, no wait
    QCOMPARE(f.wire(), std::string());
}

// A series of steps shows its first step at once, each later one no sooner
// than the step interval after the one shown before it (a step passed by is
// never shown late), and its last step at once; a new activity is shown at once.
void ExchangeTest::progressStepsAreShownAtMostEveryInterval()
{
    ProgressWatch watch;
    LinkFixture f;
    QVERIFY(OpenWatched(f, watch));
    f.link.waitLimits().progressAfter = 0;
    f.link.waitLimits().progressLead = 0;
    f.link.waitLimits().stepInterval = 250;
    constexpr int kSteps = 12;
    {
        const mero::ModemLink::OperationScope operation(f.link);
        for (int step = 1; step <= kSteps; ++step) {
            f.link.SetActivity({"Send", "line " + std::to_string(step) + " of 12", step, kSteps});
            // Nobody answers: each step is its pacing and the wait, some 110 ms.
            QCOMPARE(f.link.SendCommand("AT", 20), mero::rcTimeout);
        }
        f.link.SetActivity({"Probe", "query 1 of 3", 1, 3});
        QCOMPARE(f.link.SendCommand("AT", 20), mero::rcTimeout);
    }
    QVERIFY(watch.shown.size() >= 4);
    QCOMPARE(watch.shown.front().activity.step, 1);
    QCOMPARE(watch.shown.back().activity.title, std::string("Probe"));
    const ProgressWatch::Shown& last = watch.shown[watch.shown.size() - 2];
    QCOMPARE(last.activity.step, kSteps);
    QCOMPARE(last.activity.what, std::string("line 12 of 12"));
    // Fewer steps shown than made, each at least the interval after the one before.
    QVERIFY(watch.shown.size() - 1 < static_cast<std::size_t>(kSteps));
    for (std::size_t i = 1; i + 2 < watch.shown.size(); ++i) {
        QVERIFY(watch.shown[i].activity.step > watch.shown[i - 1].activity.step);
        QVERIFY(watch.shown[i].at - watch.shown[i - 1].at >= std::chrono::milliseconds(250));
    }
}

void ExchangeTest::commandLineOnTheWire_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("plain") << QByteArray("AT");
    QTest::newRow("quotes and blanks unchanged") << QByteArray(" AT+T MSN=\"12 34\" ");
    QTest::newRow("empty command is a lone CR") << QByteArray("");
    QTest::newRow("8-bit bytes unchanged") << QByteArray("AT+T SEND=\"ALL; ModemName:\xe4\xfc\"");
}

void ExchangeTest::commandLineOnTheWire()
{
    QFETCH(QByteArray, command);
    LinkFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.link.SendCommand(command.toStdString(), 50), mero::rcTimeout);
    QCOMPARE(f.wire(), command.toStdString() + "\r");
}

void ExchangeTest::pacingPrecedesEveryLine()
{
    LinkFixture f;
    QVERIFY(f.open());
    // The peer notes when each CR arrives and answers at once: every line
    // reaches the wire at least the pacing wait after its call began.
    std::atomic<Clock::rep> arrived[3] = {};
    std::jthread peer([&] {
        for (auto& at : arrived) {
            if (!f.pty.readUntil("\r", 3s).ends_with('\r')) {
                return;
            }
            at = Clock::now().time_since_epoch().count();
            f.pty.write("OK\r\n");
        }
    });
    for (const auto& at : arrived) {
        const auto called = Clock::now();
        QCOMPARE(f.link.SendCommand("AT", 2000), mero::rcOk);
        QVERIFY(Clock::time_point(Clock::duration(at.load())) - called >= kPacing);
    }
}

void ExchangeTest::waitZeroRunsNoPass()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.arrive("OK\r\n");
    QCOMPARE(f.link.WaitForResponse(0), mero::rcTimeout);
    QVERIFY(f.link.log().lines().empty());
    QCOMPARE(f.port.bytesWaiting(), std::size_t(4));
}

void ExchangeTest::answerAtTheDeadlineWinsOverTheClock()
{
    // The answer reaches only the last pass, run as the deadline passes: the
    // code is tested before the clock, so the exchange ends with it.
    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    port.atDeadline = "OK\r\n";
    QCOMPARE(link.WaitForResponse(60), mero::rcOk);
    QCOMPARE(link.log().lines(), std::vector<std::string>{"OK"});
}

void ExchangeTest::lastPassAtTheDeadlineCountsInEveryWait_data()
{
    QTest::addColumn<bool>("finalAnswer"); // the store's wait for "OK" or "ERROR", else the shared wait
    QTest::newRow("the wait every exchange is built on") << false;
    QTest::newRow("the wait for the final answer") << true;
}

// As above, for the waits whose caller goes by what the wait returns: an
// answer read by the pass at the deadline is an answer, not a timeout.
void ExchangeTest::lastPassAtTheDeadlineCountsInEveryWait()
{
    QFETCH(bool, finalAnswer);
    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    port.atDeadline = "ERROR\r\n";
    const bool answered =
        finalAnswer
            ? link.WaitForFinalResponse(60)
            : link.RunPassesUntil([&] { return link.CurrentResponse != mero::rcNone; }, Clock::now() + 60ms);
    QVERIFY2(answered, "the answer of the last pass was taken for a timeout");
    QCOMPARE(link.CurrentResponse, mero::rcError);
    QVERIFY(port.atDeadline.empty());
}

void ExchangeTest::silentWaitSleepsToItsDeadline()
{
    // Nothing arrives: the wait sleeps and runs one pass, at its deadline.
    FakePort port;
    RecordingHost host;
    mero::ModemLink link(port, host);
    const auto start = Clock::now();
    QCOMPARE(link.WaitForResponse(150), mero::rcTimeout);
    QVERIFY(Clock::now() - start >= 150ms);
    QCOMPARE(port.queries, 1);
}

void ExchangeTest::windowRepaintsBeforeTheLineIsWritten()
{
    // The answer arrives only once the window has repainted during the wait,
    // so however late the thread wakes, the wait lasts until that repaint.
    struct Host : RecordingHost
    {
        FakePort* port = nullptr;
        std::vector<std::size_t> writtenAtRepaint;
        void repaintWhileWaiting() override
        {
            writtenAtRepaint.push_back(port->written.size());
            if (writtenAtRepaint.size() == 2)
                port->queued += "OK\r\n";
        }
    };
    FakePort port;
    Host host;
    host.port = &port;
    mero::ModemLink link(port, host);
    QCOMPARE(link.SendCommand("AT", 60000), mero::rcOk);
    // Once as the pacing wait begins, nothing written yet; once while the wait
    // for the answer lasts.
    QCOMPARE(host.writtenAtRepaint, (std::vector<std::size_t>{0, 3}));
}

void ExchangeTest::lateAnswerEndsTheNextExchange()
{
    LinkFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.link.SendCommand("AT+T SLOW", 30), mero::rcTimeout);
    f.arrive("ERROR\r\n"); // the first command's answer, too late for it
    QCOMPARE(f.link.SendCommand("AT", 2000), mero::rcError);
    QCOMPARE(f.wire(), std::string("AT+T SLOW\rAT\r"));
}

void ExchangeTest::bytesDuringPacingAreReadByTheFirstPass()
{
    LinkFixture f;
    QVERIFY(f.open());
    std::jthread peer([&] {
        std::this_thread::sleep_for(20ms); // inside the pacing wait
        f.pty.write("OK\r\n");
    });
    const auto start = Clock::now();
    const mero::ResponseCode code = f.link.SendCommand("AT", 2000);
    const auto took = Clock::now() - start;
    QCOMPARE(code, mero::rcOk);
    QVERIFY(took >= kPacing);
    QCOMPARE(f.link.log().lines(), std::vector<std::string>{"OK"});
}

void ExchangeTest::promptEndsAnExchangeThatExpectsOk()
{
    LinkFixture f;
    QVERIFY(f.open());
    std::jthread peer([&] {
        f.pty.readUntil("\r", 3s);
        f.pty.write("\r\n> ");
    });
    QCOMPARE(f.link.SendCommand("AT+T SEND=\"Fax; Dial:1\"", 3000), mero::rcPrompt);
}

void ExchangeTest::awaitPromptLastsOneExchange()
{
    LinkFixture f;
    QVERIFY(f.open());
    std::jthread peer([&] {
        f.pty.readUntil("\r", 3s);
        f.pty.write("OK\r\n");
    });
    f.link.AwaitPrompt = true;
    // "OK" does not end a wait for the prompt; the timeout does.
    QCOMPARE(f.link.SendCommand("AT+T SEND=\"SMS; To:1\"", 400), mero::rcTimeout);
    peer.join();
    QVERIFY(!f.link.AwaitPrompt);
    QCOMPARE(f.link.log().lines(), std::vector<std::string>{"OK"});
}

void ExchangeTest::timeoutLeavesCodeNone()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.link.CurrentResponse = mero::rcOk;
    const auto start = Clock::now();
    QCOMPARE(f.link.WaitForResponse(120), mero::rcTimeout);
    QVERIFY(Clock::now() - start >= 120ms);
    QCOMPARE(f.link.CurrentResponse, mero::rcNone);
}

void ExchangeTest::rawCharHasNoTerminatorAndNoPacing()
{
    LinkFixture f;
    QVERIFY(f.open());
    f.link.SendRawChar(27);
    f.link.SendRawChar(26);
    QCOMPARE(f.wire(), std::string("\x1b\x1a"));
}

void ExchangeTest::reportNoResponseNamesThePort()
{
    LinkFixture f;
    f.link.settings().port = mero::COM3;
    f.link.ReportNoResponse();
    QCOMPARE(f.host.errors.size(), std::size_t(1));
    QCOMPARE(f.host.errors[0].text, std::string("No response from modem on Com3"));
    // The port number alone does not say which device was asked.
    QCOMPARE(f.host.errors[0].detail,
             "The console tried this device at 9600 bit/s:\n" + f.link.settings().device());
    // The Misc page is selected after the user closed the message.
    QCOMPARE(f.host.miscSelectionsAtLastError, 0);
    QCOMPARE(f.host.miscSelections, 1);
}

void ExchangeTest::commandControlsFollowLinkState()
{
    LinkFixture f;
    f.link.SetCommandControlsEnabled(true);
    f.link.setLinkState(mero::lsOffline);
    f.link.SetCommandControlsEnabled(true);
    f.link.SetCommandControlsEnabled(false);
    // Off line the three menu entries go with the controls: "Command" would
    // clear the log and send nothing.
    const std::vector<std::pair<bool, bool>> expected{{true, true}, {false, false}, {false, false}};
    QCOMPARE(f.host.enables, expected);
}

void ExchangeTest::writeToClosedPortIsAnError()
{
    // Before the first probe the link is open in name while the port is closed.
    LinkFixture f;
    QCOMPARE(f.link.linkState(), mero::lsOpen);
    QVERIFY_THROWS_EXCEPTION(mero::SerialError, f.link.SendCommand("AT", 100));
}

QTEST_GUILESS_MAIN(ExchangeTest)
#include "tst_exchange.moc"
