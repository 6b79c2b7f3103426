#pragma once

// Comparison of texts that ignores the letter case of ASCII letters only: the
// modem's item names and the version record's table and key names are ASCII,
// and bytes above 127 compare as they stand, whatever the locale.

#include <algorithm>
#include <string_view>

namespace mero {

constexpr char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace mero
