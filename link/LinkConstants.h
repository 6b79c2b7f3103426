#pragma once

// Timing and size constants of the modem link, with their units.

#include <chrono>
#include <cstddef>

namespace mero {

using namespace std::chrono_literals;

// Every command line waits this long after its call began (one millionth of a day).
constexpr std::chrono::microseconds kPacingWait = 86400us;
// The probe sends "AT" no sooner than this after it began (one hundred-thousandth of a day).
constexpr std::chrono::microseconds kProbeFloor = 864000us;
// Sleep between two reader passes inside an exchange.
constexpr std::chrono::milliseconds kWaitStepSleep = 1ms;
// Interval of the periodic reader pass (Timer1).
constexpr int kReaderIntervalMs = 100;
// Delay of the start-up probe (Timer2), and of a repeated probe after new settings.
constexpr int kStartupProbeDelayMs = 1000;
constexpr int kRepeatProbeDelayMs = 10;
// While a failed link waits for its device, the port is tried this often, so
// that a modem plugged in again is back within a second.
constexpr int kLinkWatchIntervalMs = 500;

// A write of k bytes gives up after k * kWriteTimeoutPerByte + kWriteTimeoutConstant.
constexpr std::chrono::milliseconds kWriteTimeoutPerByte = 100ms;
constexpr std::chrono::milliseconds kWriteTimeoutConstant = 1000ms;

// After a prompt, at most this many characters of the unfinished line are kept.
constexpr std::size_t kPromptRetainedChars = 10000;
// An unfinished line longer than this is completed as it stands, so that a modem
// that never sends a line end cannot exhaust memory; nothing received is dropped.
constexpr std::size_t kMaxPartialLine = 64 * 1024;
// The log keeps at most this many lines and bytes; older lines give way in
// blocks (at least kLogTrimBlock lines, or down to seven eighths of the byte
// bound) and the number given away is counted, so the view can say so.
constexpr std::size_t kMaxLogLines = 200000;
constexpr std::size_t kLogTrimBlock = 20000;
constexpr std::size_t kMaxLogBytes = 64 * 1024 * 1024;

} // namespace mero
