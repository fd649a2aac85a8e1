#include "imcore/NicknameText.h"

#include <string>
#include <string_view>

#include "platform/CharClass.h"

namespace {

bool IsKeptNicknameChar(char16_t c) {
    if ((c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 || c == 0x2116) {
        return true;
    }
    if (platform::IsAlphaChar(c) || platform::IsDigitChar(c)) {
        return true;
    }
    return std::u16string_view(u".*@!_-()+? ").find(c) != std::u16string_view::npos;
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
