/*
 * Turns signals into bytes on a pipe through file-wide state that the handler can reach. The
 * constructor makes the pipe before it installs the handler, and the destructor restores the old
 * actions before it closes the descriptors the handler writes to.
 */
#include "SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mero {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_first{0};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may use lock-free atomics only");

// Only write() may be called in a handler; a full pipe already holds a
// signal, so losing this byte loses nothing.
void OnSignal(int signal)
{
    // The write may change errno under the code that was interrupted.
    const int saved = errno;
    int none = 0;
    // Succeeds only while g_first is 0, so SIGINT followed by SIGTERM leaves SIGINT.
    g_first.compare_exchange_strong(none, signal);
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe()
{
    // A second object finds the pipe in place and stays uninstalled, so its destructor leaves the
    // first one's pipe alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
    m_installed = true;
}

SignalPipe::~SignalPipe()
{
    if (!m_installed)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int SignalPipe::readEnd() const
{
    return m_installed ? g_pipe[0] : -1;
}

int SignalPipe::FirstSignal()
{
    return g_first.load();
}

} // namespace mero
