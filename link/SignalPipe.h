#pragma once

// The program's signal pipe: SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C, the
// terminal closed) each write their number, one byte, into a pipe; nothing
// else happens in the handler. The read end is what the links watch as their
// stop descriptor, and what the program's own loop waits on. A signal that
// was ignored when the program started ("nohup", a shell's background job)
// stays ignored. One per program.

#include <csignal>

namespace mero {

class SignalPipe
{
public:
    SignalPipe();
    // Puts the previous actions back and closes the pipe.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe could not be made: the signals keep their default action.
    bool installed() const { return m_installed; }
    // The read end (non-blocking), -1 when not installed. Its owner drains it.
    int readEnd() const;
    // The number of the first signal that came, 0 while none has.
    static int FirstSignal();

private:
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
};

} // namespace mero
