// What the window does about the link's waits: input that arrived while one
// lasted is dropped when the window takes input again, and a menu that
// started an action is painted over before the action waits.

#include "Console.h"

#include <QApplication>
#include <QMenu>

#include <chrono>
#include <thread>

void TForm1::watchMenus()
{
    m_inputGate.setWindow(this);
    // A modal box about to take input blocks the window: that is the moment
    // to drop what came during a wait, before the box's own loop reads it.
    installEventFilter(this);
    File1->installEventFilter(this);
    Options1->installEventFilter(this);
}

void TForm1::takeInputAgain()
{
    // The outermost handler has returned: whatever it showed of its waits goes.
    if (m_handlerDepth == 0 && (m_progressWanted || m_busyWanted)) {
        hideProgress();
        setBusy(false);
    }
    if (!m_waitedSinceInput)
        return;
    m_waitedSinceInput = false;
    m_inputGate.dropQueuedInput();
}

void TForm1::paintOverClosedMenu()
{
    // A menu hides itself before its entry's handler runs, but the window
    // repaints the place where it stood only when the event loop runs next,
    // which a wait holds up: paint the whole window now, so the pages show
    // while the action waits.
    if (!m_menuClosed)
        return;
    m_menuClosed = false;
    if (isVisible())
        repaint();
}

// --- the busy cursor and the progress box ---

void TForm1::applyCursor()
{
    // The busy cursor while the operation waits long, but not over the
    // progress box, whose "Abbrechen" takes a click.
    const bool wanted = m_busyWanted && !(m_progressBox && m_progressBox->isVisible());
    if (wanted == m_cursorSet)
        return;
    m_cursorSet = wanted;
    if (wanted)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm1::setBusy(bool busy)
{
    m_busyWanted = busy;
    applyCursor();
}

void TForm1::showProgress(const mero::Activity& activity)
{
    if (!m_progressBox) {
        m_progressBox = new TStoreProgressBox(this);
        m_progressBox->onCancel = [this] {
            m_progressCancelled = true;
            applyCursor();
            m_link.RequestStop();
        };
    }
    // The command of an exchange as the log shows it: passwords masked.
    const QString title = activity.title.empty() ? ApplicationTitle() : ToQt(activity.title);
    m_progressBox->setActivity(title, DisplayLogLine(activity.what), activity.step, activity.steps);
    m_progressWanted = true;
    // The log follows the operation as often as the box does.
    Response_Memo->setSyncDelay(m_link.waitLimits().stepInterval);
    if (!m_progressCancelled && !m_progressBox->isVisible())
        m_progressBox->show(); // modal: the window is blocked, input queued so far goes
    applyCursor();
}

void TForm1::serviceProgress()
{
    if (!m_progressWanted || m_progressCancelled)
        return;
    if (!m_progressBox->isVisible()) {
        m_progressBox->show(); // back after a box that it made way for
        applyCursor();
    }
    // The box's turn: its input and paint, and the timers as in any modal
    // box (the reader's pass stays with the wait). Input for anything else
    // is dropped; signals wait for the event loop.
    m_inputGate.admitOnly(m_progressBox);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    m_inputGate.admitOnly(nullptr);
}

void TForm1::hideProgress()
{
    m_progressWanted = false;
    Response_Memo->setSyncDelay(0);
    m_progressCancelled = false;
    if (m_progressBox && m_progressBox->isVisible())
        m_progressBox->hide();
    applyCursor();
}

void TForm1::progressMakesWay()
{
    if (m_progressBox && m_progressBox->isVisible()) {
        m_progressBox->hide();
        applyCursor();
    }
}

bool TForm1::waitInProgressBox(const mero::Activity& activity, const std::function<bool()>& poll)
{
    showProgress(activity);
    while (!poll()) {
        if (m_progressCancelled)
            return false;
        serviceProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_link.waitLimits().serviceInterval));
    }
    return !m_progressCancelled;
}
