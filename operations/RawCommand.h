#pragma once

// A command line typed by hand, sent exactly as typed: any plain AT command,
// any extended command, anything the modem understands. The answer is read in
// the log.

#include "ModemLink.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mero {

constexpr int kRawCommandTimeoutMs = 10000;
// The input box takes at most this many characters.
constexpr std::size_t kRawCommandMaxLength = 255;

// What the raw command needs of the window: the input box.
class CommandInput
{
public:
    virtual ~CommandInput() = default;
    // Asks for one command line, starting from an empty field; nothing when the
    // user cancels.
    virtual std::optional<std::string> askCommand() = 0;
};

// Cancel sends nothing and leaves the log as it is. "OK" clears the log and
// sends the text (an empty one too: the terminator alone); whatever the modem
// answers, a prompt or nothing included, ends the operation without a message.
void SendRawCommand(ModemLink& link, CommandInput& input);

} // namespace mero
