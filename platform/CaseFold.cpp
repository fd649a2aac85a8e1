/*
 * Maps single UTF-16 units between lower and upper case by range arithmetic, and adds buffer
 * folding, case-blind comparison and the default locale id. Comparison runs both sides through
 * ToLowerChar, so a change to that mapping can change which texts count as equal. The locale id
 * comes from configuration and has no effect on the mapping.
 */
#include "platform/CaseFold.h"

#include <cstdlib>
#include <string>

#include "platform/Config.h"

namespace platform {

char16_t ToLowerChar(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 0x20;  // 0xD7 is the multiplication sign
    if (c >= 0x100 && c <= 0x137)
        return c | 1;  // Latin Extended-A, even = capital
    // The parity turns round here: odd is the capital, so 0x139 becomes 0x13A. 0x138 has no
    // partner and is left out of both ranges.
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177)
        return c | 1;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c + 1 : c;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;  // Ё, Ђ, Є, І, Ї, Ў ...
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c == 0x490)
        return 0x491;  // Ґ
    return c;
}

char16_t ToUpperChar(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c < 0xE0)
        return c;
    if (c <= 0xFE)
        return c == 0xF7 ? c : c - 0x20;  // 0xF7 is the division sign
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x137)
        return c & ~1;
    if (c >= 0x139 && c <= 0x148)
        return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177)
        return c & ~1;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? c : c - 1;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    if (c == 0x491)
        return 0x490;
    return c;
}

// count alone bounds the loop, so units after an inner zero are folded too. A null text does
// nothing.
void ToLowerBuffer(char16_t* text, int count) {
    for (int i = 0; text && i < count; ++i) text[i] = ToLowerChar(text[i]);
}

void ToUpperBuffer(char16_t* text, int count) {
    for (int i = 0; text && i < count; ++i) text[i] = ToUpperChar(text[i]);
}

int CompareNoCaseN(const char16_t* a, const char16_t* b, int count) {
    if (a == b)
        return 0;
    // Null sorts before any text; two nulls were already found equal above.
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    for (int i = 0; i < count; ++i) {
        char16_t x = ToLowerChar(a[i]);
        char16_t y = ToLowerChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        // Both units are equal here, so a zero means both texts ended; going on would read past
        // their terminators.
        if (x == 0)
            return 0;
    }
    return 0;
}

int CompareNoCase(const char16_t* a, const char16_t* b) {
    return CompareNoCaseN(a, b, 0x7FFFFFFF);
}

unsigned GetUserDefaultLCID() {
    std::string v = GetConfig("LOCALE", "1049");
    char* end = nullptr;
    unsigned long id = std::strtoul(v.c_str(), &end, 10);
    // "1058" is accepted, while "1058x", zero or a number above 0xFFFF falls back to 1049.
    return (end && *end == 0 && id > 0 && id <= 0xFFFF) ? static_cast<unsigned>(id) : 1049u;
}

unsigned GetSystemDefaultLangID() {
    return GetUserDefaultLCID() & 0xFFFFu;
}

}  // namespace platform
