#include "imcore/storage/TextDigest.h"

#include <sodium.h>

namespace {

constexpr size_t kDigestBytes = 32;

}  // namespace

std::vector<uint8_t> TextDigest(std::u16string_view text) {
    // The same bytes on every machine: the file may move between them.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    std::vector<uint8_t> digest(kDigestBytes);
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    return digest;
}
