/*
 * Maps single bytes to Unicode characters and back through one 32-entry table for bytes 80 to 9F,
 * every other byte keeping its own value, and words the reasons why a character cannot be sent.
 * TextRefusal runs the control test and the code page test and picks the matching message, and
 * both messages are put together as UTF-8 by one helper. The constant table is the only data
 * shared between calls, so the functions can be called in any order.
 */
#include "CodePage1252.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace mero {

namespace {

// Bytes 80 to 9F. An undefined byte stands for the C1 character of its own value.
constexpr std::array<char16_t, 32> kHighControls = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

char16_t ShownCharacter(unsigned char byte)
{
    if (byte < 0x20) {
        return static_cast<char16_t>(0x2400 + byte);
    }
    if (byte == 0x7f) {
        return 0x2421;
    }
    return Cp1252ToUnicode(byte);
}

std::optional<unsigned char> UnicodeToCp1252(char32_t c)
{
    // U+0080 to U+009F must go on to the table search: U+0081 is found there and becomes 81, while
    // U+0080 is not and gives nothing.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<unsigned char>(c);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

std::string Utf8(char32_t c)
{
    // Surrogates and values above 10FFFF have no UTF-8 form, so they are replaced before the
    // length is chosen.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    std::string bytes;
    if (c < 0x80) {
        bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
        bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC comes out as E2 82 AC.
        bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
        bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
        bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return bytes;
}

namespace {

// "The character "{shown}" (U+{code}) cannot be sent to the modem: {why}."
std::string Refusal(char32_t c, char32_t shown, const char* why)
{
    char code[16];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
    return "The character \"" + Utf8(shown) + "\" (U+" + code + ") cannot be sent to the modem: " + why + ".";
}

} // namespace

std::string CodePageRefusal(char32_t c)
{
    return Refusal(c, c, "code page 1252 has no place for it");
}

bool IsDialogueControl(char32_t c)
{
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

std::string ControlRefusal(char32_t c)
{
    // The cast keeps the value only for a control character, so callers test IsDialogueControl
    // first.
    return Refusal(c, ShownCharacter(static_cast<unsigned char>(c)),
                   "a control character would end or break the dialogue with it");
}

std::optional<std::string> TextRefusal(char32_t c)
{
    // This test has to come first: the code page has a byte for every control character, so the
    // second test alone would let them pass.
    if (IsDialogueControl(c)) {
        return ControlRefusal(c);
    }
    if (!UnicodeToCp1252(c)) {
        return CodePageRefusal(c);
    }
    return std::nullopt;
}

} // namespace mero
