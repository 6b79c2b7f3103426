#pragma once

// The system's words for an error number, as the console's boxes and the
// command line show them beside a device or a file.

#include <string>

namespace mero {

// The C library's text for error, in its own (English) words whatever the
// user's locale: the texts around it are English, and a translation would mix
// two languages in one sentence.
std::string SystemReason(int error);

} // namespace mero
