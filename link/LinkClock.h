#pragma once

// The clock of every wait of the link, and the one way the link sleeps: to an
// absolute deadline on that clock, so that a wait never ends early and a late
// wake-up is not added to the next one.

#include <chrono>

namespace mero {

// Does not jump when the time of day is set.
using LinkClock = std::chrono::steady_clock;

// Sleeps until deadline has passed on LinkClock; returns at once when it has.
// Nothing is read and no window message is handled meanwhile.
void SleepUntil(LinkClock::time_point deadline);

} // namespace mero
