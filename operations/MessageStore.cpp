/*
 * Turns list, read and delete requests into AT+T command lines and passes each to Run, which
 * clears the log and sends it as one exchange on the link.
 */
#include "MessageStore.h"

#include <algorithm>

namespace mero {

namespace {

std::string WithNumber(std::string_view command, int messageId)
{
    std::string line(command);
    // Clamped before the conversion, so no minus sign reaches the modem: -3 after AT+T READ= gives
    // AT+T READ=0.
    line += std::to_string(std::max(0, messageId));
    return line;
}

void Run(ModemLink& link, const std::string& command)
{
    // Opened before the log is cleared and held until SendCommand returns, so both belong to one
    // operation.
    const ModemLink::OperationScope operation(link);
    link.log().clear();
    link.SendCommand(command, kStoreTimeoutMs);
}

} // namespace

std::string BuildListCommand(std::string_view mailType)
{
    if (mailType.empty())
        return "AT+T LIST";
    std::string line = "AT+T LIST=\"";
    line += mailType;
    line += '"';
    return line;
}

std::string BuildReadCommand(int messageId)
{
    return WithNumber("AT+T READ=", messageId);
}

std::string BuildDeleteCommand(int messageId)
{
    return WithNumber("AT+T DELETE=", messageId);
}

void ListMessages(ModemLink& link, std::string_view mailType)
{
    Run(link, BuildListCommand(mailType));
}

void ReadMessage(ModemLink& link, int messageId)
{
    Run(link, BuildReadCommand(messageId));
}

void DeleteMessage(ModemLink& link, int messageId)
{
    // The modem asks nothing and neither does the console: the number goes out as it stands.
    Run(link, BuildDeleteCommand(messageId));
}

} // namespace mero
