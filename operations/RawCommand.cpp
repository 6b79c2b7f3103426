#include "RawCommand.h"

namespace mero {

void SendRawCommand(ModemLink& link, CommandInput& input)
{
    const std::optional<std::string> command = input.askCommand();
    if (!command)
        return;
    link.log().clear();
    // No trimming, no "AT" in front; the exchange adds the CR. A prompt is not
    // followed up with text or Ctrl-Z.
    link.SendCommand(*command, kRawCommandTimeoutMs);
}

} // namespace mero
