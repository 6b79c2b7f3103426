// merod: sends the jobs of a queue through Vorn message modems, one worker a
// modem, and takes jobs by HTTP and its control socket. It runs in the
// foreground as any user; under systemd it tells its supervisor when it is
// ready, feeds the watchdog and stops on SIGTERM.

#include "Daemon.h"
#include "DaemonConfig.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace mero::gateway;

namespace {

// Writes text to out and reports whether all of it got there (a full disk, a
// closed pipe: a write error is reported and ends the program with 1).
int Say(const std::string& text, std::FILE* out, int status)
{
    const bool written = std::fputs(text.c_str(), out) >= 0;
    if (std::fflush(out) != 0 || !written || std::ferror(out)) {
        std::fprintf(stderr, "merod: the output cannot be written\n");
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // SIGTERM and SIGINT come through the daemon's signal descriptor, on its
    // event loop: blocked here, before any thread is started, for all of them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ConfigOutcome outcome = ParseDaemonArguments(arguments, DaemonEnvironment::FromProcess());
    switch (outcome.kind) {
    case ConfigOutcome::Help:
        return Say(DaemonHelpText(), stdout, 0);
    case ConfigOutcome::Version:
        return Say(std::string("merod ") + MERO_PRODUCT_VERSION + "\n", stdout, 0);
    case ConfigOutcome::Refused:
        std::fprintf(stderr, "merod: %s\nTry 'merod --help' or merod(8) for more.\n",
                     outcome.message.c_str());
        return 2;
    case ConfigOutcome::Run:
        break;
    }

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("merod"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MERO_PRODUCT_VERSION));
    int status = 0;
    {
        Daemon daemon(outcome.config);
        daemon.watchSignals();
        std::string error;
        if (!daemon.start(error, status)) {
            std::fprintf(stderr, "merod: %s\n", error.c_str());
            return status;
        }
        status = QCoreApplication::exec();
    }
    std::fprintf(stderr, "merod: stopped\n");
    return status;
}
