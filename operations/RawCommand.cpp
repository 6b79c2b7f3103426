#include "RawCommand.h"

namespace mero {

void SendRawCommand(ModemLink& link, CommandInput& input)
{
    // Begun before the input box, so that a stop while it is open holds the line back.
    const ModemLink::OperationScope operation(link);
    const std::optional<std::string> command = input.askCommand();
    if (!command)
        return;
    link.log().clear();
    // No trimming, no "AT" in front; the exchange adds the CR. A prompt is not
    // followed up with text or Ctrl-Z.
    link.SendCommand(*command, kRawCommandTimeoutMs);
}

} // namespace mero
