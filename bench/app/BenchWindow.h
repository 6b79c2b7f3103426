#pragma once

// Shared by the window benchmarks: the window with its working area shown and
// its port open on a device, the start-up probe stopped, its first paint done.

#include "BenchEventLoop.h"
#include "Console.h"

#include <string>

namespace bench {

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
