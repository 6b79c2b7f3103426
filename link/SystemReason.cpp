/*
 * Words an error number in the "C" locale, whatever the program's own; without that locale,
 * strerror's wording has to do.
 */
#include "SystemReason.h"

#include <clocale>
#include <cstring>

#include <locale.h>

namespace mero {

std::string SystemReason(int error)
{
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) {
        return std::strerror(error);
    }
    std::string text = ::strerror_l(error, c);
    ::freelocale(c);
    return text;
}

} // namespace mero
