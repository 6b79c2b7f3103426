// The reader between exchanges. Timer1 runs a pass every 100 ms for the whole
// run; besides it, the event loop watches the port's readiness descriptor, so
// that a pass follows received bytes at once rather than at the next tick. The
// watch only ever runs from the event loop: the waits of an exchange give it
// no turn (nothing is read during the pacing wait, no handler runs during a
// wait), and a modal box opened in the middle of an operation lets it run as
// it lets Timer1 run.

#include "Console.h"
#include "LinkConstants.h"

#include <QSocketNotifier>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace {

// A pass that read at least this much is taken for part of a flood.
constexpr std::size_t kFloodPassBytes = 1024;
// How long a flood's next bytes are waited for before the event loop has its turn.
constexpr std::chrono::microseconds kFloodFollowWait{500};

// Whether the descriptor polls readable at this moment.
bool StillReadable(int descriptor)
{
    pollfd pfd{descriptor, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

// Whether the descriptor becomes readable within wait.
bool ReadableWithin(int descriptor, std::chrono::microseconds wait)
{
    pollfd pfd{descriptor, POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
    return ppoll(&pfd, 1, &timeout, nullptr) > 0 && (pfd.revents & POLLIN) != 0;
}

} // namespace

void TForm1::followFlood(mero::LinkClock::time_point until)
{
    // A flood is read on for as long as its bytes follow within a moment, up
    // to the time budget of the turn, as a plain read loop reads it: a turn
    // of the event loop between its passes costs more than the bytes. A slow
    // line hands over little per pass and goes back to the loop at once.
    while (watchingReadiness() && m_link.LastPassBytes() >= kFloodPassBytes && !m_link.ReaderBacklog()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until - mero::LinkClock::now());
        if (left.count() <= 0 ||
            !ReadableWithin(static_cast<int>(ReadNotifier->socket()), std::min(left, kFloodFollowWait)))
            return;
        RunHandler([this, until] { m_link.Timer1Timer(until); });
    }
}

void TForm1::restWatchAfterFullTurn()
{
    // The event loop serves a watch that reports bytes before the timers that
    // fell due during the turn, which would then wait for a second full turn;
    // a timer of no delay is served after them.
    if (watchingReadiness() && m_link.ReaderBacklog() && ReadNotifier->isEnabled()) {
        ReadNotifier->setEnabled(false);
        m_readinessPaused = true;
    }
}

void TForm1::buildReaderWatch()
{
    ReadNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    ReadNotifier->setObjectName(QStringLiteral("ReadNotifier"));
    connect(ReadNotifier, &QSocketNotifier::activated, this, [this] { ReadNotifierActivated(); });
    // The port says when its descriptor comes and goes, also when a failed
    // line closes it in the middle of a pass: no watch outlives a descriptor.
    m_port->setReadinessListener([this](int descriptor) { watchReadiness(descriptor); });
    watchReadiness(m_port->readinessDescriptor());
}

void TForm1::stopWatchingReadiness()
{
    m_port->setReadinessListener({});
    watchReadiness(-1);
}

void TForm1::watchReadiness(int descriptor)
{
    m_readinessPaused = false;
    if (ReadNotifier->socket() == descriptor) {
        ReadNotifier->setEnabled(descriptor >= 0);
        return;
    }
    ReadNotifier->setEnabled(false);
    ReadNotifier->setSocket(descriptor); // leaves it disabled
    ReadNotifier->setEnabled(descriptor >= 0);
}

bool TForm1::watchingReadiness() const
{
    return ReadNotifier != nullptr && ReadNotifier->socket() >= 0;
}

void TForm1::resumeReadinessWatch()
{
    if (m_readinessPaused) {
        m_readinessPaused = false;
        ReadNotifier->setEnabled(ReadNotifier->socket() >= 0);
    }
}

void TForm1::ReadNotifierActivated()
{
    // A wait that gives the event loop a turn reads the port itself; the
    // watch then rests, as it does for a descriptor that still reports bytes
    // where none wait: until the next tick of Timer1, never spun on. A report
    // that a pass of the same turn (Timer1's) has already answered is no such
    // fault: the descriptor is quiet again, and the watch goes on.
    const bool waiting = m_link.Waiting();
    Timer1Timer();
    if (!ReadNotifier->isEnabled())
        return; // the line is gone, or the watch rests after a turn that spent its budget
    if (waiting || (m_link.LastPassBytes() == 0 && StillReadable(static_cast<int>(ReadNotifier->socket())))) {
        ReadNotifier->setEnabled(false);
        m_readinessPaused = true;
    }
}
