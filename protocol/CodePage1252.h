#pragma once

// Code page 1252, the code page of the program's version record, in which
// every text travels to and from the modem: one byte per character. Bytes 00
// to 7F and A0 to FF are the characters U+0000 to U+007F and U+00A0 to U+00FF;
// 80 to 9F carry the euro sign, typographic quotes and dashes and a few more
// letters. The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D)
// stand for U+0081, U+008D, U+008F, U+0090 and U+009D, so that every byte read
// from the modem or a file goes back out unchanged.

#include <optional>
#include <string>

namespace mero {

// The character that byte stands for.
char16_t Cp1252ToUnicode(unsigned char byte);

// The byte that stands for the character c, or nothing when the code page has
// no place for it.
std::optional<unsigned char> UnicodeToCp1252(char32_t c);

// The character c in UTF-8 (U+FFFD for a value that is no character).
std::string Utf8(char32_t c);

// Why c cannot go to the modem, naming it, in UTF-8: "The character "✓"
// (U+2713) cannot be sent to the modem: code page 1252 has no place for it."
std::string CodePageRefusal(char32_t c);

// Whether c, inside a text that goes to the modem, would end or break the
// dialogue with it: every C0 control but TAB (NUL; CR and LF, which end a
// command line; Ctrl-Z, which ends a message; ESC, which abandons it; ...) and
// DEL. A message body's line ends are split off before its lines get here.
bool IsDialogueControl(char32_t c);

// Why the control character c cannot go to the modem, naming it by its control
// picture as the log shows it: "The character "␚" (U+001A) cannot be sent to
// the modem: a control character would end or break the dialogue with it."
std::string ControlRefusal(char32_t c);

// Why c cannot go to the modem inside a text (outside the code page, or a
// dialogue control), or nothing when it can.
std::optional<std::string> TextRefusal(char32_t c);

// The character that shows byte in the log and the transcript: the control
// bytes 00 to 1F as their control pictures U+2400 to U+241F (CR as U+240D,
// ESC as U+241B, Ctrl-Z as U+241A), DEL as U+2421, every other byte as the
// character it stands for.
char16_t ShownCharacter(unsigned char byte);

} // namespace mero
