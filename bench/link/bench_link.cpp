// Link figures on a real pseudo-terminal:
//  - classification latency: last answer byte written by the peer to the
//    return of SendCommand (median and p99);
//  - processor time while an exchange waits on a silent modem;
//  - reader throughput into the log beside the raw read throughput of the
//    same terminal.

#include "BenchClock.h"
#include "LinkConstants.h"
#include "ModemLink.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

struct QuietHost : mero::LinkHost
{
    void showError(const std::string& text, const std::string& detail) override
    {
        std::fprintf(stderr, "error: %s (%s)\n", text.c_str(), detail.c_str());
    }
    void setCommandControlsEnabled(bool, bool) override {}
    void selectMiscPage() override {}
};

double CpuSeconds()
{
    return bench::ThreadCpuMs() / 1e3;
}

struct Setup
{
    mero::sim::Pty pty;
    mero::PosixSerialPort port;
    QuietHost host;
    mero::ModemLink link{port, host};
    Setup()
    {
        link.settings().devices[0] = pty.devicePath();
        link.OpenPort();
    }
};

void Latency(int exchanges)
{
    Setup s;
    std::atomic<Clock::rep> written{0};
    std::thread peer([&] {
        for (int i = 0; i < exchanges; ++i) {
            s.pty.readUntil("\r", 5s);
            s.pty.write("\r\nOK\r\n");
            written = Clock::now().time_since_epoch().count();
        }
    });
    std::vector<double> latencies;
    for (int i = 0; i < exchanges; ++i) {
        s.link.SendCommand("AT", 2000);
        const auto returned = Clock::now();
        latencies.push_back(Ms(returned - Clock::time_point(Clock::duration(written.load()))));
    }
    peer.join();
    std::sort(latencies.begin(), latencies.end());
    std::printf("classification latency over %d exchanges: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                exchanges, latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
                latencies.back());
}

void SilentWait()
{
    Setup s;
    double cpu = CpuSeconds();
    auto start = Clock::now();
    s.link.WaitForResponse(3000);
    std::printf("silent modem, WaitForResponse(3000): %.1f ms processor time over %.0f ms (%.2f %%)\n",
                (CpuSeconds() - cpu) * 1000, Ms(Clock::now() - start),
                (CpuSeconds() - cpu) * 1000 / Ms(Clock::now() - start) * 100);
    cpu = CpuSeconds();
    start = Clock::now();
    s.link.SendCommand("AT", 3000);
    std::printf("silent modem, SendCommand(3000) with its pacing spin: %.1f ms processor time over %.0f ms\n",
                (CpuSeconds() - cpu) * 1000, Ms(Clock::now() - start));
}

void Throughput(std::size_t megabytes)
{
    const std::string line = "+T Report: \"0123456789abcdefghijklmnopqrstuvwxyz\"\r\n";
    const std::size_t lines = megabytes * 1024 * 1024 / line.size();
    std::string block;
    for (int i = 0; i < 100; ++i) {
        block += line;
    }
    const std::size_t blocks = lines / 100;
    const double total = static_cast<double>(blocks * block.size());

    {
        Setup s;
        std::thread peer([&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                s.pty.write(block);
            }
        });
        const auto start = Clock::now();
        while (s.link.log().size() + s.link.log().droppedLines() < blocks * 100) {
            s.link.Timer1Timer();
        }
        const double seconds = Ms(Clock::now() - start) / 1000;
        peer.join();
        std::printf("reader into the log: %zu lines, %.1f MB in %.2f s: %.0f lines/s, %.1f MB/s\n",
                    blocks * 100, total / 1e6, seconds, static_cast<double>(blocks * 100) / seconds,
                    total / 1e6 / seconds);
    }
    {
        Setup s;
        std::thread peer([&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                s.pty.write(block);
            }
        });
        std::size_t got = 0;
        const auto start = Clock::now();
        while (got < blocks * block.size()) {
            const std::size_t waiting = s.port.bytesWaiting();
            if (waiting > 0) {
                got += s.port.read(waiting).size();
            }
        }
        const double seconds = Ms(Clock::now() - start) / 1000;
        peer.join();
        std::printf("raw reads of the same terminal: %.1f MB in %.2f s: %.1f MB/s\n", total / 1e6, seconds,
                    total / 1e6 / seconds);
    }
}

} // namespace

int main()
{
    mero::PosixSerialPort::setLockDirectory({});
    Latency(200);
    SilentWait();
    Throughput(64);
    return 0;
}
