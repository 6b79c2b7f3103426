#include "SerialDevices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace mero {

namespace fs = std::filesystem;

namespace {

// A USB device sits at most this many folders above its tty's device.
constexpr int kMaxAncestors = 8;

// The first line of a sysfs attribute; empty when there is none.
std::string Attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    return line;
}

bool Exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// "FT232R USB UART (FTDI)": the product and its maker, from the USB device
// above the tty (the folder that carries "idVendor"); what part of it the
// system knows, or nothing for a port without such a device.
std::string Description(const fs::path& device)
{
    std::error_code error;
    fs::path folder = fs::canonical(device, error);
    if (error)
        return {};
    for (int up = 0; up < kMaxAncestors && folder.has_relative_path(); ++up, folder = folder.parent_path()) {
        if (!Exists(folder / "idVendor"))
            continue;
        const std::string product = Attribute(folder / "product");
        const std::string maker = Attribute(folder / "manufacturer");
        if (maker.empty() || product.find(maker) != std::string::npos)
            return product;
        return product.empty() ? maker : product + " (" + maker + ")";
    }
    return {};
}

// A tty of the class folder that is a serial line: on a bus, not virtual, and
// not a legacy port whose UART the kernel did not find (type 0, "unknown").
bool IsSerialLine(const fs::path& entry)
{
    std::error_code error;
    const fs::path target = fs::canonical(entry, error);
    if (error || target.string().find("/virtual/") != std::string::npos)
        return false;
    if (!Exists(entry / "device"))
        return false;
    const fs::path type = entry / "type";
    return !Exists(type) || Attribute(type) != "0";
}

} // namespace

std::vector<SerialDeviceInfo> ListSerialDevices(const SerialDeviceRoots& roots)
{
    std::vector<SerialDeviceInfo> devices;
    // Descriptions by device path, for the stable names that point to them.
    std::map<std::string, std::string> described;
    std::error_code error;
    for (fs::directory_iterator it(roots.ttyClass, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        if (!IsSerialLine(entry))
            continue;
        SerialDeviceInfo info{roots.devices + "/" + entry.filename().string(), Description(entry / "device")};
        described[info.path] = info.description;
        devices.push_back(std::move(info));
    }

    const fs::path byId = fs::path(roots.devices) / "serial" / "by-id";
    for (fs::directory_iterator it(byId, error), end; !error && it != end; it.increment(error)) {
        const fs::path link = it->path();
        std::error_code resolved;
        const fs::path target = fs::canonical(link, resolved);
        if (resolved)
            continue;
        // The device the name points to now, as the list names it.
        const std::string device = roots.devices + "/" + target.filename().string();
        const auto known = described.find(device);
        const std::string what = known == described.end() ? std::string() : known->second;
        devices.push_back({link.string(), what.empty() ? "on " + device : what + " on " + device});
    }

    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.path < b.path; });
    return devices;
}

} // namespace mero
