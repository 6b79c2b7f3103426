// A flood through the running console: the modem side of a pseudo-terminal
// writes 64-byte lines as fast as the terminal takes them while the window
// runs its event loop with the periodic reader, against the raw read rate of
// the same terminal measured in the same run. Prints the drain time, the
// processor time of the window's thread, the peak memory and the longest stall
// of the event loop (the worst gap between ticks of a 5 ms timer).
//
// usage: bench_flood [MB]   (10 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "Console.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using bench::Clock;
using bench::Ms;

namespace {

std::string Block(std::size_t first, std::size_t lines)
{
    std::string block;
    char text[80];
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(text, sizeof text, "+T Report: \"%010zu abcdefghijklmnopqrstuvwxyz0123456789ab\"\r\n",
                      first + i);
        block += text;
    }
    return block;
}

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    const std::size_t blockLines = 1024;
    const std::size_t blocks = megabytes * 1024 * 1024 / 64 / blockLines;
    const std::size_t total = blocks * blockLines;

    // The anchor: a plain read loop on a terminal of its own.
    double rawMs = 0;
    {
        mero::sim::Pty pty;
        mero::PosixSerialPort port;
        port.open(pty.devicePath(), {});
        std::thread peer([&] {
            for (std::size_t b = 0; b < blocks; ++b)
                pty.write(Block(b * blockLines, blockLines));
        });
        std::size_t got = 0;
        const auto start = Clock::now();
        while (got < total * 64) {
            const std::size_t waiting = port.bytesWaiting();
            if (waiting > 0)
                got += port.read(waiting).size();
        }
        rawMs = Ms(Clock::now() - start);
        peer.join();
    }

    mero::sim::Pty pty;
    TForm1 form;
    form.Timer2->stop();
    form.link().settings().devices[0] = pty.devicePath();
    form.show();
    form.ShowWorkingArea();
    form.link().OpenPort();

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QElapsedTimer sinceTick;
    double worstGap = 0;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (sinceTick.isValid())
            worstGap = std::max(worstGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    tick.start();

    const double cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    std::thread peer([&] {
        for (std::size_t b = 0; b < blocks; ++b)
            pty.write(Block(b * blockLines, blockLines));
    });
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        const mero::ResponseLog& log = form.link().log();
        if (log.size() + log.droppedLines() >= total)
            loop.quit();
    });
    done.start(1);
    loop.exec();
    const double drainMs = Ms(Clock::now() - start);
    const double used = ThreadCpuSeconds() - cpu;
    peer.join();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double mb = static_cast<double>(total) * 64 / 1e6;
    std::printf("flood of %.1f MB in 64-byte lines through the running window\n", mb);
    std::printf("  drained in %.2f s (%.1f MB/s), %.2f processor seconds on the window's thread\n",
                drainMs / 1000, mb / drainMs * 1000, used);
    std::printf("  anchor, plain read loop on the same kind of terminal: %.2f s (%.1f MB/s)\n", rawMs / 1000,
                mb / rawMs * 1000);
    std::printf("  peak memory %ld MB, worst gap between 5 ms ticks %.1f ms\n", usage.ru_maxrss / 1024,
                worstGap);
    return 0;
}
