#include "SignalExit.h"

#include "Console.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the signal handler and the event loop. Only write() may be
// called in a handler; a full pipe already holds a signal, so losing this byte
// loses nothing.
int g_pipe[2] = {-1, -1};

void OnSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (::write(g_pipe[1], &byte, 1) < 0) {
        // nothing to do in a handler
    }
    errno = saved;
}

} // namespace

SignalExit::SignalExit(TForm1& mainWindow) : m_window(mainWindow)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default action
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { signalled(); });

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        // A signal ignored on entry stays ignored: "nohup" ignores SIGHUP, and
        // a shell ignores SIGINT for the programs it starts in the background.
        sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
    m_installed = true;
    // A signal during a wait ends it at once; the pipe is drained here.
    m_window.link().setStopDescriptor(g_pipe[0]);
}

SignalExit::~SignalExit()
{
    if (!m_installed)
        return;
    m_window.link().setStopDescriptor(-1);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalExit::signalled()
{
    unsigned char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // An operation that waits in a box or dialog, whose event loop drained
    // the pipe, stops as after a signal during a wait.
    m_window.link().RequestStop();
    if (m_exiting)
        return;
    m_exiting = true;
    // Every event loop returns, the modal ones too, and none starts again: an
    // operation that waits in a message box or the settings dialog runs to its
    // end without asking anyone, and the save below cannot stop on a box.
    QCoreApplication::exit(0);
    m_window.close();
}
