#include "platform/CharClass.h"

#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

// The C library's Unicode classes, independent of the caller's locale. A
// system without C.UTF-8 falls back to the process locale.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

bool IsAlphaChar(char16_t c) {
    if (IsSurrogate(c))
        return false;
    const locale_t locale = UnicodeLocale();
    return locale != static_cast<locale_t>(0) ? iswalpha_l(c, locale) != 0 : iswalpha(c) != 0;
}

bool IsDigitChar(char16_t c) {
    if (IsSurrogate(c))
        return false;
    const locale_t locale = UnicodeLocale();
    return locale != static_cast<locale_t>(0) ? iswdigit_l(c, locale) != 0 : iswdigit(c) != 0;
}

}  // namespace platform
