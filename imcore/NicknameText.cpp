/*
 * Filters display names one UTF-16 unit at a time. IsKeptNicknameChar is the single rule for what
 * stays: SanitizeNicknameText copies what it accepts, and IsCleanNicknameText uses it to predict
 * whether that copy would equal its input. A change to the trimming must therefore be made in both
 * functions.
 */
#include "imcore/NicknameText.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/CharClass.h"

namespace {

constexpr std::u16string_view kKeptMarks = u".*@!_-()+? ";

// The same answer as IsKeptNicknameChar for the ASCII characters, without
// asking the platform's character classes (the names of a long list are
// mostly ASCII and Cyrillic).
constexpr std::array<bool, 0x80> kKeptAscii = [] {
    std::array<bool, 0x80> kept{};
    for (char16_t c = 0; c < 0x80; ++c) {
        kept[c] = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                  (c >= u'0' && c <= u'9') || kKeptMarks.find(c) != std::u16string_view::npos;
    }
    return kept;
}();

bool IsKeptNicknameChar(char16_t c) {
    if (c < 0x80) {
        return kKeptAscii[c];
    }
    // U+0410 to U+044F runs from А to я; Ё, ё and № lie outside that range and are tested singly.
    if ((c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 || c == 0x2116) {
        return true;
    }
    return platform::IsAlphaChar(c) || platform::IsDigitChar(c);
}

}  // namespace

ZENTO_CString SanitizeNicknameText(const ZENTO_CString& text) {
    std::u16string kept;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetAt(i);
        if (IsKeptNicknameChar(c)) {
            kept.push_back(c);
        }
    }
    // Trimming comes after the filter because a dropped character can expose a blank: ", Bob" is
    // first " Bob", then "Bob".
    const size_t first = kept.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        return ZENTO_CString();
    }
    const size_t last = kept.find_last_not_of(u' ');
    return ZENTO_CString(kept.substr(first, last - first + 1));
}

bool IsCleanNicknameText(std::u16string_view text) {
    if (text.empty() || text.front() == u' ' || text.back() == u' ') {
        return false;
    }
    for (char16_t c : text) {
        if (!IsKeptNicknameChar(c)) {
            return false;
        }
    }
    return true;
}
