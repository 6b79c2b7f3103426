#pragma once

// The clock of every wait of the link, and the one way the link sleeps: to an
// absolute deadline on that clock, so that a wait never ends early and a late
// wake-up is not added to the next one.

#include <chrono>
#include <span>

struct pollfd;

namespace mero {

// Does not jump when the time of day is set.
using LinkClock = std::chrono::steady_clock;

// Sleeps until deadline has passed on LinkClock; returns at once when it has.
// Nothing is read and no window message is handled meanwhile.
void SleepUntil(LinkClock::time_point deadline);

// Polls fds until one of them reports an event it asks for (or a failure) or
// the deadline passes; the time left is passed on in nanoseconds, so no wait
// ends early by rounding. Returns how many are ready, 0 when the deadline
// passed first, -1 when poll fails (revents then say nothing).
int PollUntil(std::span<pollfd> fds, LinkClock::time_point deadline);

// Sleeps until the deadline has passed or one of the descriptors is readable
// (or has failed); returns whether one is. Nothing is read. Without
// descriptors this is SleepUntil.
bool SleepUntilReadable(LinkClock::time_point deadline, std::span<const int> fds);

} // namespace mero
