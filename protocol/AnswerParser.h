#pragma once

// Reads the modem's parameters back out of log lines. The grammar is lenient:
// a group answer is any line that holds the group word and "Key:value" pairs,
// a setting answer is a line holding "+T Name:" and the value in double quotes.
// Parameter-set files hold lines of the same forms.

#include "LineSpan.h"
#include "ParameterSet.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mero {

// Lines held as strings of their own: a file's, a test's.
using LogLines = std::vector<std::string>;

// Value of key in the group's lines: the last examined line in which the key is
// taken decides; empty when no line has it.
std::string GetGroupValue(LineSpan lines, std::string_view group, std::string_view key);

// Quoted value after "+T {name}:" in the first line that has two double quotes
// after it; empty when no line has it.
std::string GetSettingValue(LineSpan lines, std::string_view name);

// Splits a TransMode Format value ("8N1", "7E2", "8N1,5") into its three parts.
void ParseTransModeParameters(std::string_view format, TransModeGroup& group);

// Assigns all 41 fields of the model from the lines.
void ParseModemParameters(LineSpan lines, ParameterSet& model);

// The line as the log view shows it: every non-empty value of a "PPPPassword:"
// or "Password:" key (found as the group lookup finds keys; the value runs to the
// next ";", else to the next double quote, else to the end of the line) becomes
// "********". Everything else is kept byte for byte.
std::string MaskSecrets(std::string_view line);

// What MaskSecrets shows in place of a secret value.
inline constexpr std::string_view kSecretMask = "********";

// A secret value of a log line: the bytes [start, end) that MaskSecrets shows
// as kSecretMask; start is npos when there is none.
struct SecretSpan
{
    std::size_t start;
    std::size_t end;
};

// The non-empty secret values that MaskSecrets masks, one after another from
// from (0, or the end of a value found before): a view that shows only part
// of a line walks them, as MaskSecrets does. Each search is kept until the
// walk has passed what it found, so a long line full of values is read once.
class SecretWalk
{
public:
    explicit SecretWalk(std::string_view line, std::size_t from = 0);
    // The next value; start is npos when there is none.
    SecretSpan next();

private:
    std::string_view m_line;
    std::size_t m_from;
    std::size_t m_ppp;           // where the value of the next "PPPPassword:" starts
    std::size_t m_plain;         // where the value of the next "Password:" starts
    std::size_t m_semicolon = 0; // the next ";" once looked up
    std::size_t m_quote = 0;     // the next double quote once looked up
};

} // namespace mero
