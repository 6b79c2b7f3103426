// Store sequence figures on a real pseudo-terminal:
//  - "Store Parameters to Modem" against a modem that answers at once, beside
//    its floor of seven pacing waits (7 x 86.4 ms = 604.8 ms), as a ratio;
//  - processor time of the wait for a final answer on a silent modem over
//    10 s, beside a thread of the same process that sleeps as long.

#include "BenchClock.h"
#include "LinkConstants.h"
#include "ModemLink.h"
#include "PosixSerialPort.h"
#include "SimModem.h"
#include "StoreParameters.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;
using bench::ThreadCpuMs;

namespace {

struct QuietHost : mero::LinkHost, mero::StoreHost
{
    void showError(const std::string& text, const std::string& detail) override
    {
        std::fprintf(stderr, "error: %s (%s)\n", text.c_str(), detail.c_str());
    }
    void setCommandControlsEnabled(bool, bool) override {}
    void selectMiscPage() override {}
    bool stopAtTheBox = false;
    bool waitWithProgress(int, int, std::string_view, const std::function<bool()>& poll) override
    {
        if (stopAtTheBox)
            return false;
        while (!poll())
            std::this_thread::sleep_for(10ms);
        return true;
    }
};

struct Setup
{
    mero::sim::SimModem modem;
    mero::PosixSerialPort port;
    QuietHost host;
    mero::ModemLink link{port, host};
    mero::ParameterSet model;
    mero::StoreParameters store{link, host, model};
    Setup()
    {
        modem.setRecording(false);
        modem.start();
        link.settings().devices[0] = modem.devicePath();
        link.OpenPort();
        link.SendCommand("AT+VORN=2", 2000);
        model.All = {"0", "Bench", "0301"};
        model.Fax.Dial = "0301";
        mero::ApplyTransModeDefaults(model.TransMode);
    }
};

void StoreAgainstAnInstantModem(int runs)
{
    Setup s;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        s.store.StoreAllClick();
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    const double floor = 7 * Ms(mero::kPacingWait);
    const double median = times[times.size() / 2];
    std::printf("store sequence, instant modem, %d runs: median %.1f ms (min %.1f, max %.1f); floor %.1f ms; "
                "ratio %.3f (goal at most 1.02)\n",
                runs, median, times.front(), times.back(), floor, median / floor);
}

// The first group's SEND gets the prompt, its Ctrl-Z nothing: the sequence
// waits 10 s without the box, then the box is stopped at once.
void SilentWait()
{
    Setup s;
    s.modem.setVerdict(mero::sim::Verdict::Never);
    s.store.limits() = {20000, 10000};
    s.host.stopAtTheBox = true;
    double idleCpu = 0;
    double idleWall = 0;
    std::thread idle([&] {
        const double cpu = ThreadCpuMs();
        const auto start = Clock::now();
        std::this_thread::sleep_for(10s);
        idleCpu = ThreadCpuMs() - cpu;
        idleWall = Ms(Clock::now() - start);
    });
    const double cpu = ThreadCpuMs();
    const auto start = Clock::now();
    s.store.StoreAllClick();
    const double used = ThreadCpuMs() - cpu;
    const double wall = Ms(Clock::now() - start);
    idle.join();
    std::printf("store wait on a silent modem: %.1f ms processor time over %.0f ms (%.3f %%), pacing spin "
                "included; a sleeping thread: %.1f ms over %.0f ms\n",
                used, wall, used / wall * 100, idleCpu, idleWall);
}

} // namespace

int main()
{
    mero::PosixSerialPort::setLockDirectory({});
    StoreAgainstAnInstantModem(15);
    SilentWait();
    return 0;
}
