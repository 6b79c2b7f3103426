#pragma once

// The statuses merocli exits with, one per call; with several devices the
// highest status of any of them.

namespace mero::cli {

enum ExitStatus : int
{
    esSuccess = 0,       // done, and every answer was "OK"
    esFailed = 1,        // the modem answered ERROR, gave no final verdict, or read back differently
    esUsage = 2,         // unknown command or option, or a bad value (a file that cannot be read included)
    esNoDevice = 3,      // the device could not be opened, or its line failed
    esNoModem = 4,       // no modem answered "AT"
    esNoAnswer = 5,      // no answer to a command
    esHungUp = 129,      // SIGHUP (the terminal closed) ended the call
    esInterrupted = 130, // SIGINT ended the call
    esTerminated = 143,  // SIGTERM ended the call
};

inline ExitStatus Worse(ExitStatus a, ExitStatus b)
{
    return a > b ? a : b;
}

} // namespace mero::cli
