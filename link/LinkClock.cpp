#include "LinkClock.h"

#include <cerrno>
#include <ctime>

namespace mero {

void SleepUntil(LinkClock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC here; an absolute sleep on it is not
    // lengthened by the time taken to compute a relative one.
    static_assert(LinkClock::is_steady);
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    if (at.tv_sec < 0 || (at.tv_sec == 0 && at.tv_nsec <= 0)) {
        return;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace mero
