#pragma once

// Text between the terminal and the modem: the modem reads and writes code
// page 1252, one byte a character; the terminal, the files and the command
// line speak the locale's encoding (UTF-8 nearly everywhere).

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace mero::cli {

// Modem bytes as UTF-8, every byte one character.
std::string FromModem(std::string_view bytes);

// The text in code page 1252, or nothing, with refusal naming the first
// character that the code page cannot hold (the console's words).
std::optional<std::string> ToModem(const QString& text, std::string& refusal);

} // namespace mero::cli
