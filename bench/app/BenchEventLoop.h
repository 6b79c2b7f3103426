#pragma once

#include <QEventLoop>
#include <QTimer>

namespace bench {

// Lets the event loop run for ms milliseconds, so timers fire and the window paints.
inline void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace bench
