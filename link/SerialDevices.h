#pragma once

// The serial devices this system has, as the "Device" list offers them: every
// terminal device in /sys/class/tty that sits on a bus (USB adapters, on-board
// and PCI ports), leaving out the virtual terminals and the legacy ports that
// the kernel sets up without hardware behind them, and every stable name in
// /dev/serial/by-id, which keeps pointing to its adapter when the adapter
// comes back under another ttyUSB number. Reads the file system only: no
// device is opened.

#include <string>
#include <vector>

namespace mero {

struct SerialDeviceInfo
{
    std::string path;        // "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_..."
    std::string description; // "FT232R USB UART (FTDI)", or what part of it the system knows
    bool operator==(const SerialDeviceInfo&) const = default;
};

// Where the lists are read; other roots serve tests.
struct SerialDeviceRoots
{
    std::string ttyClass = "/sys/class/tty";
    std::string devices = "/dev";
};

// The devices, ordered by path.
std::vector<SerialDeviceInfo> ListSerialDevices(const SerialDeviceRoots& roots = {});

} // namespace mero
