#pragma once
// UTF-16 text as UTF-8, for archive entry names and messages on stderr.
#include <string>
#include <string_view>

#include "platform/CodePage.h"

inline std::string ToUtf8(std::u16string_view text) {
    const int units = static_cast<int>(text.size());
    const int bytes =
        platform::WideCharToMultiByte(platform::CP_UTF8, text.data(), units, nullptr, 0);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        platform::WideCharToMultiByte(platform::CP_UTF8, text.data(), units, out.data(), bytes);
    }
    return out;
}
