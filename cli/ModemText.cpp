/*
 * Converts text between the modem's code page 1252 and Unicode one character at a time, stopping
 * at the first character that does not fit.
 */
#include "ModemText.h"

#include "CodePage1252.h"

#include <QList>

namespace mero::cli {

std::string FromModem(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text += Utf8(Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> ToModem(const QString& text, std::string& refusal)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // UCS-4 joins surrogate pairs, so a character beyond U+FFFF is looked up and refused as one.
    for (const char32_t c : text.toUcs4()) {
        const std::optional<unsigned char> byte = UnicodeToCp1252(c);
        if (!byte) {
            refusal = CodePageRefusal(c);
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

} // namespace mero::cli
