// A stop request against a scripted peer on a pseudo-terminal, raised from
// another thread or through a stop descriptor (a pipe, as the program's signal
// pipe): it ends every kind of wait of the link at once and holds back what
// would be written next, until the next operation begins.

#include "LinkFixture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A wait far longer than any stop takes to end it.
constexpr auto kLongWait = 20s;
constexpr int kLongWaitMs = 20000;

enum class Wait
{
    Pause,         // PauseUntil: the pacing wait, the probe's floor
    Answer,        // WaitForResponse
    FinalAnswer,   // WaitForFinalResponse: the store sequence's wait
    CommandAnswer, // SendCommand, once its line is out
    ClosedPort,    // WaitForResponse while the port is closed
};

enum class Source
{
    Thread,     // RequestStop from another thread
    Descriptor, // a byte in the stop descriptor
};

// The program's signal pipe as the link sees it: a byte per signal, drained
// by its owner, never by the link.
struct Pipe
{
    int fds[2] = {-1, -1};
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            qFatal("no pipe");
    }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return fds[0]; }
    // Called from other threads too: a failure shows as the stop that never came.
    void signal() const
    {
        if (::write(fds[1], "x", 1) != 1)
            qWarning("the pipe takes no byte");
    }
    int waiting() const
    {
        int count = -1;
        ::ioctl(fds[0], FIONREAD, &count);
        return count;
    }
    void drain() const
    {
        char bytes[16];
        while (::read(fds[0], bytes, sizeof bytes) > 0) {
        }
    }
};

// A link on a pseudo-terminal whose host can act as each wait begins.
struct StopRig
{
    struct Host : RecordingHost
    {
        std::function<void()> onRepaint;
        void repaintWhileWaiting() override
        {
            if (onRepaint)
                onRepaint();
        }
    };

    mero::sim::Pty pty;
    mero::PosixSerialPort port;
    Host host;
    mero::ModemLink link{port, host};
    Pipe pipe;

    explicit StopRig(Source source = Source::Thread)
    {
        link.settings().devices[0] = pty.devicePath();
        if (source == Source::Descriptor)
            link.setStopDescriptor(pipe.readEnd());
    }
    void raise(Source source)
    {
        if (source == Source::Thread)
            link.RequestStop();
        else
            pipe.signal();
    }
};

} // namespace

Q_DECLARE_METATYPE(Wait)
Q_DECLARE_METATYPE(Source)

namespace {
void AddSourceRows()
{
    QTest::addColumn<Source>("source");
    QTest::newRow("requested") << Source::Thread;
    QTest::newRow("through the descriptor") << Source::Descriptor;
}
} // namespace

class StopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stopEndsEveryWait_data();
    void stopEndsEveryWait();
    void stopDuringPacingHoldsTheLineBack();
    void stopLastsUntilTheNextOperation_data();
    void stopLastsUntilTheNextOperation();
    void oneSignalPipeStopsEveryLink();
    void pastStopGoesOnUntilAFurtherStop_data();
    void pastStopGoesOnUntilAFurtherStop();
};

void StopTest::stopEndsEveryWait_data()
{
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<Source>("source");
    const std::pair<const char*, Wait> waits[] = {
        {"pause", Wait::Pause},
        {"answer", Wait::Answer},
        {"final answer", Wait::FinalAnswer},
        {"command's answer", Wait::CommandAnswer},
        {"closed port", Wait::ClosedPort},
    };
    for (const auto& [name, wait] : waits) {
        QTest::addRow("%s, from another thread", name) << wait << Source::Thread;
        QTest::addRow("%s, through the descriptor", name) << wait << Source::Descriptor;
    }
}

// The peer stays silent; the stop comes 100 ms into the wait, which ends then
// and not at its deadline, and does not count as a timeout.
void StopTest::stopEndsEveryWait()
{
    QFETCH(Wait, wait);
    QFETCH(Source, source);
    StopRig rig(source);
    if (wait != Wait::ClosedPort)
        QVERIFY(rig.link.OpenPort());
    const mero::ModemLink::OperationScope operation(rig.link);

    std::atomic<Clock::rep> raisedAt{0};
    std::jthread stopper([&] {
        if (wait == Wait::CommandAnswer)
            rig.pty.readUntil("\r", 5s); // the line is out: its answer is awaited
        std::this_thread::sleep_for(100ms);
        raisedAt = Clock::now().time_since_epoch().count();
        rig.raise(source);
    });

    const auto start = Clock::now();
    switch (wait) {
    case Wait::Pause:
        rig.link.PauseUntil(start + kLongWait);
        break;
    case Wait::Answer:
    case Wait::ClosedPort:
        QCOMPARE(rig.link.WaitForResponse(kLongWaitMs), mero::rcNone);
        break;
    case Wait::FinalAnswer:
        QVERIFY(!rig.link.WaitForFinalResponse(kLongWaitMs));
        break;
    case Wait::CommandAnswer:
        QCOMPARE(rig.link.SendCommand("AT", kLongWaitMs), mero::rcNone);
        QVERIFY(rig.link.LastSendWritten());
        break;
    }
    const auto ended = Clock::now();
    stopper.join();
    QVERIFY(ended >= Clock::time_point(Clock::duration(raisedAt.load())));
    QVERIFY(ended - start < kLongWait);
    QVERIFY(rig.link.StopRequested());
    QVERIFY(rig.host.errors.empty());
    if (source == Source::Descriptor)
        QCOMPARE(rig.pipe.waiting(), 1); // watched, never read
}

// A stop as the pacing wait begins: the line is not written, nor a byte after it.
void StopTest::stopDuringPacingHoldsTheLineBack()
{
    StopRig rig;
    QVERIFY(rig.link.OpenPort());
    rig.host.onRepaint = [&] { rig.link.RequestStop(); };
    const mero::ModemLink::OperationScope operation(rig.link);
    QCOMPARE(rig.link.SendCommand("AT", kLongWaitMs), mero::rcNone);
    QVERIFY(!rig.link.LastSendWritten());
    rig.link.SendRawChar(27);
    QVERIFY(!rig.link.LastSendWritten());
    QCOMPARE(rig.pty.read(300ms), std::string());
}

void StopTest::stopLastsUntilTheNextOperation_data()
{
    AddSourceRows();
}

void StopTest::stopLastsUntilTheNextOperation()
{
    QFETCH(Source, source);
    StopRig rig(source);
    QVERIFY(rig.link.OpenPort());
    {
        const mero::ModemLink::OperationScope operation(rig.link);
        rig.raise(source);
        QVERIFY(rig.link.StopRequested());
        QCOMPARE(rig.link.SendCommand("AT", kLongWaitMs), mero::rcNone);
        {
            // A course run inside the operation keeps its stop.
            const mero::ModemLink::OperationScope inner(rig.link);
            QVERIFY(rig.link.StopRequested());
        }
        // The owner drains its pipe; the stop stays.
        rig.pipe.drain();
        QVERIFY(rig.link.StopRequested());
    }
    {
        const mero::ModemLink::OperationScope next(rig.link);
        QVERIFY(!rig.link.StopRequested());
        QCOMPARE(rig.link.SendCommand("AT", 50), mero::rcTimeout);
        QVERIFY(rig.link.LastSendWritten());
    }
    QCOMPARE(rig.pty.read(300ms), std::string("AT\r"));
    if (source == Source::Descriptor) {
        // A signal its owner has not handled yet stops the next operation too.
        rig.pipe.signal();
        const mero::ModemLink::OperationScope later(rig.link);
        QCOMPARE(rig.link.WaitForResponse(kLongWaitMs), mero::rcNone);
        QVERIFY(rig.link.StopRequested());
    }
}

// Links on threads of their own, one per device, all watching one signal
// pipe: one byte in it ends every link's wait.
void StopTest::oneSignalPipeStopsEveryLink()
{
    constexpr std::size_t kLinks = 4;
    Pipe pipe;
    std::vector<std::unique_ptr<StopRig>> rigs;
    for (std::size_t i = 0; i < kLinks; ++i) {
        rigs.push_back(std::make_unique<StopRig>());
        QVERIFY(rigs.back()->link.OpenPort());
        rigs.back()->link.setStopDescriptor(pipe.readEnd());
    }
    std::atomic<std::size_t> waiting{0};
    std::vector<mero::ResponseCode> results(kLinks, mero::rcOk);
    std::vector<Clock::duration> took(kLinks);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < kLinks; ++i) {
            threads.emplace_back([&, i] {
                mero::ModemLink& link = rigs[i]->link;
                const mero::ModemLink::OperationScope operation(link);
                ++waiting;
                const auto start = Clock::now();
                results[i] = link.WaitForResponse(kLongWaitMs);
                took[i] = Clock::now() - start;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(waiting.load(), kLinks, 5000);
        std::this_thread::sleep_for(100ms);
        pipe.signal();
    }
    for (std::size_t i = 0; i < kLinks; ++i) {
        QCOMPARE(results[i], mero::rcNone);
        QVERIFY(took[i] < kLongWait);
    }
    QCOMPARE(pipe.waiting(), 1);
}

void StopTest::pastStopGoesOnUntilAFurtherStop_data()
{
    AddSourceRows();
}

// After a stop a course may still answer the modem: past that stop its waits
// run and its lines go out; a further stop ends its waits, not its writes.
void StopTest::pastStopGoesOnUntilAFurtherStop()
{
    QFETCH(Source, source);
    StopRig rig(source);
    QVERIFY(rig.link.OpenPort());
    const mero::ModemLink::OperationScope operation(rig.link);
    rig.raise(source);
    QVERIFY(rig.link.StopRequested());
    {
        const mero::ModemLink::PastStop past(rig.link);
        const auto start = Clock::now();
        QCOMPARE(rig.link.SendCommand("X", 150), mero::rcTimeout);
        QVERIFY(Clock::now() - start >= 86400us + 150ms); // the pacing wait and the timeout
        QVERIFY(rig.link.LastSendWritten());

        std::atomic<Clock::rep> raisedAt{0};
        std::jthread further([&] {
            std::this_thread::sleep_for(100ms);
            raisedAt = Clock::now().time_since_epoch().count();
            rig.raise(source);
        });
        const auto waited = Clock::now();
        QCOMPARE(rig.link.WaitForResponse(kLongWaitMs), mero::rcNone);
        const auto ended = Clock::now();
        further.join();
        QVERIFY(ended >= Clock::time_point(Clock::duration(raisedAt.load())));
        QVERIFY(ended - waited < kLongWait);
        rig.link.SendRawChar(27);
        QVERIFY(rig.link.LastSendWritten());
    }
    // Past it, the stop holds writes back again.
    rig.link.SendRawChar(26);
    QVERIFY(!rig.link.LastSendWritten());
    QCOMPARE(rig.pty.read(300ms), std::string("X\r\x1b"));
}

QTEST_GUILESS_MAIN(StopTest)
#include "tst_stop.moc"
