// Loading and saving parameter sets. A load is read, split into lines and
// parsed; each step is timed beside its anchor, a plain read() of the same
// file into memory. Files: a saved set, and three of the 1 MiB bound (saved
// sets repeated, one line full of password keys, line ends only). A save is the
// owner-only atomic write (new file, fsync, rename, folder fsync) beside its
// anchor, the same bytes written in place with one fsync, the least a save
// that reaches the disk costs. Each figure is the median of its runs.

#include "BenchClock.h"
#include "ParameterSetFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace mero;
using bench::Clock;
using bench::Ms;

namespace {

double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        work();
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string RawRead(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[64 * 1024];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

void RawWriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
        std::printf("raw write failed\n");
    if (fd >= 0)
        ::close(fd);
}

std::string SavedSet()
{
    ParameterSet m;
    m.All = {"0", "Office 2", "0301234"};
    m.EMail = {"0", "to@example.org", "from@example.org", "eu", "ep", "smtp.example.org", true};
    m.Pop3 = {"0", "pu", "pp", "un", "pw", "pop.example.org", true};
    return FormatParameterSet(BuildParameterSetLines(m));
}

std::string UpToBound(const std::string& piece)
{
    std::string bytes;
    while (bytes.size() + piece.size() <= kMaxParameterSetBytes)
        bytes += piece;
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/bench_paramsets.vnm";

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"saved set", SavedSet()},
        {"sets to 1 MiB", UpToBound(SavedSet())},
        {"password keys 1 MiB", UpToBound("xPassword:").replace(0, 5, "POP3 ")},
        {"line ends 1 MiB", std::string(kMaxParameterSetBytes, '\n')},
    };

    std::printf("load (median of 21)    %10s %10s %10s %10s %10s | %12s\n", "bytes", "read", "split", "parse",
                "total", "anchor read");
    for (const Case& c : cases) {
        RawWriteInPlace(path, c.bytes);
        std::string read;
        LogLines lines;
        ParameterSet model;
        const double readMs = MedianMs(21, [&] { read = ReadParameterSetFile(path); });
        const double splitMs = MedianMs(21, [&] { lines = SplitParameterSetLines(read); });
        const double parseMs = MedianMs(21, [&] { ParseParameterSet(lines, model); });
        std::string anchor;
        const double anchorMs = MedianMs(21, [&] { anchor = RawRead(path); });
        if (anchor != read)
            std::printf("read differs\n");
        std::printf("%-22s %10zu %7.3f ms %7.3f ms %7.3f ms %7.3f ms | %9.3f ms\n", c.name, c.bytes.size(),
                    readMs, splitMs, parseMs, readMs + splitMs + parseMs, anchorMs);
    }

    const std::string saved = SavedSet();
    const double saveMs = MedianMs(21, [&] { WriteParameterSetFile(path, saved); });
    const double floorMs = MedianMs(21, [&] { RawWriteInPlace(path, saved); });
    std::printf("\nsave (median of 21)    %10s %10s | %12s\n", "bytes", "atomic", "anchor in place + fsync");
    std::printf("%-22s %10zu %7.3f ms | %9.3f ms\n", "saved set", saved.size(), saveMs, floorMs);
    ::unlink(path.c_str());
    return 0;
}
