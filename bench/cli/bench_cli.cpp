// merocli figures against simulated modems, each beside its anchor measured
// in the same run:
//  - "merocli probe" on 1, 4 and 16 modems (wall time from start to exit)
//    beside one probe's own course in this process (the probe's floors sleep,
//    so the devices must overlap: goal at most 1.10 x for 16);
//  - "merocli diff FILE" on one modem beside "merocli probe" on it, both
//    whole runs, taken in turn (goal: at most 1.02 x);
//  - start to the first byte on the wire beside "merocli --version"'s whole
//    run (goal: under 30 ms on top of it);
//  - processor time per device while merocli waits 10 s for modems that do
//    not answer (goal: under 0.5 % of a core) beside a plain poll() on as
//    many terminals for as long.
//
// usage: bench_cli [RUNS]   (5 by default)

#include "BenchClock.h"
#include "BenchSpawn.h"
#include "CliHosts.h"
#include "ModemLink.h"
#include "ModemProbe.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts merocli with arguments, its output thrown away.
pid_t Spawn(const std::vector<std::string>& arguments)
{
    return bench::SpawnQuiet(MEROCLI_PROGRAM, arguments);
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Processor time of every thread of a running process, in milliseconds.
double ProcessCpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        in >> ns; // time on a processor, nanoseconds
        total += ns / 1e6;
    }
    closedir(folder);
    return total;
}

struct Shelf
{
    std::string folder;
    std::vector<std::unique_ptr<mero::sim::SimModem>> modems;

    Shelf(const std::string& where, int count) : folder(where)
    {
        for (int i = 0; i < count; ++i) {
            modems.push_back(std::make_unique<mero::sim::SimModem>(folder + "/modem" + std::to_string(i)));
            modems.back()->start();
        }
    }
    std::vector<std::string> devices() const
    {
        std::vector<std::string> arguments;
        for (const auto& modem : modems) {
            arguments.push_back("-d");
            arguments.push_back(modem->devicePath());
        }
        return arguments;
    }
    void clear()
    {
        for (const auto& modem : modems)
            modem->clearReceived();
    }
};

// One probe's course in this process: the link's own probe, no program start.
double OneProbeMs(mero::sim::SimModem& modem)
{
    mero::PosixSerialPort port;
    mero::cli::CliLinkHost host;
    mero::ModemLink link(port, host);
    link.settings().devices[0] = modem.devicePath();
    mero::ParameterSet model;
    mero::cli::CliProbeHost probeHost;
    mero::ModemProbe probe(link, probeHost, model);
    const auto start = Clock::now();
    if (probe.Probe() != mero::ProbeOutcome::Loaded) {
        for (const mero::cli::CliLinkHost::Shown& error : host.errors())
            std::fprintf(stderr, "bench_cli: %s\n%s\n", error.text.c_str(), error.detail.c_str());
        std::fprintf(stderr, "bench_cli: the probe did not load\n");
        std::exit(1);
    }
    return Ms(Clock::now() - start);
}

int Run(const std::string& dir, int runs)
{

    // --- the probe on 1, 4 and 16 devices beside one probe ---
    Shelf shelf(dir, 16);
    std::vector<double> single;
    for (int i = 0; i < runs; ++i)
        single.push_back(OneProbeMs(*shelf.modems[0]));
    const double anchor = Median(single);
    std::printf("merocli probe, median of %d runs each\n", runs);
    std::printf("  one probe in this process (anchor): %.1f ms\n", anchor);
    for (const int count : {1, 4, 16}) {
        const std::vector<std::string> devices = shelf.devices();
        std::vector<std::string> arguments(devices.begin(), devices.begin() + 2 * count);
        arguments.push_back("probe");
        std::vector<double> took;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            const int status = Wait(Spawn(arguments));
            took.push_back(Ms(Clock::now() - start));
            if (status != 0) {
                std::fprintf(stderr, "bench_cli: merocli probe on %d devices exited %d\n", count, status);
                return 1;
            }
        }
        const double median = Median(took);
        std::printf("  %2d device%s: %.1f ms, %.3f x one probe%s\n", count, count == 1 ? " " : "s", median,
                    median / anchor, count == 16 ? " (goal at most 1.10 x)" : "");
    }

    // --- diff beside the probe it starts with ---
    {
        mero::sim::SimModem& compared = *shelf.modems[1];
        const std::string file = dir + "/compared.vnm";
        if (Wait(Spawn({"-d", compared.devicePath(), "save", file})) != 0) {
            std::fprintf(stderr, "bench_cli: merocli save failed\n");
            return 1;
        }
        std::vector<double> probes;
        std::vector<double> diffs;
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            const int status = Wait(Spawn({"-d", compared.devicePath(), "probe"}));
            probes.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            const int diffStatus = Wait(Spawn({"-d", compared.devicePath(), "diff", file}));
            diffs.push_back(Ms(Clock::now() - start));
            if (status != 0 || diffStatus != 0) {
                std::fprintf(stderr, "bench_cli: probe exited %d, diff %d (0 expected)\n", status,
                             diffStatus);
                return 1;
            }
        }
        const double probeMedian = Median(probes);
        const double diffMedian = Median(diffs);
        std::printf("merocli diff of one modem, median of %d runs each\n", runs);
        std::printf("  merocli probe (anchor): %.1f ms\n", probeMedian);
        std::printf("  merocli diff FILE:      %.1f ms, %.3f x the probe (goal at most 1.02 x)\n", diffMedian,
                    diffMedian / probeMedian);
    }

    // --- start to the first byte beside --version ---
    std::vector<double> version;
    std::vector<double> firstByte;
    mero::sim::SimModem& modem = *shelf.modems[0];
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        Wait(Spawn({"--version"}));
        version.push_back(Ms(Clock::now() - start));

        modem.clearReceived();
        start = Clock::now();
        const pid_t pid = Spawn({"-d", modem.devicePath(), "probe"});
        if (!modem.waitForReceived(1, 5s)) {
            std::fprintf(stderr, "bench_cli: no byte arrived\n");
            return 1;
        }
        firstByte.push_back(Ms(modem.received().front().at - start));
        Wait(pid);
    }
    const double versionMedian = Median(version);
    const double firstByteMedian = Median(firstByte);
    std::printf("start to the first byte on the wire, median of %d runs\n", runs);
    std::printf("  merocli --version, whole run (anchor): %.1f ms\n", versionMedian);
    std::printf("  merocli probe, start to ESC:           %.1f ms, %.1f ms on top (goal under 30 ms)\n",
                firstByteMedian, firstByteMedian - versionMedian);

    // --- processor time during a silent 10 s wait ---
    constexpr int kDevices = 4;
    constexpr auto kWindow = 9s; // of the raw command's 10 s wait
    shelf.clear();
    const std::vector<std::string> devices = shelf.devices();
    std::vector<std::string> arguments(devices.begin(), devices.begin() + 2 * kDevices);
    // The terminator alone: the modem never answers it, and the command line
    // waits its 10 s.
    arguments.insert(arguments.end(), {"raw", ""});
    const pid_t pid = Spawn(arguments);
    // ESC, Ctrl-Z, "AT", the ten queries, then the empty line.
    for (int i = 0; i < kDevices; ++i) {
        if (!shelf.modems[static_cast<std::size_t>(i)]->waitForReceived(14, 20s)) {
            std::fprintf(stderr, "bench_cli: the probe did not end\n");
            return 1;
        }
    }
    const double cpuBefore = ProcessCpuMs(pid);
    std::this_thread::sleep_for(kWindow);
    const double cpuAfter = ProcessCpuMs(pid);
    const int status = Wait(pid);
    const double windowMs = std::chrono::duration<double, std::milli>(kWindow).count();
    const double perDevice = (cpuAfter - cpuBefore) / kDevices / windowMs * 100;

    // The anchor: a plain poll() on as many silent terminals for as long.
    std::vector<std::unique_ptr<mero::sim::Pty>> ptys;
    std::vector<pollfd> fds;
    for (int i = 0; i < kDevices; ++i) {
        ptys.push_back(std::make_unique<mero::sim::Pty>());
        const int fd = ::open(ptys.back()->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        fds.push_back({fd, POLLIN, 0});
    }
    const double pollBefore = bench::ThreadCpuMs();
    const auto pollEnd = Clock::now() + kWindow;
    while (Clock::now() < pollEnd) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pollEnd - Clock::now());
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(1, left.count())));
    }
    const double pollPerDevice = (bench::ThreadCpuMs() - pollBefore) / kDevices / windowMs * 100;
    for (const pollfd& fd : fds)
        ::close(fd.fd);

    std::printf("processor time while %d modems do not answer for %.0f s (merocli exited %d, 5 expected)\n",
                kDevices, windowMs / 1000, status);
    std::printf("  plain poll() on %d terminals (anchor): %.3f %% of a core per device\n", kDevices,
                pollPerDevice);
    std::printf(
        "  merocli:                            %.3f %% of a core per device, %.2f ms in all (goal under "
        "0.5 %%)\n",
        perDevice, cpuAfter - cpuBefore);

    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/bench_cli-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    // Lock files and the console's settings in the bench's own folder.
    setenv("MERO_LOCK_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    mero::PosixSerialPort::setLockDirectory(dir);
    const int result = Run(dir, runs);
    std::filesystem::remove_all(dir);
    return result;
}
