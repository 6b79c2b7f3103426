// The log view under a million lines: lines of 64 bytes appended to the log
// while the window shows it (the view catching up once per reader pass, as it
// does in a flood), beside the log alone without a view; then the time to
// scroll to the middle and to "Clear", the program's peak memory, and its
// resident memory after "Clear" beside the resident memory before the lines.
//
// usage: bench_logview [LINES]   (1000000 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchEventLoop.h"
#include "Console.h"
#include "LinkConstants.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using bench::Clock;
using bench::Ms;
using bench::Pump;

namespace {

// 64 bytes as the modem sends them in an answer, with a password to mask.
std::string Line(std::size_t i)
{
    char text[80];
    std::snprintf(text, sizeof text, "+T SEND: \"POP3; Password:s3cret; Dial:019160; n:%012zu\"", i);
    return text;
}

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// What the program holds in memory now, from the kernel's own count.
long ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const std::size_t lines = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 1000000;
    constexpr std::size_t kLinesPerPass = 4096; // about 256 KiB, a pass of a fast flood

    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop();
    form.show();
    form.ShowWorkingArea();
    Pump(50);
    const long before = PeakMegabytes();
    const long residentBefore = ResidentMegabytes();

    double bareMs = 0;
    {
        mero::ResponseLog bare;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < lines; ++i)
            bare.append(Line(i));
        bareMs = Ms(Clock::now() - start);
    }

    mero::ResponseLog& log = form.link().log();
    auto start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) {
        log.append(Line(i));
        if (i % kLinesPerPass == kLinesPerPass - 1)
            form.repaintWhileWaiting(); // what a wait does after a pass: catch up and paint
    }
    form.repaintWhileWaiting();
    const double viewMs = Ms(Clock::now() - start);
    const long peak = PeakMegabytes();
    const long residentFull = ResidentMegabytes();

    LogView* view = form.Response_Memo;
    start = Clock::now();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    view->viewport()->repaint();
    const double scrollMs = Ms(Clock::now() - start);
    start = Clock::now();
    form.SpeedButton1->click();
    view->viewport()->repaint();
    const double clearMs = Ms(Clock::now() - start);
    Pump(50);
    const long residentAfter = ResidentMegabytes();

    std::printf("%zu lines of 64 bytes (log bound %zu lines or %zu MB)\n", lines, mero::kMaxLogLines,
                mero::kMaxLogBytes / (1024 * 1024));
    std::printf("  appended with the view: %.0f ms (%.3f us per line)   anchor, the log alone: %.0f ms\n",
                viewMs, 1000.0 * viewMs / static_cast<double>(lines), bareMs);
    std::printf("  scroll to the middle and paint: %.1f ms   \"Clear\" and paint: %.1f ms\n", scrollMs,
                clearMs);
    std::printf("  peak memory: %ld MB in all   anchor, the window before the lines: %ld MB\n", peak, before);
    std::printf("  resident after \"Clear\": %ld MB (%ld MB with the lines)   anchor, resident before the "
                "lines: %ld MB\n",
                residentAfter, residentFull, residentBefore);
    return 0;
}
