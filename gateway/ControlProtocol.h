#pragma once

// The control socket's lines: one JSON object a line each way (JSON Lines).
//
//   {"command":"status"}
//   {"command":"pause","device":"/dev/ttyUSB0"}   {"command":"resume","device":...}
//   {"command":"hold","device":"/dev/ttyUSB0","ttl":60}
//   {"command":"release","device":"/dev/ttyUSB0"}
//
// Every request is answered by one line {"ok":true,...} or {"ok":false,
// "error":"..."}; a hold is answered once the worker has let go of the port,
// {"ok":true,"event":"released","device":...}, and its end is told by
// {"event":"hold-ended","device":...,"reason":"ttl"|"release"}.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

namespace mero::gateway {

// A line of at most this many bytes; a longer one is refused and the
// connection closed.
inline constexpr qsizetype kControlLineLimit = 4096;
// A hold lasts at most this long, whatever it asks for.
inline constexpr int kMaxHoldSeconds = 24 * 3600;
// A hold that names no time lasts this long, unless its socket closes first.
inline constexpr int kDefaultHoldSeconds = 3600;

struct ControlRequest
{
    enum Command
    {
        Status,
        Pause,
        Resume,
        Hold,
        Release,
    };
    Command command = Status;
    QString device;
    int ttlSeconds = kDefaultHoldSeconds;
};

// One line without its line end; error names what is wrong when it is no request.
std::optional<ControlRequest> ParseControlLine(const QByteArray& line, std::string& error);

QByteArray ControlLine(const QJsonObject& object);
QByteArray ControlError(const std::string& error);

} // namespace mero::gateway
