// merocli: the console's operations from the command line, one operation per
// call on one or more modems, each device on a thread of its own, with an
// exit status a script can test. It never opens a window and never waits for
// a person.

#include "LinkSettings.h"
#include "PosixSerialPort.h"
#include "Printer.h"
#include "QueueCommands.h"
#include "Request.h"
#include "SerialDevices.h"
#include "Session.h"
#include "SignalStop.h"
#include "Transcript.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace mero;
using namespace mero::cli;

namespace {

int Refused(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n%s", kProgramName, message.c_str(), UsageText().c_str());
    return esUsage;
}

int ListPorts(const Request& request)
{
    Report report;
    report.command = request.name;
    std::vector<std::vector<std::string>> rows;
    for (const SerialDeviceInfo& device : ListSerialDevices())
        rows.push_back({device.path, device.description});
    report.sections.push_back(Section::Table("ports", {"device", "description"}, std::move(rows)));
    Printer(request.form, false).print(report);
    return esSuccess;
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
        if (fault.failed())
            std::fprintf(stderr,
                         "%s: The settings file %s cannot be read (%s); COM1 at 9600 bit/s is used.\n",
                         kProgramName, fault.file.c_str(), fault.reason.c_str());
    }
    const int baud = request.baudIndex.value_or(stored.baudRate);
    std::vector<Target> targets;
    for (const std::string& device : request.devices) {
        Target target{device, LinkSettings(), false};
        target.settings.port = COM1;
        target.settings.devices[COM1] = device;
        targets.push_back(std::move(target));
    }
    std::vector<int> ports = request.ports;
    if (request.devices.empty() && ports.empty())
        ports.push_back(stored.port);
    for (const int port : ports) {
        Target target{{}, stored, true};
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
        std::fputs(HelpText().c_str(), stdout);
        return esSuccess;
    case Parsed::Version:
        std::printf("%s %s\n", kProgramName, MERO_PRODUCT_VERSION);
        return esSuccess;
    case Parsed::Refused:
        return Refused(parsed.message);
    case Parsed::Run:
        break;
    }
    const Request& request = parsed.request;
    if (request.command == Command::Ports)
        return ListPorts(request);

    // The folder of the serial lock files, where the system keeps them elsewhere.
    if (const char* locks = std::getenv("MERO_LOCK_DIR"))
        PosixSerialPort::setLockDirectory(locks);

    std::string refusal;
    const std::vector<Target> targets = Targets(request, refusal);
    if (!refusal.empty())
        return Refused(refusal);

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
            return Refused("--log: the transcript file cannot be opened (" + fault.reason + ")");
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
    return overall;
}
