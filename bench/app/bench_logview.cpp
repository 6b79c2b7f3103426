// How the log view keeps up with a flood of received lines: the time per line
// while the view follows the log up to its bound and past it (where the oldest
// lines give way in blocks), beside the log alone without a view.
//
// usage: bench_logview [LINES]   (runs on the offscreen platform unless told otherwise)

#include "BenchClock.h"
#include "BenchEventLoop.h"
#include "Console.h"
#include "LinkConstants.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using bench::Clock;
using bench::Ms;
using bench::Pump;

namespace {

// A line as the modem sends it in an answer, with a password to mask.
std::string Line(std::size_t i)
{
    return "+T SEND: \"EMail; Dial:019160; To:anna@example.net; PPPPassword:s3cret; n:" + std::to_string(i) +
           "\"";
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const std::size_t lines = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1])))
                                       : mero::kMaxLogLines + 2 * mero::kLogTrimBlock;

    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop();
    form.show();
    form.ShowWorkingArea();
    Pump(50);

    mero::ResponseLog bare;
    auto start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i)
        bare.append(Line(i));
    const double bareMs = Ms(Clock::now() - start);

    start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i)
        form.link().log().append(Line(i));
    const double viewMs = Ms(Clock::now() - start);
    start = Clock::now();
    Pump(1); // the view lays out and paints once the handler returns
    const double paintMs = Ms(Clock::now() - start);

    std::printf("%zu lines (log bound %zu, trimmed in blocks of %zu)\n", lines, mero::kMaxLogLines,
                mero::kLogTrimBlock);
    std::printf("  log alone:     %.3f us per line\n", 1000.0 * bareMs / static_cast<double>(lines));
    std::printf("  log with view: %.3f us per line (view holds %zu lines)\n",
                1000.0 * viewMs / static_cast<double>(lines), form.logView().lineCount());
    std::printf("  first repaint afterwards: %.1f ms\n", paintMs);
    return 0;
}
