// The duration of a full probe ("Load Parameters from Modem") in the real
// window against a simulated modem that answers at once, beside the floor the
// probe sets itself: 864 ms before "AT", then one pacing wait of 86.4 ms before
// each of the eleven command lines, 1814.4 ms in all.
//
// usage: bench_probe [RUNS]   (runs on the offscreen platform unless told otherwise)

#include "BenchClock.h"
#include "BenchEventLoop.h"
#include "Console.h"
#include "LinkConstants.h"
#include "SimModem.h"

#include <QAction>
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::Clock;
using bench::Ms;
using bench::Pump;

namespace {

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    mero::sim::SimModem modem(QDir(dir.path()).filePath(QStringLiteral("ttyCOM1")).toStdString());
    modem.start();

    TForm1 form;
    form.Timer2->stop(); // the probes below are started by hand
    form.link().settings().devices[0] = modem.devicePath();
    form.show();
    Pump(50);

    std::vector<double> took;
    for (int i = 0; i < runs; ++i) {
        modem.clearReceived();
        const auto start = Clock::now();
        form.Reset1->trigger(); // blocks until the probe has parsed the answers
        took.push_back(Ms(Clock::now() - start));
        if (modem.received().size() != 13) {
            std::fprintf(stderr, "bench_probe: the modem received %zu lines, not 13\n",
                         modem.received().size());
            return 1;
        }
        Pump(20);
    }

    std::sort(took.begin(), took.end());
    const double floor = std::chrono::duration<double, std::milli>(mero::kProbeFloor).count() +
                         11 * std::chrono::duration<double, std::milli>(mero::kPacingWait).count();
    const double median = took[took.size() / 2];
    std::printf("probe against an instantly answering modem, %d runs\n", runs);
    std::printf("  min %.1f ms, median %.1f ms, max %.1f ms\n", took.front(), median, took.back());
    std::printf("  floor set by the probe: %.1f ms (864 ms + 11 x 86.4 ms)\n", floor);
    std::printf("  median / floor: %.3f\n", median / floor);
    return 0;
}
