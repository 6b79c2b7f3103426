#pragma once

// Shared by the window benchmarks: the window with its working area shown and
// its port open on a device, the start-up probe stopped, its first paint done.

#include "BenchEventLoop.h"
#include "Console.h"
#include "PosixSerialPort.h"

#include <QStandardPaths>

#include <string>

namespace bench {

// Before the application starts: Qt's offscreen platform unless told
// otherwise, the test folders for settings, and no lock files for the
// benchmark's own terminals.
inline void PrepareWindowBench()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    mero::PosixSerialPort::setLockDirectory({});
}

inline void OpenWindowOn(TForm1& form, const std::string& device)
{
    form.Timer2->stop();
    form.link().settings().devices[0] = device;
    form.show();
    form.ShowWorkingArea();
    form.link().OpenPort();
    Pump(100); // the first paint is no part of what is measured
}

} // namespace bench
