#pragma once

// The system's words for an error number, as the console's boxes and the
// command line show them beside a device or a file.

#include <string>
#include <string_view>

namespace mero {

// The C library's text for error, in its own (English) words whatever the
// user's locale: the texts around it are English, and a translation would mix
// two languages in one sentence.
std::string SystemReason(int error);

// The reason given for a path that names something other than a file (a
// named pipe, a device, a socket) where a file is read or replaced whole.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

} // namespace mero
