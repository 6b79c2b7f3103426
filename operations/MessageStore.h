#pragma once

// The modem's own message store: list the stored messages (all, or of one
// type), read one and delete one by number. The modem's answers are left in the
// log for the user to read; nothing here looks at them.

#include "ModemLink.h"

#include <array>
#include <string>
#include <string_view>

namespace mero {

// Each store command waits this long for the modem's verdict.
constexpr int kStoreTimeoutMs = 10000;

// The message types the list command offers beside "Get Message &List".
inline constexpr std::array<std::string_view, 4> kMailTypes = {"ALL", "SMS", "Express", "EMail"};

// "AT+T LIST" while no type is chosen, else "AT+T LIST="{MailType}"" ("ALL"
// included).
std::string BuildListCommand(std::string_view mailType);
// "AT+T READ={MessageID}" and "AT+T DELETE={MessageID}": the number in plain
// decimal digits, no sign, no leading zeros, no quotes. The number field never
// holds less than 0; a negative number is sent as 0.
std::string BuildReadCommand(int messageId);
std::string BuildDeleteCommand(int messageId);

// Each clears the log and runs one exchange; the result is not examined.
void ListMessages(ModemLink& link, std::string_view mailType);
void ReadMessage(ModemLink& link, int messageId);
void DeleteMessage(ModemLink& link, int messageId);

} // namespace mero
