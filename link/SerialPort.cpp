/*
 * Default waiting and reading for ports that override neither: a short bounded sleep, and a read
 * built from bytesWaiting() and read().
 */
#include "SerialPort.h"

#include "LinkClock.h"
#include "LinkConstants.h"

#include <algorithm>
#include <cstring>

namespace mero {

bool SerialPort::waitReadable(std::chrono::steady_clock::time_point deadline, std::span<const int> alsoWatch)
{
    const auto now = LinkClock::now();
    if (now >= deadline) {
        return false;
    }
    // True is returned even if nothing arrived, so callers must check for bytes again.
    SleepUntilReadable(std::min(deadline, now + kWaitStepSleep), alsoWatch);
    return true;
}

std::size_t SerialPort::readWaiting(char* buffer, std::size_t room)
{
    const std::size_t waiting = bytesWaiting();
    if (waiting == 0 || room == 0) {
        return 0;
    }
    // The smaller count keeps the copy below within buffer, since read() returns at most what is
    // asked.
    const std::string bytes = read(std::min(waiting, room));
    std::memcpy(buffer, bytes.data(), bytes.size());
    return bytes.size();
}

} // namespace mero
