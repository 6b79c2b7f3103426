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
// usage: bench_flood [MB [ROUNDS]]   (10 and 3 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchWindow.h"
#include "Console.h"
#include "LinkConstants.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using bench::Clock;
using bench::Ms;

namespace {

constexpr std::size_t kBlockLines = 1024;

std::string Block(std::size_t first, std::size_t lines, bool lineEnds)
{
    std::string block;
    char text[80];
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(text, sizeof text, "+T Report: \"%010zu abcdefghijklmnopqrstuvwxyz0123456789ab\"%s",
                      first + i, lineEnds ? "\r\n" : "..");
        block += text;
    }
    return block;
}

void Feed(mero::sim::Pty& pty, std::size_t blocks, bool lineEnds)
{
    for (std::size_t b = 0; b < blocks; ++b)
        pty.write(Block(b * kBlockLines, kBlockLines, lineEnds));
}

// The anchor: a plain poll() and read() loop on a terminal of its own.
double PlainDrainMs(std::size_t blocks)
{
    mero::sim::Pty pty;
    mero::PosixSerialPort port;
    port.open(pty.devicePath(), {});
    const std::size_t total = blocks * kBlockLines * 64;
    const auto start = Clock::now();
    std::thread peer([&] { Feed(pty, blocks, true); });
    std::size_t got = 0;
    while (got < total) {
        pollfd pfd{port.readinessDescriptor(), POLLIN, 0};
        if (poll(&pfd, 1, 1000) > 0)
            got += port.read(port.bytesWaiting()).size();
    }
    const double ms = Ms(Clock::now() - start);
    peer.join();
    return ms;
}

struct Drain
{
    double ms = 0;
    double cpuMs = 0;
    double worstGapMs = 0;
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

Drain WindowDrain(std::size_t blocks, bool lineEnds, const std::string& transcriptFile = {})
{
    const std::size_t total = blocks * kBlockLines * 64;
    mero::sim::Pty pty;
    TForm1 form;
    if (!transcriptFile.empty())
        form.setTranscriptFile(transcriptFile);
    bench::OpenWindowOn(form, pty.devicePath());

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QElapsedTimer sinceTick;
    Drain drain;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (sinceTick.isValid())
            drain.worstGapMs =
                std::max(drain.worstGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    tick.start();

    const double cpu = bench::ThreadCpuMs();
    const auto start = Clock::now();
    std::thread peer([&] { Feed(pty, blocks, lineEnds); });
    // Drained when a pass of the window has taken the last byte: looked at as
    // each of its passes returns (the watch of the port, Timer1, the drain
    // timer), and on a 1 ms timer besides.
    QEventLoop loop;
    Clock::time_point drained{};
    auto look = [&] {
        if (drained == Clock::time_point{} && Taken(form, lineEnds) >= total) {
            drained = Clock::now();
            loop.quit();
        }
    };
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &loop, look);
    QObject::connect(form.ReadNotifier, &QSocketNotifier::activated, &loop, look);
    QObject::connect(form.Timer1, &QTimer::timeout, &loop, look);
    QObject::connect(form.DrainTimer, &QTimer::timeout, &loop, look);
    done.start(1);
    loop.exec();
    drain.ms = Ms(drained - start);
    drain.cpuMs = bench::ThreadCpuMs() - cpu;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    mero::PosixSerialPort::setLockDirectory({});
    QApplication app(argc, argv);
    const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::size_t blocks = megabytes * 1024 * 1024 / 64 / kBlockLines;

    // Each round measures the three one after the other, so that each ratio
    // compares drains under the same load; the medians are of those ratios.
    std::vector<double> plain;
    std::vector<Drain> lines;
    std::vector<Drain> unended;
    std::vector<Drain> recorded;
    std::vector<double> linesRatio;
    std::vector<double> unendedRatio;
    std::vector<double> unendedToPlain;
    std::vector<double> recordedRatio;
    std::vector<double> recordedCpuRatio;
    QTemporaryDir folder;
    const std::string transcriptFile = folder.filePath(QStringLiteral("transcript.txt")).toStdString();
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(PlainDrainMs(blocks));
        lines.push_back(WindowDrain(blocks, true));
        unended.push_back(WindowDrain(blocks, false));
        QFile::remove(QString::fromStdString(transcriptFile));
        recorded.push_back(WindowDrain(blocks, true, transcriptFile));
        linesRatio.push_back(lines.back().ms / plain.back());
        unendedRatio.push_back(unended.back().ms / lines.back().ms);
        unendedToPlain.push_back(unended.back().ms / plain.back());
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
    const double unendedMs = median(unended, &Drain::ms);
    std::printf("flood of %.1f MB through the running window, median of %d rounds\n", mb, rounds);
    std::printf(
        "  in 64-byte lines: drained in %.3f s (%.1f MB/s, %.2f x the anchor), %.2f processor seconds "
        "on the window's thread, worst gap between 5 ms ticks %.1f ms\n",
        linesMs / 1000, mb / linesMs * 1000, Median(linesRatio), median(lines, &Drain::cpuMs) / 1000,
        median(lines, &Drain::worstGapMs));
    std::printf("  anchor, plain poll() and read() loop on the same kind of terminal: %.3f s (%.1f MB/s)\n",
                plainMs / 1000, mb / plainMs * 1000);
    std::printf(
        "  without line ends: drained in %.3f s (%.1f MB/s, %.2f x the anchor, %.2f x the flood in lines), "
        "%.2f processor seconds on the window's thread, worst gap between 5 ms ticks %.1f ms\n",
        unendedMs / 1000, mb / unendedMs * 1000, Median(unendedToPlain), Median(unendedRatio),
        median(unended, &Drain::cpuMs) / 1000, median(unended, &Drain::worstGapMs));
    std::printf(
        "  in lines with the live transcript file (%.1f MB written): drained in %.3f s (%.2f x the flood in "
        "lines without it), %.2f processor seconds on the window's thread (%.2f x without it)\n",
        static_cast<double>(written) / 1e6, median(recorded, &Drain::ms) / 1000, Median(recordedRatio),
        median(recorded, &Drain::cpuMs) / 1000, Median(recordedCpuRatio));
    std::printf("  peak memory %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
