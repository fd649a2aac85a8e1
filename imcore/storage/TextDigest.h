#pragma once
// A short fixed-size digest of a text, kept where the text itself would
// only be compared: the key of an offline text holds it in place of a copy
// of the whole text.
#include <cstdint>
#include <string_view>
#include <vector>

// 32 bytes of BLAKE2b over the text's UTF-16LE bytes.
std::vector<uint8_t> TextDigest(std::u16string_view text);
