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

    static std::array<std::string, kPortCount> DefaultDevices();
    // The device bound to the current port index; empty for an index outside 0..7.
    std::string device() const;
};

// Reads the settings; a missing value, one that is not an integer, or one outside
// its range falls back on its own (COM1, br9600, the default device).
LinkSettings LoadLinkSettings();
// Writes the settings; failures are swallowed.
void SaveLinkSettings(const LinkSettings& settings);

} // namespace mero
