#pragma once

// One command on one device: a serial port, a link and a model of its own,
// so that several devices run side by side on threads of their own. The
// probe, then the operation exactly as the window runs it, then a report of
// what came back.

#include "LinkSettings.h"
#include "Report.h"
#include "Request.h"

#include <string>

namespace mero::cli {

struct Target
{
    std::string device;    // the device's path, as the report names it
    LinkSettings settings; // the port index, the devices bound, the speed
    bool byNumber = false; // chosen by port number (--port, or the console's saved port)
};

// stopDescriptor: what the link watches for a stop (the signal pipe), -1 for nothing.
Report RunOnDevice(const Target& target, const Request& request, int stopDescriptor);

} // namespace mero::cli
