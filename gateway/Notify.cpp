/*
 * Hands state strings to systemd's notification socket and reads the watchdog interval, giving
 * none when it is unset or zero.
 */
#include "Notify.h"

#include <systemd/sd-daemon.h>

namespace mero::gateway {

void Notify(const std::string& state)
{
    (void)sd_notify(0, state.c_str());
}

std::optional<std::chrono::microseconds> WatchdogInterval()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        return std::chrono::microseconds(usec);
    return std::nullopt;
}

} // namespace mero::gateway
