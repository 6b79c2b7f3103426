// The log view under a million lines: lines of 64 bytes appended to the log
// while the window shows it (the view catching up once per reader pass, as it
// does in a flood), beside the log alone without a view; then the time to
// scroll to the middle and to "Clear", the program's peak memory, and its
// resident memory after "Clear" beside the resident memory before the lines.
// Then, in a process of its own, the same lines through the running window's
// reader from a pseudo-terminal, so that the session transcript records each
// of them too: the resident memory with the lines and after "Clear", beside
// the resident memory before them and the bytes of the transcript's entries.
//
// usage: bench_logview [LINES]   (1000000 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchEventLoop.h"
#include "BenchWindow.h"
#include "Console.h"
#include "LinkConstants.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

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
#include <thread>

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

// The lines through the window's reader, and what the window holds before,
// with them and after "Clear".
int ThroughTheReader(std::size_t lines)
{
    mero::PosixSerialPort::setLockDirectory({});
    mero::sim::Pty pty;
    TForm1 form;
    bench::OpenWindowOn(form, pty.devicePath());
    const long residentBefore = ResidentMegabytes();
    std::thread peer([&] {
        std::string block;
        for (std::size_t i = 0; i < lines; ++i) {
            block += Line(i) + "\r\n";
            if (block.size() >= 64 * 1024 || i + 1 == lines) {
                pty.write(block);
                block.clear();
            }
        }
    });
    const mero::ResponseLog& log = form.link().log();
    while (log.size() + log.droppedLines() < lines)
        Pump(20);
    peer.join();
    Pump(50);
    const long residentFull = ResidentMegabytes();
    form.SpeedButton1->click();
    Pump(50);
    const long residentAfter = ResidentMegabytes();
    const mero::TranscriptEntries& entries = form.transcript().entries();
    std::size_t text = 0;
    for (const mero::TranscriptEntry& entry : entries)
        text += entry.bytes.size();
    const double textMb = static_cast<double>(text) / (1024 * 1024);
    std::printf("the same lines through the window's reader, each also in the session transcript:\n");
    std::printf("  resident after \"Clear\": %ld MB, %ld MB more than before the lines (%ld MB with them)   "
                "anchor, the transcript's text: %.1f MB in %zu entries, plus 20 MB: %.1f MB\n",
                residentAfter, residentAfter - residentBefore, residentFull, textMb, entries.size(),
                textMb + 20);
    std::printf("  the transcript's blocks: %.1f MB, %.1f bytes per entry beside its text\n",
                static_cast<double>(entries.blockBytes()) / (1024 * 1024),
                static_cast<double>(entries.blockBytes() - text) / static_cast<double>(entries.size()));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--through-reader")
        return ThroughTheReader(static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))));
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
    std::fflush(stdout);
    const std::string command = "'" + QCoreApplication::applicationFilePath().toStdString() +
                                "' --through-reader " + std::to_string(lines);
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
