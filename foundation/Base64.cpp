/*
 * Converts between bytes and base64 text, three bytes (24 bits) to four 6-bit alphabet indexes.
 * The encoder checks its room once, then writes without further checks. The decoder makes two
 * passes: the first validates each whole group and finds the padding, the second writes, so a
 * refused text leaves the out buffer untouched. Base64Index must stay the exact inverse of
 * kAlphabet.
 */
#include "foundation/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

size_t Base64EncodedSize(size_t count) {
    // Adding 2 before the integer division rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8
    // characters, 3 bytes give 5 / 3 * 4 = 4.
    return (count + 2) / 3 * 4;
}

int Base64Index(int character) {
    if (character >= 'A' && character <= 'Z') {
        return character - 'A';
    }
    if (character >= 'a' && character <= 'z') {
        return character - 'a' + 26;
    }
    if (character >= '0' && character <= '9') {
        return character - '0' + 52;
    }
    if (character == '+') {
        return 62;
    }
    if (character == '/') {
        return 63;
    }
    return -1;
}

int Base64Encode(const unsigned char* bytes, int count, char* out, size_t outSize) {
    if (bytes == nullptr || out == nullptr || count < 1 ||
        Base64EncodedSize(static_cast<size_t>(count)) > outSize) {
        return 0;
    }
    int written = 0;
    int i = 0;
    for (; i + 3 <= count; i += 3) {
        // The masks drop the bits that the previous character already carried. 0x4D 0x61 0x6E
        // gives the indexes 19, 22, 5 and 46, which is "TWFu".
        unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out[written++] = kAlphabet[b0 >> 2];
        out[written++] = kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
        out[written++] = kAlphabet[((b1 << 2) & 0x3F) | (b2 >> 6)];
        out[written++] = kAlphabet[b2 & 0x3F];
    }
    // Zero, one or two bytes remain. Their missing low bits count as zero: a lone 0x4D gives the
    // indexes 19 and 16, so "TQ==".
    int left = count - i;
    if (left == 1) {
        unsigned b0 = bytes[i];
        out[written++] = kAlphabet[b0 >> 2];
        out[written++] = kAlphabet[(b0 << 4) & 0x3F];
        out[written++] = '=';
        out[written++] = '=';
    } else if (left == 2) {
        unsigned b0 = bytes[i], b1 = bytes[i + 1];
        out[written++] = kAlphabet[b0 >> 2];
        out[written++] = kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
        out[written++] = kAlphabet[(b1 << 2) & 0x3F];
        out[written++] = '=';
    }
    return written;
}

namespace {

// Number of '=' that close the group, or -1 when the group is not valid
// (a character outside the alphabet, or padding that is not trailing).
int GroupPadding(const char* group, bool last) {
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
        // Once a '=' is seen, only '=' may follow, so "TQ=x" fails here. "T===" gets through the
        // loop and is refused by the count below.
        if (group[k] == '=') {
            ++padding;
        } else if (padding > 0 || Base64Index(static_cast<unsigned char>(group[k])) < 0) {
            return -1;
        }
    }
    if (padding > 2 || (padding > 0 && !last)) {
        return -1;
    }
    return padding;
}

}  // namespace

int Base64Decode(const char* text, int length, unsigned char* out, size_t outSize) {
    if (text == nullptr || length < 4) {
        return 0;
    }
    int groups = length / 4;
    int padding = 0;
    for (int g = 0; g < groups; ++g) {
        int p = GroupPadding(text + 4 * g, g == groups - 1);
        if (p < 0) {
            return 0;
        }
        // Groups before the last are refused unless their padding is 0, so after the loop this
        // holds the last group's count.
        padding = p;
    }
    // "TWFuTQ==" has two groups and two '=': 2 * 3 - 2 = 4 bytes.
    size_t total = static_cast<size_t>(groups) * 3 - static_cast<size_t>(padding);
    if (out == nullptr || total > outSize) {
        return 0;
    }
    size_t written = 0;
    for (int g = 0; g < groups; ++g) {
        const char* group = text + 4 * g;
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            // A '=' adds six zero bits, which keeps the real bits in their places. "TQ==" gives
            // 0x4D0000, and the limit on written then stores just the 0x4D.
            int index = group[k] == '=' ? 0 : Base64Index(static_cast<unsigned char>(group[k]));
            value = (value << 6) | static_cast<unsigned>(index);
        }
        unsigned char three[3] = {static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value)};
        for (int k = 0; k < 3 && written < total; ++k) {
            out[written++] = three[k];
        }
    }
    return static_cast<int>(total);
}
