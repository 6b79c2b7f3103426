// What the window does about the link's waits: input that arrived while one
// lasted is dropped when the window takes input again, and a menu that
// started an action is painted over before the action waits.

#include "Console.h"

#include <QMenu>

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
