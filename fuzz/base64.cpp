// Base64 decoding of arbitrary text, and the encode-decode round trip.
#include "foundation/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Decodes the input as text into size / 4 * 3 + 1 bytes, 7 for 10 characters, and aborts on a
// negative or larger count, then encodes the same input as raw bytes and aborts unless decoding
// restores its exact length and content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    int length = static_cast<int>(size);
    std::vector<unsigned char> out(size / 4 * 3 + 1);
    int n = Base64Decode(text, length, out.data(), out.size());
    if (n < 0 || static_cast<size_t>(n) > out.size()) {
        std::abort();
    }
    std::vector<char> encoded(Base64EncodedSize(size) + 1);
    int chars = Base64Encode(data, length, encoded.data(), encoded.size());
    std::vector<unsigned char> back(size + 3);
    int m = Base64Decode(encoded.data(), chars, back.data(), back.size());
    if (static_cast<size_t>(m) != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) {
        std::abort();
    }
    return 0;
}
