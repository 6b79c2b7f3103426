#pragma once

// Shared by the benchmarks: the clock they measure with, in milliseconds.

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace bench
