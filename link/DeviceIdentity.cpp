/*
 * Turns a character device's numbers into an identity that outlives its path, by reading sysfs and
 * procfs. IdentifyDeviceAt takes the numbers from the path and hands them to IdentifyDevice, which
 * tries three sources in order: a USB ancestor in sysfs, a fixed place in the device tree, then
 * the processes holding a pseudo-terminal's master side. The first that answers sets the kind, and
 * if none does the kind stays Unknown. CompareDevices later weighs two such snapshots by the rules
 * of their kind, and describe words one for the user. Nothing is cached between calls.
 */
#include "DeviceIdentity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace mero {

namespace fs = std::filesystem;

namespace {

// Unix98 pseudo-terminal slaves (/dev/pts/N) have the majors 136 to 143, 256
// minors each.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;
constexpr unsigned kMinorsPerMajor = 256;

// A sysfs attribute or procfs file, its last line end removed; nothing when
// it cannot be read.
std::optional<std::string> ReadSmallFile(const fs::path& file)
{
    std::ifstream in(file);
    // A file that is missing or refused gives nullopt, while a readable empty one gives an empty
    // string; ReadUsb relies on the difference to tell whether a folder has the attribute.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

bool IsNumber(const std::string& text)
{
    // all_of is true for an empty range, hence the separate test. The lambda takes unsigned char
    // because isdigit is undefined for negative values.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The USB device, interface and port that a tty's sysfs folder sits below:
//   devices/.../usb1/1-2            idVendor, idProduct, serial
//   devices/.../usb1/1-2/1-2:1.0    bInterfaceNumber
//   devices/.../1-2:1.0/ttyUSB0     port_number (USB serial converters)
//   devices/.../ttyUSB0/tty/ttyUSB0 the tty itself
bool ReadUsb(const fs::path& ttyFolder, const fs::path& devicesRoot, DeviceIdentity& identity)
{
    std::string interfaceNumber;
    std::string portNumber;
    // Climbs from the tty towards the root, so the nearest folder with both ids wins: the adapter
    // itself, not a hub above it. The has_relative_path test ends the climb at "/", whose parent
    // is itself, should devicesRoot not lie on the way.
    for (fs::path folder = ttyFolder; folder != devicesRoot && folder.has_relative_path();
         folder = folder.parent_path()) {
        const std::optional<std::string> vendor = ReadSmallFile(folder / "idVendor");
        const std::optional<std::string> product = ReadSmallFile(folder / "idProduct");
        if (vendor && product) {
            identity.kind = DeviceIdentity::Kind::Usb;
            identity.vendor = *vendor;
            identity.product = *product;
            identity.serial = ReadSmallFile(folder / "serial").value_or(std::string());
            identity.socket = folder.filename().string();
            // The interface and port were collected in folders further down, passed before this
            // one. With "01" and "1" the line becomes "if01 port1"; without an interface number it
            // starts with "if00".
            identity.line = "if" + (interfaceNumber.empty() ? std::string("00") : interfaceNumber);
            if (!portNumber.empty())
                identity.line += " port" + portNumber;
            return true;
        }
        if (interfaceNumber.empty()) {
            if (const std::optional<std::string> number = ReadSmallFile(folder / "bInterfaceNumber"))
                interfaceNumber = *number;
        }
        if (portNumber.empty()) {
            if (const std::optional<std::string> number = ReadSmallFile(folder / "port_number"))
                portNumber = *number;
        }
    }
    return false;
}

// The start time of a process (field 22 of its stat line, counted after the
// name in parentheses, which may itself hold blanks and parentheses).
unsigned long long StartTime(const std::string& statLine)
{
    // The last parenthesis ends the name even if the name contains some: in "4711 (a) b) S 1 ..."
    // the fields start at "S", which is number 3.
    const std::size_t close = statLine.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(statLine.substr(close + 1));
    std::string field;
    // After the name: state (3), ppid (4), ... starttime (22).
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// The value of "tty-index:" in a master's fdinfo; -1 when there is none.
long TtyIndex(const std::string& fdinfo)
{
    std::istringstream lines(fdinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the line's start. The prefix is 10 characters
        // long, and strtol skips the blanks after it.
        if (line.rfind("tty-index:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10);
    }
    return -1;
}

bool IsMasterMultiplexer(const fs::path& target)
{
    const std::string text = target.string();
    // The length test also keeps size() - 5 from wrapping around on short targets.
    return text == "/dev/ptmx" || (text.size() > 5 && text.compare(text.size() - 5, 5, "/ptmx") == 0);
}

// The processes whose open master has this pseudo-terminal's index. Processes
// the console may not look at are passed over, so an empty list means that the
// other end could not be seen.
std::vector<DeviceIdentity::Process> MasterHolders(long index, const fs::path& proc)
{
    std::vector<DeviceIdentity::Process> holders;
    std::error_code error;
    for (fs::directory_iterator process(proc, error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (!IsNumber(pid))
            continue;
        std::error_code fdError;
        // A process whose fd folder cannot be listed sets fdError and is skipped; the outer walk
        // has its own error code and goes on.
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            if (linkError || !IsMasterMultiplexer(target))
                continue;
            const std::optional<std::string> info =
                ReadSmallFile(process->path() / "fdinfo" / fd->path().filename());
            // A missing index reads as -1, which matches no terminal because IdentifyDevice
            // computes indexes from 0 up.
            if (!info || TtyIndex(*info) != index)
                continue;
            DeviceIdentity::Process holder;
            holder.pid = std::strtol(pid.c_str(), nullptr, 10);
            holder.start = StartTime(ReadSmallFile(process->path() / "stat").value_or(std::string()));
            holder.name = ReadSmallFile(process->path() / "comm").value_or(std::string());
            holders.push_back(std::move(holder));
            break; // one entry a process
        }
    }
    return holders;
}

} // namespace

std::string DeviceIdentity::describe() const
{
    switch (kind) {
    case Kind::Usb: {
        std::string text = "USB adapter " + vendor + ":" + product;
        // The socket is named only when there is no serial number, as in "USB adapter 0403:6001
        // without serial number, in socket 1-1.2, if00".
        text += serial.empty() ? " without serial number, in socket " + socket : ", serial " + serial;
        return text + ", " + line;
    }
    case Kind::Builtin:
        return "the port at " + place;
    case Kind::PseudoTerminal: {
        std::string text = "the pseudo-terminal of process";
        for (std::size_t i = 0; i < holders.size(); ++i) {
            text += (i == 0 ? " " : ", ") + std::to_string(holders[i].pid);
            if (!holders[i].name.empty())
                text += " (" + holders[i].name + ")";
        }
        return text;
    }
    case Kind::Unknown:
        break;
    }
    return "a device the console cannot identify";
}

DeviceMatch CompareDevices(const DeviceIdentity& before, const DeviceIdentity& now)
{
    using Kind = DeviceIdentity::Kind;
    // Must precede the kind comparison: otherwise an Unknown against a Usb would count as Other,
    // although nothing is known about one of them.
    if (before.kind == Kind::Unknown || now.kind == Kind::Unknown)
        return DeviceMatch::CannotTell;
    if (before.kind != now.kind)
        return DeviceMatch::Other;
    switch (now.kind) {
    case Kind::Usb:
        if (before.vendor != now.vendor || before.product != now.product || before.line != now.line ||
            before.serial != now.serial)
            return DeviceMatch::Other;
        // The serials are equal by now, so testing one covers both. With a serial the socket is
        // ignored, and an adapter moved from "1-2" to "1-3" is still Same.
        if (!now.serial.empty() || before.socket == now.socket)
            return DeviceMatch::Same;
        return DeviceMatch::CannotTell;
    case Kind::Builtin:
        return before.place == now.place ? DeviceMatch::Same : DeviceMatch::Other;
    case Kind::PseudoTerminal:
        // One common holder is enough, so a master shared by several processes still matches after
        // some of them have closed it. Pid and start time must both agree.
        for (const DeviceIdentity::Process& was : before.holders) {
            for (const DeviceIdentity::Process& is : now.holders) {
                if (was.pid == is.pid && was.start == is.start)
                    return DeviceMatch::Same;
            }
        }
        return DeviceMatch::Other;
    case Kind::Unknown:
        break;
    }
    return DeviceMatch::CannotTell;
}

DeviceIdentity IdentifyDevice(unsigned major, unsigned minor, const SystemFolders& folders)
{
    DeviceIdentity identity;
    std::error_code error;
    // Both paths are made canonical, since ReadUsb compares folders with the devices root and the
    // place is taken relative to sysfs; an unresolved link in either would spoil both.
    const fs::path sysfs = fs::canonical(folders.sysfs, error);
    const fs::path ttyFolder =
        error ? fs::path()
              : fs::canonical(sysfs / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)),
                              error);
    if (!error) {
        if (ReadUsb(ttyFolder, sysfs / "devices", identity))
            return identity;
        // Virtual terminals and the like have no place in the machine.
        const std::string place = ttyFolder.lexically_relative(sysfs).generic_string();
        // "devices/pnp0/00:05/tty/ttyS0" is accepted, "devices/virtual/tty/tty1" is not and falls
        // through to the pseudo-terminal test.
        if (place.rfind("devices/", 0) == 0 && place.rfind("devices/virtual/", 0) != 0) {
            identity.kind = DeviceIdentity::Kind::Builtin;
            identity.place = place;
            return identity;
        }
    }
    if (major >= kFirstPtsMajor && major <= kLastPtsMajor) {
        // Major 137 with minor 4 gives 1 * 256 + 4 = 260, the terminal /dev/pts/260.
        const long index = static_cast<long>((major - kFirstPtsMajor) * kMinorsPerMajor + minor);
        identity.holders = MasterHolders(index, fs::path(folders.proc));
        // Without a visible holder the kind stays Unknown, so CompareDevices answers CannotTell
        // instead of Other.
        if (!identity.holders.empty())
            identity.kind = DeviceIdentity::Kind::PseudoTerminal;
    }
    return identity;
}

std::optional<DeviceIdentity> IdentifyDeviceAt(const std::string& path, const SystemFolders& folders)
{
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISCHR(st.st_mode))
        return DeviceIdentity{};
    // st_rdev holds the numbers of the device the node stands for; st_dev would be those of the
    // file system the node lies on.
    return IdentifyDevice(::major(st.st_rdev), ::minor(st.st_rdev), folders);
}

} // namespace mero
