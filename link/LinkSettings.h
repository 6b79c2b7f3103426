#pragma once

// Per-user link settings: port index and baud-rate index (values "Com" and
// "Baudrate"), and on systems without COM names the device bound to each port
// number ("Ports/COM1" .. "Ports/COM8").

#include "LinkTypes.h"

#include <array>
#include <string>

namespace mero {

struct LinkSettings
{
    int port = COM1;
    int baudRate = br9600;
    std::array<std::string, kPortCount> devices = DefaultDevices();
    // Whether the store held a port, rather than COM1 standing for none.
    bool portStored = false;

    static std::array<std::string, kPortCount> DefaultDevices();
    // The device bound to the current port index; empty for an index outside 0..7.
    std::string device() const;
};

// A per-user store that could not be read or written: where it is (a file, or
// a registry key) and the system's reason. Empty when nothing failed.
struct StoreFault
{
    std::string file;
    std::string reason;
    bool failed() const { return !file.empty(); }
};

// Reads the settings; a missing value, one that is not an integer, or one outside
// its range falls back on its own (COM1, br9600, the default device), silently,
// as does a file far larger than the console's values take (it is not read).
// A store that cannot be read at all gives the defaults and, when asked, says why.
LinkSettings LoadLinkSettings(StoreFault* fault = nullptr);
// Writes the settings, and nothing but them: other keys in the store go. A
// store that cannot be written says why, when asked.
void SaveLinkSettings(const LinkSettings& settings, StoreFault* fault = nullptr);

} // namespace mero
