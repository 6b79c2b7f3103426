#pragma once

// Which device a serial path leads to, told apart well enough that a port lost
// with its device is reopened only when that same device comes back, and not
// whatever appears at the path meanwhile (a pseudo-terminal's number is taken
// again within seconds, another adapter gets the same ttyUSB name):
//
// - a USB adapter by its vendor, product and serial number and the interface
//   of the adapter its line is on, all read from sysfs; an adapter without a
//   serial number also by the socket it is plugged into;
// - a built-in port (or one on a card) by its place in the machine's device
//   tree, which does not change;
// - a pseudo-terminal by the process that holds its other (master) side: the
//   same program run again is a new process, and so is another device.
//
// Where none of these can be read (a device sysfs does not describe, a
// pseudo-terminal whose other end belongs to a process the console may not
// look at), the system cannot tell, and the caller must not guess.

#include <optional>
#include <string>
#include <vector>

namespace mero {

struct DeviceIdentity
{
    enum class Kind
    {
        Unknown,
        Usb,
        Builtin,
        PseudoTerminal,
    };
    Kind kind = Kind::Unknown;

    // USB: idVendor and idProduct as sysfs writes them (four hexadecimal
    // digits), the serial number (empty when the adapter has none), the line's
    // interface and port on the adapter ("if00", "if01 port1"), and the socket
    // (the USB device's name under sysfs, such as "1-1.2").
    std::string vendor;
    std::string product;
    std::string serial;
    std::string line;
    std::string socket;

    // Built-in: the device's path below the sysfs root ("devices/pnp0/00:05/tty/ttyS0").
    std::string place;

    // Pseudo-terminal: the processes holding its master side.
    struct Process
    {
        long pid = 0;
        unsigned long long start = 0; // start time in clock ticks after boot, so a reused pid differs
        std::string name;
    };
    std::vector<Process> holders;

    // For the user: "USB adapter 0403:6001, serial A12BC3, if00", "the
    // pseudo-terminal of process 4711 (vorn-simmodem)".
    std::string describe() const;
};

enum class DeviceMatch
{
    Same,
    Other,
    CannotTell,
};

// Whether now is the device before was. CannotTell when either is Unknown, or
// when two USB adapters of the same make without serial numbers sit in
// different sockets (the same one moved, or its twin).
DeviceMatch CompareDevices(const DeviceIdentity& before, const DeviceIdentity& now);

// Where the system describes its devices and processes; tests lay out folders
// of their own in the same shape.
struct SystemFolders
{
    std::string sysfs = "/sys";
    std::string proc = "/proc";
};

// The character device with these numbers.
DeviceIdentity IdentifyDevice(unsigned major, unsigned minor, const SystemFolders& folders = {});

// The device path leads to, symbolic links followed; nothing when nothing is
// there. Anything but a character device is Unknown.
std::optional<DeviceIdentity> IdentifyDeviceAt(const std::string& path, const SystemFolders& folders = {});

} // namespace mero
