/*
 * The default wait of a port: one short sleep, cut off at the deadline, after which the caller
 * looks for bytes.
 */
#include "SerialPort.h"

#include "LinkClock.h"
#include "LinkConstants.h"

#include <algorithm>

namespace mero {

bool SerialPort::waitReadable(std::chrono::steady_clock::time_point deadline, std::span<const int> alsoWatch)
{
    const auto now = LinkClock::now();
    if (now >= deadline) {
        return false;
    }
    SleepUntilReadable(std::min(deadline, now + kWaitStepSleep), alsoWatch);
    return true;
}

} // namespace mero
