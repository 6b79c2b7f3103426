// The state of the link when its line fails while open (an adapter pulled
// out, the modem's side hung up): a note beside the log's label names the port
// and how to reconnect, and a timer reopens the port as soon as the device is
// back, if it is the same device, and sends the modem the probe's opening
// again (a modem that was power-cycled has left its extended command set).
// Nothing more: loading the modem's parameters again would overwrite what the
// user may have edited, so that stays the user's choice, as does opening a
// device that is not the one that went away.

#include "Console.h"

#include "LinkConstants.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

// The box layout that holds widget, searched from layout down.
QBoxLayout* LayoutHolding(QLayout* layout, QWidget* widget, int& index)
{
    if (!layout)
        return nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && (index = box->indexOf(widget)) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget, index))
            return found;
    }
    return nullptr;
}

} // namespace

void TForm1::buildLinkState()
{
    Lb_LinkState = new QLabel(Panel3);
    Lb_LinkState->setObjectName(QStringLiteral("Lb_LinkState"));
    Lb_LinkState->setWordWrap(true);
    Lb_LinkState->setTextFormat(Qt::PlainText);
    Lb_LinkState->hide();
    // In the log's header row, after "Log:", taking the row's free width.
    int index = -1;
    if (QBoxLayout* row = LayoutHolding(Panel3->layout(), Label1, index)) {
        for (int i = 0; i < row->count(); ++i)
            row->setStretch(i, 0);
        row->insertWidget(index + 1, Lb_LinkState, 1);
    }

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
    Lb_LinkState->setVisible(!text.empty());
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
