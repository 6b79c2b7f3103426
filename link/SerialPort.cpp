#include "SerialPort.h"

#include "LinkClock.h"
#include "LinkConstants.h"

#include <algorithm>

namespace mero {

bool SerialPort::waitReadable(std::chrono::steady_clock::time_point deadline)
{
    const auto now = LinkClock::now();
    if (now >= deadline) {
        return false;
    }
    SleepUntil(std::min(deadline, now + kWaitStepSleep));
    return true;
}

} // namespace mero
