#include "LinkClock.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <vector>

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

int PollUntil(std::span<pollfd> fds, LinkClock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - LinkClock::now();
        if (left <= LinkClock::duration::zero()) {
            return 0;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(seconds.count());
        wait.tv_nsec =
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
        const int ready = ppoll(fds.data(), static_cast<nfds_t>(fds.size()), &wait, nullptr);
        if (ready > 0) {
            return ready;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
}

bool SleepUntilReadable(LinkClock::time_point deadline, std::span<const int> fds)
{
    if (fds.empty()) {
        SleepUntil(deadline);
        return false;
    }
    // The link watches two descriptors at most (its stop request and a stop
    // descriptor); more are taken all the same.
    std::array<pollfd, 4> few{};
    std::vector<pollfd> many;
    std::span<pollfd> polled;
    if (fds.size() <= few.size()) {
        polled = std::span<pollfd>(few.data(), fds.size());
    } else {
        many.resize(fds.size());
        polled = many;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        polled[i] = pollfd{fds[i], POLLIN, 0};
    }
    const int ready = PollUntil(polled, deadline);
    if (ready < 0) {
        // A descriptor that cannot be polled must not turn the wait into a spin.
        SleepUntil(deadline);
        return false;
    }
    return ready > 0;
}

} // namespace mero
