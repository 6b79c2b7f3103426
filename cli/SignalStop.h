#pragma once

// SIGINT, SIGTERM and SIGHUP stop the operation on every device: the handler
// only writes a byte to a pipe, whose read end every link watches as its stop
// descriptor, so each device's course ends as after a stop request (ESC at
// the prompt of a dialogue it has opened, nothing more sent), its port and
// lock are released, and the program exits with 128 plus the signal's
// number. A signal ignored when the program started stays ignored.

#include "ExitStatus.h"

#include <csignal>

namespace mero::cli {

class SignalStop
{
public:
    SignalStop();
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // The descriptor the links watch; -1 when the pipe could not be made
    // (the signals then keep their default action).
    int descriptor() const;
    // 128 plus the number of the first signal that came; esSuccess when none has.
    static ExitStatus Status();
    // "SIGINT", "SIGTERM" or "SIGHUP" for the first signal that came.
    static const char* Name();

private:
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
};

} // namespace mero::cli
