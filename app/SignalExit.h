#pragma once

// SIGTERM, SIGINT and SIGHUP (a desktop logout, Ctrl-C in the terminal that
// started the program, that terminal closed) end the program the way "Exit"
// does: the main window closes, which saves the link settings, the event loop
// is left in order, and the port is closed with the window, so no lock file is
// left behind. The signal itself only writes a byte to a pipe. The link's
// waits watch that pipe, so a wait under way ends at once and the operation
// stops as after a stop request (a message dialogue is abandoned with ESC at
// the modem's prompt); the rest is done on the user-interface thread when its
// event loop runs next.

#include "SignalPipe.h"

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class TForm1;

class SignalExit : public QObject
{
public:
    // One per program, made as soon as the application is, before anything
    // can wait for the user (the box about a settings file that cannot be
    // read opens while the main window is made): a signal then ends that
    // box's wait, and the program ends before its window is shown.
    SignalExit();
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

    // The main window, closed when a signal comes; its link watches the
    // signal pipe from now on.
    void watch(TForm1& mainWindow);
    // Whether a signal has come: the program is ending.
    bool exiting() const { return m_exiting; }

private:
    void signalled();

    // Null once the window has gone: this outlives it.
    QPointer<TForm1> m_window;
    mero::SignalPipe m_pipe;
    QSocketNotifier* m_notifier = nullptr;
    bool m_exiting = false;
};
