// Link figures on a real pseudo-terminal, each beside its anchor measured in
// the same run:
//  - the response reader alone (bytes to lines, no port) beside a plain copy;
//  - a flood of 64-byte lines drained by reader passes beside a plain read
//    loop on the same terminal, with a check that no line is lost or reordered;
//    and the same with a session transcript attached, beside it without;
//  - processor time while an exchange waits on a silent modem beside a plain
//    poll() on the same descriptor;
//  - last answer byte written by the peer to the return of the exchange
//    (median and p99) beside a plain poll() loop;
//  - processor time of the pacing wait beside the wait itself;
//  - open to the probe's first byte (ESC) on a pseudo-terminal while 2,000
//    other processes run, beside a bare open() and write() of the same
//    device, and the look at every process that tells the device (done after
//    the probe's series or on the idle tick, never between the two).
//
// usage: bench_link [FLOOD_MB]   (100 by default)

#include "BenchClock.h"
#include "DeviceIdentity.h"
#include "LinkConstants.h"
#include "ModemLink.h"
#include "PosixSerialPort.h"
#include "ResponseReader.h"
#include "SimModem.h"
#include "Transcript.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

// 64 bytes with its CR LF, numbered so that order can be checked.
std::string FloodLine(std::size_t i)
{
    char text[80];
    std::snprintf(text, sizeof text, "+T Report: \"%010zu abcdefghijklmnopqrstuvwxyz0123456789ab\"\r\n", i);
    return text;
}

std::string FloodBlock(std::size_t first, std::size_t lines)
{
    std::string block;
    for (std::size_t i = 0; i < lines; ++i)
        block += FloodLine(first + i);
    return block;
}

void ReaderAlone()
{
    const std::string block = FloodBlock(0, 16384); // 1 MiB
    const int rounds = 64;
    std::size_t lines = 0;
    mero::ResponseReader reader([&](std::string_view) { ++lines; });
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        reader.beginPass();
        reader.take(block);
        reader.classify(false);
    }
    const double readerMs = Ms(Clock::now() - start);
    std::string copy;
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        copy.assign(block);
        if (copy[copy.size() / 2] == 0)
            std::abort();
    }
    const double copyMs = Ms(Clock::now() - start);
    const double mb = rounds * static_cast<double>(block.size()) / 1e6;
    std::printf("reader alone: %.0f MB/s (%zu lines)   anchor, plain copy of the same bytes: %.0f MB/s\n",
                mb / readerMs * 1000, lines, mb / copyMs * 1000);

    // The same with every line also recorded, as the link records it when a
    // transcript is attached (the record keeps to its bound meanwhile).
    mero::Transcript transcript;
    mero::ResponseReader recording([&](std::string_view line) {
        transcript.received(line);
        ++lines;
    });
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        recording.beginPass();
        recording.take(block);
        recording.classify(false);
    }
    const double recordingMs = Ms(Clock::now() - start);
    std::printf("reader alone, each line also into a transcript: %.0f MB/s (%zu entries kept, %zu dropped)   "
                "anchor, reader alone: %.0f MB/s   ratio %.2f\n",
                mb / recordingMs * 1000, transcript.entries().size(), transcript.droppedEntries(),
                mb / readerMs * 1000, readerMs / recordingMs);
}

struct Drained
{
    double ms = 0;
    std::size_t passes = 0;
    bool inOrder = true;
};

// The flood drained by reader passes, with a transcript attached or not.
Drained DrainByPasses(std::size_t blocks, std::size_t blockLines, bool withTranscript)
{
    const std::size_t total = blocks * blockLines;
    Drained d;
    Setup s;
    mero::Transcript transcript;
    if (withTranscript)
        s.link.setTranscript(&transcript);
    std::thread peer([&] {
        for (std::size_t b = 0; b < blocks; ++b)
            s.pty.write(FloodBlock(b * blockLines, blockLines));
    });
    const auto start = Clock::now();
    while (s.link.log().size() + s.link.log().droppedLines() < total) {
        s.link.Timer1Timer();
        ++d.passes;
    }
    d.ms = Ms(Clock::now() - start);
    peer.join();
    // The lines the log still holds are the newest, in order, none missing;
    // the transcript holds them too.
    const mero::LineSpan lines = s.link.log().lines();
    const std::size_t first = s.link.log().droppedLines();
    for (std::size_t i = 0; i < lines.size() && d.inOrder; i += 997)
        d.inOrder = std::string(lines[i]) + "\r\n" == FloodLine(first + i);
    d.inOrder = d.inOrder && std::string(lines.back()) + "\r\n" == FloodLine(total - 1);
    if (withTranscript)
        d.inOrder = d.inOrder && transcript.entries().size() + transcript.droppedEntries() == total &&
                    std::string(transcript.entries().back().bytes) + "\r\n" == FloodLine(total - 1);
    s.link.setTranscript(nullptr);
    return d;
}

void Flood(std::size_t megabytes)
{
    const std::size_t blockLines = 1024;
    const std::size_t blocks = megabytes * 1024 * 1024 / 64 / blockLines;
    const std::size_t total = blocks * blockLines;
    const double bytes = static_cast<double>(total) * 64;
    auto writer = [&](mero::sim::Pty& pty) {
        for (std::size_t b = 0; b < blocks; ++b)
            pty.write(FloodBlock(b * blockLines, blockLines));
    };

    // Each twice, in turn, the faster run of each counting: the terminal's
    // rate varies from run to run, and the first run of all warms it up.
    Drained plain = DrainByPasses(blocks, blockLines, false);
    Drained recorded = DrainByPasses(blocks, blockLines, true);
    for (const bool withTranscript : {false, true}) {
        const Drained again = DrainByPasses(blocks, blockLines, withTranscript);
        Drained& best = withTranscript ? recorded : plain;
        best.inOrder = best.inOrder && again.inOrder;
        if (again.ms < best.ms) {
            best.ms = again.ms;
            best.passes = again.passes;
        }
    }
    const double passesMs = plain.ms;
    const std::size_t passes = plain.passes;
    const bool inOrder = plain.inOrder;
    double rawMs = 0;
    {
        Setup s;
        std::thread peer([&] { writer(s.pty); });
        std::size_t got = 0;
        const auto start = Clock::now();
        while (got < total * 64) {
            const std::size_t waiting = s.port.bytesWaiting();
            if (waiting > 0)
                got += s.port.read(waiting).size();
        }
        rawMs = Ms(Clock::now() - start);
        peer.join();
    }
    const double reader = bytes / 1e6 / passesMs * 1000;
    const double raw = bytes / 1e6 / rawMs * 1000;
    std::printf("flood of %.0f MB in 64-byte lines: reader passes %.1f MB/s (%zu passes, %s)   anchor, plain "
                "read loop: %.1f MB/s   ratio %.2f\n",
                bytes / 1e6, reader, passes,
                inOrder ? "no line lost or reordered" : "LINES LOST OR REORDERED", raw, reader / raw);
    const double withTranscript = bytes / 1e6 / recorded.ms * 1000;
    std::printf("the same flood with a transcript attached: reader passes %.1f MB/s (%s)   anchor, without: "
                "%.1f MB/s   ratio %.2f\n",
                withTranscript, recorded.inOrder ? "every line recorded" : "LINES LOST OR REORDERED", reader,
                withTranscript / reader);
}

void SilentWait()
{
    Setup s;
    double cpu = CpuSeconds();
    auto start = Clock::now();
    s.link.WaitForResponse(3000);
    double took = Ms(Clock::now() - start);
    const double waitShare = (CpuSeconds() - cpu) * 1000 / took * 100;

    // The anchor: a plain poll() on the same silent descriptor for as long.
    const int fd = s.pty.masterFd();
    cpu = CpuSeconds();
    start = Clock::now();
    const auto deadline = start + 3000ms;
    while (Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1,
             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    }
    took = Ms(Clock::now() - start);
    const double pollShare = (CpuSeconds() - cpu) * 1000 / took * 100;
    std::printf("silent modem, WaitForResponse(3000): %.3f %% of a core   anchor, plain poll(): %.3f %%\n",
                waitShare, pollShare);
}

void Latency(int exchanges)
{
    std::vector<double> link;
    {
        Setup s;
        std::atomic<Clock::rep> written{0};
        std::thread peer([&] {
            for (int i = 0; i < exchanges; ++i) {
                s.pty.readUntil("\r", 5s);
                std::this_thread::sleep_for(2ms); // the exchange is waiting by now
                written = Clock::now().time_since_epoch().count();
                s.pty.write("\r\nOK\r\n");
            }
        });
        for (int i = 0; i < exchanges; ++i) {
            s.link.SendCommand("AT", 2000);
            link.push_back(Ms(Clock::now() - Clock::time_point(Clock::duration(written.load()))));
        }
        peer.join();
    }
    std::vector<double> plain;
    {
        // The anchor: the same answer awaited by a plain poll() and read.
        Setup s;
        std::atomic<Clock::rep> written{0};
        std::atomic<bool> go{false};
        std::thread peer([&] {
            for (int i = 0; i < exchanges; ++i) {
                while (!go.exchange(false))
                    std::this_thread::yield();
                std::this_thread::sleep_for(2ms);
                written = Clock::now().time_since_epoch().count();
                s.pty.write("\r\nOK\r\n");
            }
        });
        for (int i = 0; i < exchanges; ++i) {
            go = true;
            std::string got;
            while (got.find("OK\r\n") == std::string::npos) {
                s.port.waitReadable(Clock::now() + 2s);
                got += s.port.read(s.port.bytesWaiting());
            }
            plain.push_back(Ms(Clock::now() - Clock::time_point(Clock::duration(written.load()))));
        }
        peer.join();
    }
    for (auto* v : {&link, &plain})
        std::sort(v->begin(), v->end());
    auto at = [](const std::vector<double>& v, double q) {
        return v[static_cast<std::size_t>(q * (v.size() - 1))];
    };
    std::printf(
        "answer to exchange return over %d exchanges: median %.3f ms, p99 %.3f ms   anchor, plain poll(): "
        "median %.3f ms, p99 %.3f ms\n",
        exchanges, at(link, 0.5), at(link, 0.99), at(plain, 0.5), at(plain, 0.99));
}

void Pacing()
{
    Setup s;
    std::thread peer([&] {
        s.pty.readUntil("\r", 5s);
        s.pty.write("OK\r\n");
    });
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    s.link.SendCommand("AT", 2000);
    const double took = Ms(Clock::now() - start);
    const double used = (CpuSeconds() - cpu) * 1000;
    peer.join();
    std::printf("SendCommand with its pacing wait: %.1f ms, %.2f ms of processor time   anchor, the pacing "
                "floor: %.1f ms\n",
                took, used, Ms(std::chrono::duration_cast<Clock::duration>(mero::kPacingWait)));
}

// Processes that sleep until the pipe's writing end closes; made before any
// terminal exists, so none of them holds one.
class SleepingProcesses
{
public:
    explicit SleepingProcesses(int count)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(fds[1]);
                char byte = 0;
                while (::read(fds[0], &byte, 1) > 0) {
                }
                _exit(0);
            }
            if (child < 0)
                break;
            m_children.push_back(child);
        }
        ::close(fds[0]);
        m_wake = fds[1];
    }
    ~SleepingProcesses()
    {
        ::close(m_wake);
        for (const pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    SleepingProcesses(const SleepingProcesses&) = delete;
    SleepingProcesses& operator=(const SleepingProcesses&) = delete;
    std::size_t count() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
    int m_wake = -1;
};

void OpenToEsc(int processes, int rounds)
{
    const SleepingProcesses others(processes);
    mero::sim::Pty pty;
    std::vector<double> link;
    std::vector<double> bare;
    std::vector<double> lookup;
    const char esc = 27;
    for (int round = 0; round < rounds; ++round) {
        {
            mero::PosixSerialPort port;
            QuietHost host;
            mero::ModemLink modemLink(port, host);
            modemLink.settings().devices[0] = pty.devicePath();
            const auto start = Clock::now();
            modemLink.OpenPort();
            modemLink.SendRawChar(esc);
            link.push_back(Ms(Clock::now() - start));
            modemLink.ClosePort();
        }
        pty.read(50ms);
        {
            const auto start = Clock::now();
            const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            [[maybe_unused]] const ssize_t written = ::write(fd, &esc, 1);
            bare.push_back(Ms(Clock::now() - start));
            ::close(fd);
        }
        pty.read(50ms);
        const auto start = Clock::now();
        const auto identity = mero::IdentifyDeviceAt(pty.devicePath());
        lookup.push_back(Ms(Clock::now() - start));
        if (!identity || identity->kind != mero::DeviceIdentity::Kind::PseudoTerminal)
            std::fprintf(stderr, "the terminal was not told\n");
    }
    for (auto* v : {&link, &bare, &lookup})
        std::sort(v->begin(), v->end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf(
        "open to ESC with %zu other processes over %d opens: median %.3f ms, max %.3f ms   anchor, bare "
        "open()+write(): median %.3f ms, max %.3f ms   (telling the device, after the probe's series: "
        "median %.1f ms)\n",
        others.count(), rounds, median(link), link.back(), median(bare), bare.back(), median(lookup));
}

} // namespace

int main(int argc, char* argv[])
{
    mero::PosixSerialPort::setLockDirectory({});
    const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 100;
    OpenToEsc(2000, 30); // first, while the program is small to fork
    ReaderAlone();
    Flood(megabytes);
    SilentWait();
    Latency(200);
    Pacing();
    return 0;
}
