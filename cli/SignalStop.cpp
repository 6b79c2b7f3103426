/*
 * Maps the first signal SignalPipe recorded to an exit status and a printable name, through static
 * calls that need no instance.
 */
#include "SignalStop.h"

namespace mero::cli {

ExitStatus SignalStop::Status()
{
    switch (SignalPipe::FirstSignal()) {
    case SIGINT:
        return esInterrupted;
    case SIGTERM:
        return esTerminated;
    case SIGHUP:
        return esHungUp;
    // Session::stopped() turns this esSuccess into esInterrupted, so a stopped command still
    // fails.
    default:
        return esSuccess;
    }
}

const char* SignalStop::Name()
{
    switch (SignalPipe::FirstSignal()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    // Still reads properly in Session's "stopped by ..." message.
    default:
        return "a signal";
    }
}

} // namespace mero::cli
