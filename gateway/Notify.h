#pragma once

// What merod tells its supervisor (systemd's notification socket, when
// NOTIFY_SOCKET names one; nothing otherwise).

#include <chrono>
#include <optional>
#include <string>

namespace mero::gateway {

// Sends one notification ("READY=1", "STOPPING=1", "WATCHDOG=1", "STATUS=...").
void Notify(const std::string& state);

// The watchdog interval the supervisor expects, when it watches this process.
std::optional<std::chrono::microseconds> WatchdogInterval();

} // namespace mero::gateway
