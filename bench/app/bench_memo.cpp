// A message of many lines sent from the window's Express page to a simulated
// modem, each body line paced as every command line is, beside merocli
// sending the same message to a modem of its own in the same run: the
// processor time of the window's thread for the whole dialogue, against the
// processor time of the merocli process from start to exit, and the wall time
// of each. Both wires are compared byte for byte, so the figures are of the
// same work.
//
// usage: bench_memo [LINES]   (1000 by default; offscreen unless told otherwise)

#include "BenchClock.h"
#include "BenchSpawn.h"
#include "BenchWindow.h"
#include "Console.h"
#include "MessageMemo.h"
#include "PosixSerialPort.h"
#include "SimModem.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using bench::Clock;
using bench::Ms;

namespace {

std::string Body(std::size_t lines)
{
    std::string body;
    char text[80];
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(text, sizeof text, "line %05zu of the memo, some forty characters long\n", i);
        body += text;
    }
    return body;
}

struct Run
{
    double cpuMs = 0;
    double wallMs = 0;
    std::string wire;
};

Run WindowRun(const std::string& folder, const std::string& body)
{
    mero::sim::SimModem modem(folder + "/window-modem");
    modem.start();
    TForm1 form;
    form.Timer2->stop();
    form.show();
    form.ShowWorkingArea();
    form.link().settings().devices[0] = modem.devicePath();
    if (!form.link().OpenPort() || form.link().SendCommand("AT+VORN=2", 2000) != mero::rcOk) {
        std::printf("the simulated modem does not answer the window\n");
        std::exit(1);
    }
    bench::Pump(100);
    modem.clearReceived();
    form.EXP_Dial_Edit->setText(QStringLiteral("0"));
    form.EXP_To_Edit->setText(QStringLiteral("Front desk")); // as merocli reads them from the modem
    form.EXP_From_Edit->setText(QStringLiteral("Lab 2"));
    form.Subject_Edit->setText(QStringLiteral("Memo"));
    form.Message_Memo->setPlainText(QString::fromStdString(body));
    // A box at the end (there should be none) would hold the run up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    closer.start(100);
    Run run;
    const double cpu = bench::ThreadCpuMs();
    const auto start = Clock::now();
    form.Send_Exp_BitBtn->click();
    run.wallMs = Ms(Clock::now() - start);
    run.cpuMs = bench::ThreadCpuMs() - cpu;
    // The last byte may still be on its way to the modem.
    for (int i = 0; i < 100 && (modem.receivedBytes().empty() || modem.receivedBytes().back() != '\x1a'); ++i)
        bench::Pump(10);
    run.wire = modem.receivedBytes();
    return run;
}

Run CliRun(const std::string& folder, const std::string& bodyFile)
{
    mero::sim::SimModem modem(folder + "/cli-modem");
    modem.start();
    Run run;
    const auto start = Clock::now();
    const pid_t pid =
        bench::SpawnQuiet(MEROCLI_PROGRAM, {"send", "express", "--dial", "0", "--subject", "Memo", "--file",
                                            bodyFile, "-d", modem.devicePath()});
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallMs = Ms(Clock::now() - start);
    run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("merocli ended with status %d\n", status);
    run.wire = modem.receivedBytes();
    // merocli's own start: the probe before the message.
    const std::size_t send = run.wire.find("AT+T SEND=\"");
    if (send != std::string::npos)
        run.wire.erase(0, send);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::PrepareWindowBench();
    QApplication app(argc, argv);
    const std::size_t lines = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 1000;
    QTemporaryDir folder;
    const std::string where = folder.path().toStdString();
    const std::string body = Body(lines);
    const std::string bodyFile = where + "/memo.txt";
    std::ofstream(bodyFile) << body;

    const Run window = WindowRun(where, body);
    const Run cli = CliRun(where, bodyFile);
    std::printf("a memo of %zu lines sent from the Express page, paced line by line\n", lines);
    std::printf("  window: %.2f processor seconds on its thread (%.2f x the anchor), %.1f s in all\n",
                window.cpuMs / 1000, window.cpuMs / cli.cpuMs, window.wallMs / 1000);
    std::printf(
        "  anchor, merocli sending the same memo: %.2f processor seconds, %.1f s from start to exit\n",
        cli.cpuMs / 1000, cli.wallMs / 1000);
    std::printf("  wires %s (%zu bytes)\n", window.wire == cli.wire ? "the same" : "DIFFER",
                window.wire.size());
    if (window.wire != cli.wire && qEnvironmentVariableIsSet("BENCH_SHOW_WIRES"))
        std::printf("window:\n%s\nmerocli:\n%s\n", window.wire.c_str(), cli.wire.c_str());
    return window.wire == cli.wire ? 0 : 1;
}
