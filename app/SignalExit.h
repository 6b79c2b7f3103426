#pragma once

// SIGTERM, SIGINT and SIGHUP (a desktop logout, Ctrl-C in the terminal that
// started the program, that terminal closed) end the program the way "Exit"
// does: the main window closes, which saves the link settings, the event loop
// is left in order, and the port is closed with the window, so no lock file is
// left behind. The signal itself only writes a byte to a pipe; the work is
// done on the user-interface thread when its event loop runs next, which is
// after the command exchange that may be waiting at that moment.

#include <QObject>

#include <csignal>

class QSocketNotifier;
class QWidget;

class SignalExit : public QObject
{
public:
    // One per program; mainWindow is closed when a signal comes.
    explicit SignalExit(QWidget& mainWindow);
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

private:
    void signalled();

    QWidget& m_window;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
    bool m_exiting = false;
};
