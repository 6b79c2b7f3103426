// A flood through the running console: the modem side of a pseudo-terminal
// writes 64-byte lines as fast as the terminal takes them while the window
// runs its event loop with the periodic reader, against a plain poll() and
// read() loop on a terminal of its own, measured in the same run. The same
// bytes then come without a line end (CR LF turned into two dots), so the
// reader logs them in pieces of its line bound and the view shows the growing
// unfinished line all the while. Last, the flood in lines once more with the
// live transcript file ("mero --transcript FILE"), beside the same flood
// without it. Prints the drain times (median of the rounds) with the median
// of each round's ratio, the processor time of the window's thread, the peak
// memory and the longest stall of the event loop (the worst gap between ticks
// of a 5 ms timer).
//
// Both sides are measured alike: the flood's bytes are made before the clock
// starts, so the peer writes as fast as the terminal takes them; the anchor
// reads as much as one read() gives; the window's port has had its first idle
// pass (which tells the opened device, for a pseudo-terminal a look through
// the processes: the open's cost, not the flood's); and a drain ends the
// moment the last byte is in the window's log, as the anchor's ends as its
// last read returns. How long the window's pass goes on waiting for more
// before the event loop has its turn again is printed beside it.
//
// usage: bench_flood [MB [ROUNDS]]   (10 and 3 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchWindow.h"
#include "Console.h"
#include "LinkConstants.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using bench::Clock;
using bench::Ms;

namespace {

constexpr std::size_t kBlockLines = 1024;

// Page faults of the calling thread so far: memory it touched for the first time.
long ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The flood, made once before anything is measured.
std::string Flood(std::size_t blocks, bool lineEnds)
{
    std::string flood;
    flood.reserve(blocks * kBlockLines * 64);
    char text[80];
    for (std::size_t i = 0; i < blocks * kBlockLines; ++i) {
        std::snprintf(text, sizeof text, "+T Report: \"%010zu abcdefghijklmnopqrstuvwxyz0123456789ab\"%s", i,
                      lineEnds ? "\r\n" : "..");
        flood += text;
    }
    return flood;
}

// The anchor: a plain poll() and read() loop on a terminal of its own, each
// read as large as the window's reader may take at once.
struct PlainDrain
{
    double ms = 0;
    double cpuMs = 0;
    long faults = 0;
};

PlainDrain PlainDrainOf(const std::string& flood)
{
    mero::sim::Pty pty;
    mero::PosixSerialPort port;
    port.open(pty.devicePath(), {});
    const int fd = port.readinessDescriptor();
    std::vector<char> buffer(64 * 1024);
    const long faults = ThreadPageFaults();
    const double cpu = bench::ThreadCpuMs();
    const auto start = Clock::now();
    std::thread peer([&] { pty.write(flood); });
    std::size_t got = 0;
    while (got < flood.size()) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) > 0) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
    }
    const PlainDrain drain{Ms(Clock::now() - start), bench::ThreadCpuMs() - cpu, ThreadPageFaults() - faults};
    peer.join();
    return drain;
}

struct Drain
{
    double ms = 0;
    double cpuMs = 0;
    double worstGapMs = 0;
    double tailMs = 0; // from the last byte logged to the end of that pass
    double faults = 0; // page faults of the window's thread
};

// The bytes the window has taken: logged lines (those given away to the log's
// bound included) and the unfinished line.
std::size_t Taken(TForm1& form, bool lineEnds)
{
    const mero::ResponseLog& log = form.link().log();
    const std::size_t lines = log.size() + log.droppedLines();
    if (lineEnds)
        return lines * 64;
    // Without line ends every logged piece is as long as the line bound.
    return lines * mero::kMaxPartialLine + form.link().PartialLine().size();
}

// Stands between the log and the window, which it serves as before, and
// notes the moment a logged line completes the flood.
class DrainWatch : public mero::ResponseLogObserver
{
public:
    DrainWatch(mero::ResponseLogObserver& view, std::function<void()> appended)
        : m_view(view), m_appended(std::move(appended))
    {
    }
    void lineAppended(std::string_view line) override
    {
        m_view.lineAppended(line);
        m_appended();
    }
    void cleared() override { m_view.cleared(); }
    void trimmed(std::size_t count) override { m_view.trimmed(count); }

private:
    mero::ResponseLogObserver& m_view;
    std::function<void()> m_appended;
};

Drain WindowDrain(const std::string& flood, bool lineEnds, const std::string& transcriptFile = {})
{
    const std::size_t total = flood.size();
    mero::sim::Pty pty;
    TForm1 form;
    if (!transcriptFile.empty())
        form.setTranscriptFile(transcriptFile);
    bench::OpenWindowOn(form, pty.devicePath());
    form.Timer1Timer(); // the first idle pass: the opened device is told

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    Drain drain;
    Clock::time_point lastTick{};
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const auto now = Clock::now();
        drain.worstGapMs = std::max(drain.worstGapMs, Ms(now - lastTick));
        lastTick = now;
    });

    QEventLoop loop;
    Clock::time_point drained{};
    Clock::time_point passEnded{};
    DrainWatch watch(form, [&] {
        if (drained == Clock::time_point{} && Taken(form, lineEnds) >= total) {
            drained = Clock::now();
            loop.quit(); // takes effect once the pass has handed the event loop back
        }
    });
    form.link().log().setObserver(&watch);
    // The end of the pass that took the last byte: looked at as each of the
    // window's passes returns (the watch of the port, Timer1, the drain timer).
    auto look = [&] {
        if (drained != Clock::time_point{} && passEnded == Clock::time_point{})
            passEnded = Clock::now();
    };
    QObject::connect(form.ReadNotifier, &QSocketNotifier::activated, &loop, look);
    QObject::connect(form.Timer1, &QTimer::timeout, &loop, look);
    QObject::connect(form.DrainTimer, &QTimer::timeout, &loop, look);

    const double cpu = bench::ThreadCpuMs();
    const long faults = ThreadPageFaults();
    const auto start = Clock::now();
    tick.start();
    lastTick = start;
    std::thread peer([&] { pty.write(flood); });
    loop.exec();
    look();
    // Up to the end of the last pass, which no tick may have followed.
    drain.worstGapMs = std::max(drain.worstGapMs, Ms(passEnded - lastTick));
    drain.ms = Ms(drained - start);
    drain.tailMs = Ms(passEnded - drained);
    drain.cpuMs = bench::ThreadCpuMs() - cpu;
    drain.faults = static_cast<double>(ThreadPageFaults() - faults);
    form.link().log().setObserver(&form);
    peer.join();
    return drain;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    bench::PrepareWindowBench();
    QApplication app(argc, argv);
    const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::size_t blocks = megabytes * 1024 * 1024 / 64 / kBlockLines;
    const std::string inLines = Flood(blocks, true);
    const std::string unended = Flood(blocks, false);

    // Each round measures the three one after the other, so that each ratio
    // compares drains under the same load; the medians are of those ratios.
    std::vector<double> plain;
    std::vector<double> plainFaults;
    std::vector<double> plainCpu;
    std::vector<Drain> lines;
    std::vector<Drain> unendedDrains;
    std::vector<Drain> recorded;
    std::vector<double> linesRatio;
    std::vector<double> unendedRatio;
    std::vector<double> unendedToPlain;
    std::vector<double> recordedRatio;
    std::vector<double> recordedCpuRatio;
    QTemporaryDir folder;
    const std::string transcriptFile = folder.filePath(QStringLiteral("transcript.txt")).toStdString();
    for (int r = 0; r < rounds; ++r) {
        const PlainDrain anchor = PlainDrainOf(inLines);
        plain.push_back(anchor.ms);
        plainFaults.push_back(static_cast<double>(anchor.faults));
        plainCpu.push_back(anchor.cpuMs);
        lines.push_back(WindowDrain(inLines, true));
        unendedDrains.push_back(WindowDrain(unended, false));
        QFile::remove(QString::fromStdString(transcriptFile));
        recorded.push_back(WindowDrain(inLines, true, transcriptFile));
        linesRatio.push_back(lines.back().ms / plain.back());
        unendedRatio.push_back(unendedDrains.back().ms / lines.back().ms);
        unendedToPlain.push_back(unendedDrains.back().ms / plain.back());
        recordedRatio.push_back(recorded.back().ms / lines.back().ms);
        recordedCpuRatio.push_back(recorded.back().cpuMs / lines.back().cpuMs);
    }
    const auto written = QFileInfo(QString::fromStdString(transcriptFile)).size();
    auto median = [](const std::vector<Drain>& drains, double Drain::*field) {
        std::vector<double> v;
        for (const Drain& d : drains)
            v.push_back(d.*field);
        return Median(v);
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double mb = static_cast<double>(blocks * kBlockLines * 64) / 1e6;
    const double plainMs = Median(plain);
    const double linesMs = median(lines, &Drain::ms);
    const double unendedMs = median(unendedDrains, &Drain::ms);
    auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto high = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // The fastest drain of each kind against the fastest of the other: the
    // terminal's pace moves a lot from round to round on a shared machine,
    // and the fastest rounds are the ones it held back least.
    auto fastest = [](const std::vector<Drain>& drains) {
        double best = drains.front().ms;
        for (const Drain& d : drains)
            best = std::min(best, d.ms);
        return best;
    };
    const double plainBest = low(plain);
    std::printf("flood of %.1f MB through the running window, median of %d rounds (in brackets the lowest "
                "and highest round)\n",
                mb, rounds);
    std::printf(
        "  in 64-byte lines: drained in %.3f s (%.1f MB/s, %.2f x the anchor [%.2f-%.2f], fastest against "
        "fastest %.2f x), %.1f processor ms on the window's thread, worst gap between 5 ms ticks %.1f ms, "
        "the pass went on %.2f ms after the last byte\n",
        linesMs / 1000, mb / linesMs * 1000, Median(linesRatio), low(linesRatio), high(linesRatio),
        fastest(lines) / plainBest, median(lines, &Drain::cpuMs), median(lines, &Drain::worstGapMs),
        median(lines, &Drain::tailMs));
    std::printf(
        "  anchor, plain poll() and read() loop on the same kind of terminal: %.3f s (%.1f MB/s, fastest "
        "%.3f s), %.1f processor ms on its thread\n",
        plainMs / 1000, mb / plainMs * 1000, plainBest / 1000, Median(plainCpu));
    std::printf(
        "  page faults on the reading thread (memory touched for the first time), per MB: anchor %.0f, "
        "in lines %.0f, without line ends %.0f, with the live transcript file %.0f\n",
        Median(plainFaults) / mb, median(lines, &Drain::faults) / mb,
        median(unendedDrains, &Drain::faults) / mb, median(recorded, &Drain::faults) / mb);
    std::printf(
        "  without line ends: drained in %.3f s (%.1f MB/s, %.2f x the anchor [%.2f-%.2f], fastest against "
        "fastest %.2f x, %.2f x the flood in lines), %.1f processor ms on the window's thread, worst gap "
        "between 5 ms ticks %.1f ms\n",
        unendedMs / 1000, mb / unendedMs * 1000, Median(unendedToPlain), low(unendedToPlain),
        high(unendedToPlain), fastest(unendedDrains) / plainBest, Median(unendedRatio),
        median(unendedDrains, &Drain::cpuMs), median(unendedDrains, &Drain::worstGapMs));
    std::printf(
        "  in lines with the live transcript file (%.1f MB written): drained in %.3f s (%.2f x the flood in "
        "lines without it [%.2f-%.2f], fastest against fastest %.2f x), %.1f processor ms on the window's "
        "thread (%.2f x without it), worst gap between 5 ms ticks %.1f ms\n",
        static_cast<double>(written) / 1e6, median(recorded, &Drain::ms) / 1000, Median(recordedRatio),
        low(recordedRatio), high(recordedRatio), fastest(recorded) / fastest(lines),
        median(recorded, &Drain::cpuMs), Median(recordedCpuRatio), median(recorded, &Drain::worstGapMs));
    std::printf("  peak memory %ld MB, the flood's %.0f MB made beforehand included\n",
                usage.ru_maxrss / 1024, 2 * mb);
    return 0;
}
