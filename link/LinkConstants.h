#pragma once

// Timing and size constants of the modem link, with their units.

#include <chrono>
#include <cstddef>

namespace mero {

using namespace std::chrono_literals;

// Every command line waits this long after its call began (one millionth of a day).
constexpr std::chrono::microseconds kPacingWait = 86400us;
// The longest wait for the gateway to finish its message and lend a modem
// (its verdict wait and room to close the port).
constexpr std::chrono::milliseconds kGatewayLoanWait = 180000ms;
// The probe sends "AT" no sooner than this after it began (one hundred-thousandth of a day).
constexpr std::chrono::microseconds kProbeFloor = 864000us;
// A port that cannot wait for bytes, or reports them ready when none wait, is
// looked at again after this long.
constexpr std::chrono::milliseconds kWaitStepSleep = 1ms;
// A stop descriptor that is readable already (a signal seen, the wait goes on
// past it) is looked at again this often for a further one.
constexpr std::chrono::milliseconds kStopLookInterval = 10ms;
// One reader pass reads until the input queue is empty, but no more than this
// many bytes or this long, so a flood leaves the window its turn.
constexpr std::size_t kReaderPassBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kReaderPassTime = 10ms;
// While the link waits, the window repaints at most this often as lines arrive.
constexpr std::chrono::milliseconds kWaitRepaintInterval = 20ms;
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
// An unfinished line (prompt prefix included) that reaches this length is logged
// as it stands and continued in further pieces, so that a modem that never sends
// a line end cannot exhaust memory; nothing received is dropped. Its pieces set
// no answer code, and its own line end makes no empty line.
constexpr std::size_t kMaxPartialLine = 64 * 1024;
// The log keeps at most this many lines and bytes; older lines give way in
// blocks (at least kLogTrimBlock lines, or down to seven eighths of the byte
// bound) and the number given away is counted, so the view can say so.
constexpr std::size_t kMaxLogLines = 1000000;
constexpr std::size_t kLogTrimBlock = 50000;
constexpr std::size_t kMaxLogBytes = 128 * 1024 * 1024;

} // namespace mero
