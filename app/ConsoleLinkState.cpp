// The state of the link when its line fails while open (an adapter pulled
// out, the modem's side hung up): a note under the working area names the port
// and how to reconnect, and a timer reopens the port as soon as the device is
// back, if it is the same device, and sends the modem the probe's opening
// again (a modem that was power-cycled has left its extended command set).
// Nothing more: loading the modem's parameters again would overwrite what the
// user may have edited, so that stays the user's choice, as does opening a
// device that is not the one that went away.

#include "Console.h"

#include "LinkConstants.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

void TForm1::buildLinkState()
{
    // A bar of its own under the client area, shown while there is a note: the
    // pages and the log keep their places and sizes, and the note its lines.
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("LinkState_Bar"));
    bar->setSizeGripEnabled(false);
    Lb_LinkState = new QLabel(bar);
    Lb_LinkState->setObjectName(QStringLiteral("Lb_LinkState"));
    Lb_LinkState->setWordWrap(true);
    Lb_LinkState->setTextFormat(Qt::PlainText);
    Lb_LinkState->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(Lb_LinkState, 1);
    bar->hide();

    LinkWatch_Timer = new QTimer(this);
    LinkWatch_Timer->setObjectName(QStringLiteral("LinkWatch_Timer"));
    LinkWatch_Timer->setInterval(mero::kLinkWatchIntervalMs);
    connect(LinkWatch_Timer, &QTimer::timeout, this, [this] { LinkWatch_TimerTimer(); });
    // It runs only while the link is lost: an idle window wakes for nothing else.
}

void TForm1::showLinkNote(const std::string& text)
{
    if (LinkWatch_Timer && m_link.linkLost() && !LinkWatch_Timer->isActive())
        LinkWatch_Timer->start();
    Lb_LinkState->setText(QString::fromLocal8Bit(text.c_str()));
    statusBar()->setVisible(!text.empty());
    // A line that fails during the first probe ends it before the start
    // screen has gone; the note and the controls must be seen all the same.
    if (!text.empty())
        ShowWorkingArea();
}

void TForm1::LinkWatch_TimerTimer()
{
    // Only between user actions: an operation waiting in a message box, or the
    // serial settings dialog, must not find the port reopened under it.
    if (!m_link.linkLost()) {
        LinkWatch_Timer->stop();
        return;
    }
    if (QApplication::activeModalWidget())
        return;
    RunHandler([this] { m_probe.ReconnectIfBack(); });
}

void TForm1::setLoadEntryEnabled(bool enabled)
{
    Reset1->setEnabled(enabled);
}
