// merocli: the console's operations from the command line, one operation per
// call on one or more modems, each device on a thread of its own, with an
// exit status a script can test. It never opens a window and never waits for
// a person.

#include "LinkSettings.h"
#include "PosixSerialPort.h"
#include "Printer.h"
#include "QueueCommands.h"
#include "Request.h"
#include "SaveTarget.h"
#include "SerialDevices.h"
#include "Session.h"
#include "SignalStop.h"
#include "Transcript.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace mero;
using namespace mero::cli;

namespace {

// A refused call: the message on standard error (with the usage synopsis when
// the command line itself is wrong), and with -j also as a report on
// standard output, so that a script reads every outcome the same way.
int Refused(const std::string& message, bool usage, bool json, const std::string& command)
{
    std::fprintf(stderr, "%s: %s\n%s", kProgramName, message.c_str(), usage ? UsageText().c_str() : "");
    if (json) {
        Report report;
        report.command = command;
        report.status = esUsage;
        report.fail(esUsage, message);
        if (!WriteWhole(stdout, Printer::Json(report))) {
            std::fprintf(stderr, "%s: standard output: %s\n", kProgramName,
                         std::strerror(errno ? errno : EIO));
        }
    }
    return esUsage;
}

// What standard output could not take is said on standard error; the call fails.
int Written(const std::string& text)
{
    if (WriteWhole(stdout, text))
        return esSuccess;
    std::fprintf(stderr, "%s: standard output: %s\n", kProgramName, std::strerror(errno ? errno : EIO));
    return esFailed;
}

bool OutputFailed(const Printer& printer)
{
    if (printer.outputError() == 0)
        return false;
    std::fprintf(stderr, "%s: standard output: %s\n", kProgramName, std::strerror(printer.outputError()));
    return true;
}

int ListPorts(const Request& request)
{
    Report report;
    report.command = request.name;
    std::vector<std::vector<std::string>> rows;
    for (const SerialDeviceInfo& device : ListSerialDevices())
        rows.push_back({device.path, device.description});
    report.sections.push_back(Section::Table("ports", {"device", "description"}, std::move(rows)));
    Printer printer(request.form, false);
    printer.print(report);
    return OutputFailed(printer) ? esFailed : esSuccess;
}

// The file a device's path names: two paths of one device would open it
// twice, and the second would find it locked by the first. A path that does
// not resolve (a device not there) stands for itself, made absolute.
std::string DeviceFile(const std::string& path)
{
    const QFileInfo info(QString::fromLocal8Bit(path.c_str()));
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical)
        .toLocal8Bit()
        .toStdString();
}

// The devices to work on, with the console's per-user settings read once,
// here, when the command line leaves port, device or speed to them.
std::vector<Target> Targets(const Request& request, std::string& refusal)
{
    LinkSettings stored;
    if (request.devices.empty() || !request.ports.empty() || !request.baudIndex) {
        StoreFault fault;
        stored = LoadLinkSettings(&fault);
        // Said in the terms of what the settings were read for.
        const std::string fallback = request.ports.empty() && request.devices.empty() ? "no port is saved"
                                     : !request.ports.empty() ? "the default devices and speed are used"
                                                              : "9600 bit/s is used";
        if (fault.failed())
            std::fprintf(stderr, "%s: The settings file %s cannot be read (%s); %s.\n", kProgramName,
                         fault.file.c_str(), fault.reason.c_str(), fallback.c_str());
    }
    const int baud = request.baudIndex.value_or(stored.baudRate);
    std::vector<Target> targets;
    for (const std::string& device : request.devices) {
        Target target{device, LinkSettings(), false, {}};
        target.settings.port = COM1;
        target.settings.devices[COM1] = device;
        targets.push_back(std::move(target));
    }
    std::vector<int> ports = request.ports;
    if (request.devices.empty() && ports.empty()) {
        // The console's port, only where it has saved one: never a guess.
        if (!stored.portStored) {
            refusal = "no device given: give -d PATH or -p N (the console has saved no port)";
            return {};
        }
        ports.push_back(stored.port);
    }
    for (const int port : ports) {
        Target target{{}, stored, true, {}};
        target.settings.port = port;
        target.device = target.settings.device();
        targets.push_back(std::move(target));
    }
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        targets[i].settings.baudRate = baud;
        const auto [at, added] = seen.emplace(DeviceFile(targets[i].device), i);
        if (added || !refusal.empty())
            continue;
        const Target& first = targets[at->second];
        const Target& again = targets[i];
        refusal = first.device == again.device
                      ? "the device " + again.device + " is given twice"
                      : "the device " + first.device + " is given twice, also as " + again.device;
        if (first.byNumber || again.byNumber)
            refusal += " (a port number is bound to it)";
    }
    return targets;
}

// The placeholder a save's FILE holds for the device's name.
constexpr std::string_view kDevicePlaceholder = "{device}";

// The device's name in a file name: the last part of its path as given
// (ttyUSB0, or the stable name of a /dev/serial/by-id link).
std::string DeviceName(const std::string& device)
{
    const std::size_t slash = device.find_last_of('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

// Where save writes for each device: FILE itself for one device; with a
// {device} placeholder, or naming a folder, one file per device. Every
// target is checked before anything is opened.
std::string SaveFiles(const Request& request, std::vector<Target>& targets)
{
    const std::string& file = request.file;
    struct stat st
    {
    };
    const bool folder = ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool placeholder = file.find(kDevicePlaceholder) != std::string::npos;
    if (targets.size() > 1 && !folder && !placeholder)
        return "\"save\" with several devices needs a FILE that holds " + std::string(kDevicePlaceholder) +
               " or names a folder: each device's parameters go to a file of their own";
    std::map<std::string, std::string> taken;
    for (Target& target : targets) {
        std::string path = file;
        const std::string name = DeviceName(target.device);
        if (folder) {
            path = file + (file.back() == '/' ? "" : "/") + name + ".vnm";
        } else {
            for (std::size_t at = path.find(kDevicePlaceholder); at != std::string::npos;
                 at = path.find(kDevicePlaceholder, at + name.size()))
                path.replace(at, kDevicePlaceholder.size(), name);
        }
        const auto [at, added] = taken.emplace(path, target.device);
        if (!added)
            return "\"save\": " + at->second + " and " + target.device + " would both be saved to " + path;
        const SaveTarget checked = FindSaveTarget(path);
        if (checked.refused())
            return "\"save\": " + path + " cannot be written: " + checked.refusal;
        const std::string folderOf = FolderOf(path);
        if (::stat(folderOf.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "\"save\": there is no folder " + folderOf;
        target.saveFile = path;
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The gateway's queue: no modem, no device.
    if (const std::optional<int> status = RunQueueCommand(arguments))
        return *status;
    const Parsed parsed = ParseCommandLine(arguments);
    switch (parsed.outcome) {
    case Parsed::Help:
        return Written(HelpText());
    case Parsed::Version:
        return Written(std::string(kProgramName) + " " + MERO_PRODUCT_VERSION + "\n");
    case Parsed::Refused:
        return Refused(parsed.message, parsed.showUsage, parsed.json, parsed.command);
    case Parsed::Run:
        break;
    }
    const Request& request = parsed.request;
    if (request.command == Command::Ports)
        return ListPorts(request);

    // The folder of the serial lock files, where the system keeps them elsewhere.
    if (const char* locks = std::getenv("MERO_LOCK_DIR"))
        PosixSerialPort::setLockDirectory(locks);

    const bool json = request.form == OutputForm::Json;
    std::string refusal;
    std::vector<Target> targets = Targets(request, refusal);
    if (!refusal.empty())
        return Refused(refusal, true, json, request.name);
    if (request.command == Command::Save) {
        const std::string refused = SaveFiles(request, targets);
        if (!refused.empty())
            return Refused(refused, false, json, request.name);
    }

    // The transcript file: one that cannot be opened is refused before
    // anything is sent; one that fails later is reported once and the
    // command goes on without it.
    std::unique_ptr<TranscriptFile> log;
    if (!request.logFile.empty()) {
        static std::atomic<bool> opened{false};
        log = std::make_unique<TranscriptFile>(request.logFile, [](const TranscriptFault& fault) {
            if (opened)
                std::fprintf(stderr, "%s: %s (%s)\n", kProgramName, fault.text.c_str(), fault.reason.c_str());
        });
        const TranscriptFault fault = log->fault();
        if (fault.failed())
            return Refused("--log: the transcript file cannot be opened (" + fault.reason + ")", false, json,
                           request.name);
        opened = true;
    }

    // A closed output (a pipe into head) must not end the program while a
    // port is open: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    const SignalStop signals;
    const Shared shared{signals.descriptor(), log.get()};
    Printer printer(request.form, targets.size() > 1);
    std::vector<ExitStatus> statuses(targets.size(), esSuccess);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        threads.emplace_back([&, i] {
            const Report report = RunOnDevice(targets[i], request, shared);
            statuses[i] = report.status;
            printer.print(report);
        });
    }
    ExitStatus overall = esSuccess;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i].join();
        overall = Worse(overall, statuses[i]);
    }
    if (OutputFailed(printer))
        overall = Worse(overall, esFailed);
    return overall;
}
