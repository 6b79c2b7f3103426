#pragma once

// One command on one device: a serial port, a link and a model of its own,
// so that several devices run side by side on threads of their own. The
// probe, then the operation exactly as the window runs it, then a report of
// what came back.

#include "LinkSettings.h"
#include "Report.h"
#include "Request.h"
#include "Transcript.h"

#include <string>

namespace mero::cli {

struct Target
{
    std::string device;    // the device's path, as the report names it
    LinkSettings settings; // the port index, the devices bound, the speed
    bool byNumber = false; // chosen by port number (--port, or the console's saved port)
    std::string saveFile;  // save: the file this device's parameters go to
};

// What every device's session shares with the others.
struct Shared
{
    int stopDescriptor = -1;       // what the links watch for a stop (the signal pipe)
    TranscriptFile* log = nullptr; // "--log FILE", nullptr for none
};

Report RunOnDevice(const Target& target, const Request& request, const Shared& shared);

} // namespace mero::cli
