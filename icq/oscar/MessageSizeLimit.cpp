#include "icq/oscar/MessageSizeLimit.h"

namespace oscar {

namespace {

constexpr std::int32_t kKindUtf16 = 2;
constexpr std::int32_t kKindUtf8 = 3;
// The continuation bytes a UTF-8 sequence can have.
constexpr std::size_t kMaxUtf8Continuations = 3;

bool IsUtf8Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool IsHighSurrogateAt(const std::string& text, std::size_t at) {
    auto high = static_cast<unsigned char>(text[at]);
    return high >= 0xD8 && high <= 0xDB;
}

// Where a UTF-8 text may end at or before the limit: before the lead byte
// of a sequence that the limit would split. A text that is no UTF-8 there
// (the session then reads it byte by byte) ends at the limit.
std::size_t Utf8End(const std::string& text) {
    std::size_t end = kMaxMessageSize;
    for (std::size_t back = 0; back <= kMaxUtf8Continuations; ++back) {
        if (!IsUtf8Continuation(text[end - back])) {
            return end - back;
        }
    }
    return end;
}

}  // namespace

bool CutToMessageSize(std::string& text, std::int32_t kind) {
    if (text.size() <= kMaxMessageSize) {
        return false;
    }
    std::size_t end = kMaxMessageSize;
    if (kind == kKindUtf16 && IsHighSurrogateAt(text, end - 2)) {
        end -= 2;
    } else if (kind == kKindUtf8) {
        end = Utf8End(text);
    }
    text.resize(end);
    return true;
}

}  // namespace oscar
