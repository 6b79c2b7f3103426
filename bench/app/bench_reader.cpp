// The reader between exchanges, through the running window on a pseudo-terminal,
// each figure beside its anchor from the same run:
//  - from the moment a line's bytes arrive to the reader pass that logs it
//    (median, p99 and worst over lines sent at odd moments), beside a plain
//    poll() and read() loop on a terminal of its own, fed at the same moments;
//  - processor time of the idle window with its port open (the modem's last
//    answer "OK", as after a load), beside an idle process that holds the same
//    port open and looks at it as often as the periodic pass does (poll() and
//    FIONREAD every 100 ms).
//
// usage: bench_reader [LINES [IDLE_SECONDS]]   (100 and 10 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchWindow.h"
#include "Console.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

// The window, noting when each line reaches the log.
class TimedForm : public TForm1
{
public:
    std::vector<Clock::time_point> appended;
    std::size_t expected = 0;
    QEventLoop* loop = nullptr;

    void lineAppended(std::string_view line) override
    {
        appended.push_back(Clock::now());
        TForm1::lineAppended(line);
        if (loop != nullptr && appended.size() >= expected)
            loop->quit();
    }
};

// Moments between 7 and 130 ms apart, the same for both sides, so that no line
// keeps step with the periodic pass.
std::vector<std::chrono::microseconds> Gaps(std::size_t lines)
{
    std::minstd_rand random(20240611);
    std::uniform_int_distribution<int> gap(7000, 130000);
    std::vector<std::chrono::microseconds> gaps;
    for (std::size_t i = 0; i < lines; ++i)
        gaps.emplace_back(gap(random));
    return gaps;
}

// Writes one numbered line after each gap, noting the moment before the write.
void Feed(mero::sim::Pty& pty, const std::vector<std::chrono::microseconds>& gaps,
          std::vector<Clock::time_point>& written)
{
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        std::this_thread::sleep_for(gaps[i]);
        written[i] = Clock::now();
        pty.write("+T Ring: \"" + std::to_string(i) + "\"\r\n");
    }
}

struct Spread
{
    double median;
    double p99;
    double worst;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    return {at(0.5), at(0.99), v.back()};
}

// Processor time the whole process has used so far, in milliseconds.
struct Cpu
{
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    Cpu operator-(const Cpu& earlier) const { return {user - earlier.user, system - earlier.system}; }
};

Cpu ProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// The anchor of the idle figure, run as a process of its own (this program
// started again with --hold): holds the device open and looks at it every
// 100 ms for as long, then prints the processor time the looking took.
int IdleHolder(const char* device, int seconds)
{
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(device);
        return 1;
    }
    const Cpu cpu = ProcessCpu();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, 100);
        int waiting = 0;
        ioctl(fd, FIONREAD, &waiting);
    }
    const Cpu used = ProcessCpu() - cpu;
    std::printf("%.3f %.3f\n", used.user, used.system);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::string(argv[1]) == "--hold")
        return IdleHolder(argv[2], std::atoi(argv[3]));
    bench::PrepareWindowBench();
    QApplication app(argc, argv);
    const std::size_t lines = argc > 1 ? static_cast<std::size_t>(std::max(2, std::atoi(argv[1]))) : 100;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const std::vector<std::chrono::microseconds> gaps = Gaps(lines);

    mero::sim::Pty pty;
    TimedForm form;
    bench::OpenWindowOn(form, pty.devicePath());

    // The anchor: a plain poll() and read() loop, fed at the same moments.
    mero::sim::Pty anchorPty;
    mero::PosixSerialPort anchorPort;
    anchorPort.open(anchorPty.devicePath(), {});
    std::vector<Clock::time_point> anchorWritten(lines);
    std::vector<Clock::time_point> anchorRead;
    std::thread anchor([&] {
        const int fd = anchorPort.readinessDescriptor();
        while (anchorRead.size() < lines) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 1000) <= 0)
                continue;
            const std::string bytes = anchorPort.read(anchorPort.bytesWaiting());
            const auto now = Clock::now();
            for (const char c : bytes) {
                if (c == '\n')
                    anchorRead.push_back(now);
            }
        }
    });
    std::thread anchorFeeder([&] { Feed(anchorPty, gaps, anchorWritten); });

    std::vector<Clock::time_point> written(lines);
    std::thread feeder([&] { Feed(pty, gaps, written); });
    QEventLoop loop;
    form.expected = lines;
    form.loop = &loop;
    QTimer::singleShot(static_cast<int>(lines) * 200 + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    form.loop = nullptr;
    feeder.join();
    anchorFeeder.join();
    anchor.join();
    if (form.appended.size() < lines) {
        std::printf("only %zu of %zu lines reached the log\n", form.appended.size(), lines);
        return 1;
    }
    std::vector<double> window;
    std::vector<double> plain;
    for (std::size_t i = 0; i < lines; ++i) {
        window.push_back(Ms(form.appended[i] - written[i]));
        plain.push_back(Ms(anchorRead[i] - anchorWritten[i]));
    }
    const Spread w = SpreadOf(window);
    const Spread p = SpreadOf(plain);
    std::printf("%zu lines between exchanges, bytes arriving to the pass that logs them:\n", lines);
    std::printf("  window: median %.3f ms, p99 %.3f ms, worst %.3f ms\n", w.median, w.p99, w.worst);
    std::printf("  anchor, plain poll() and read() loop: median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                p.median, p.p99, p.worst);

    // Idle: the window after a load, beside a process that holds the port.
    form.link().CurrentResponse = mero::rcOk;
    bench::Pump(300);
    // The holder opens the device beside the window: a terminal held for
    // exclusive use still lets the superuser in; anyone else gets the
    // terminal of the anchor above, which is just as idle.
    const std::string holderDevice = geteuid() == 0 ? pty.slavePath() : anchorPty.slavePath();
    anchorPort.close();
    const std::string command = "'" + QCoreApplication::applicationFilePath().toStdString() + "' --hold '" +
                                holderDevice + "' " + std::to_string(idleSeconds);
    FILE* holder = popen(command.c_str(), "r");
    const Cpu cpu = ProcessCpu();
    const auto start = Clock::now();
    bench::Pump(idleSeconds * 1000);
    const Cpu idleWindow = ProcessCpu() - cpu;
    const double took = Ms(Clock::now() - start);
    Cpu held;
    if (holder == nullptr || std::fscanf(holder, "%lf %lf", &held.user, &held.system) != 2)
        std::printf("the idle holder did not report\n");
    if (holder != nullptr)
        pclose(holder);
    std::printf("idle for %d s with the port open:\n", idleSeconds);
    auto show = [&](const Cpu& c) {
        std::printf("%.3f %% of a core (%.1f ms of processor time: %.1f ms user, %.1f ms system)\n",
                    c.total() / took * 100, c.total(), c.user, c.system);
    };
    std::printf("  window: ");
    show(idleWindow);
    std::printf("  anchor, a process holding the port, poll() and FIONREAD every 100 ms: ");
    show(held);
    return 0;
}
