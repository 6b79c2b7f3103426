#pragma once

// SIGINT, SIGTERM and SIGHUP stop the operation on every device: the
// program's signal pipe is every link's stop descriptor, so each device's
// course ends as after a stop request (ESC at the prompt of a dialogue it has
// opened, nothing more sent), its port and lock are released, and the
// program exits with 128 plus the signal's number.

#include "ExitStatus.h"
#include "SignalPipe.h"

namespace mero::cli {

class SignalStop
{
public:
    // The descriptor the links watch; -1 when the pipe could not be made
    // (the signals then keep their default action).
    int descriptor() const { return m_pipe.readEnd(); }
    // 128 plus the number of the first signal that came; esSuccess when none has.
    static ExitStatus Status();
    // "SIGINT", "SIGTERM" or "SIGHUP" for the first signal that came.
    static const char* Name();

private:
    SignalPipe m_pipe;
};

} // namespace mero::cli
