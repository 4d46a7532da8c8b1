/*
 * Lower-cases one code point, by arithmetic for ASCII and otherwise through a C.UTF-8 locale
 * created once; without that locale it returns the input unchanged.
 */
#include "platform/char_case.hpp"

#include <locale.h>
#include <wctype.h>

namespace moriv::platform {

std::uint32_t lower_code_point(std::uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 ? static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

}  // namespace moriv::platform
