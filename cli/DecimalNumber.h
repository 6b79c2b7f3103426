#pragma once

// A decimal number as merocli and merod take one from their command lines and
// files: digits only, no sign, within bounds.

#include <QString>

#include <optional>
#include <string>

namespace mero::cli {

// The number text holds when it is in [low, high]; none otherwise.
std::optional<int> DecimalNumber(const QString& text, int low, int high);

// The refusal of text as what: 'what "text" is not a number from low to high'.
std::string NotANumberFrom(const std::string& what, const QString& text, int low, int high);

} // namespace mero::cli
