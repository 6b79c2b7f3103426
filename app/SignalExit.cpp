#include "SignalExit.h"

#include "Console.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

SignalExit::SignalExit()
{
    if (!m_pipe.installed())
        return; // without the pipe the signals keep their default action
    m_notifier = new QSocketNotifier(m_pipe.readEnd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { signalled(); });
}

SignalExit::~SignalExit()
{
    if (!m_pipe.installed())
        return;
    if (m_window)
        m_window->link().setStopDescriptor(-1);
    delete m_notifier;
}

void SignalExit::watch(TForm1& mainWindow)
{
    m_window = &mainWindow;
    // A signal during a wait ends it at once; the pipe is drained here.
    if (m_pipe.installed())
        m_window->link().setStopDescriptor(m_pipe.readEnd());
}

void SignalExit::signalled()
{
    unsigned char bytes[16];
    while (::read(m_pipe.readEnd(), bytes, sizeof bytes) > 0) {
    }
    // An operation that waits in a box or dialog, whose event loop drained
    // the pipe, stops as after a signal during a wait.
    if (m_window) {
        m_window->link().RequestStop();
        m_window->flushTranscript();
    }
    if (m_exiting)
        return;
    m_exiting = true;
    // Every event loop returns, the modal ones too, and none starts again: an
    // operation that waits in a message box or the settings dialog runs to its
    // end without asking anyone, and the save below cannot stop on a box.
    QCoreApplication::exit(0);
    if (m_window)
        m_window->close();
}
