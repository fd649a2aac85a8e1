/*
 * Computes an MD5 digest in one pass over a buffer held wholly in memory, and builds the login
 * hash on top of it. Full 64-byte blocks are mixed straight from the input, then a padded copy of
 * the remainder goes through the same step, and the four state words become the digest. No state
 * outlives a call, so calls are independent of each other.
 */
#include "tests/peers/OscarMd5.h"

#include <algorithm>
#include <cstring>

namespace peers::oscar {
namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32), the table of RFC 1321.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must stay within 1 to 31, because a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotate(uint32_t v, uint32_t n) {
    return (v << n) | (v >> (32 - n));
}

// Reads exactly 64 bytes at p as little-endian words, whatever the host's byte order, and folds
// them into state.
void Block(uint32_t state[4], const uint8_t* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = p[i * 4] | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + kSine[i] + m[g], kShift[i]);
        a = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

Digest Md5(const uint8_t* data, size_t size) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t whole = size / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) Block(state, data + i);
    // The tail, the 0x80 marker, zeros and the bit count fill one or two blocks.
    uint8_t tail[128] = {};
    size_t rest = size - whole;
    // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
    if (rest)
        std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte count need 9 bytes: with rest 55 they end exactly at byte 63, with
    // rest 56 the count moves to bytes 120 to 127.
    size_t blocks = rest < 56 ? 1 : 2;
    uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 8 + i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i) Block(state, tail + i * 64);
    Digest out;
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(state[i / 4] >> (8 * (i % 4)));
    return out;
}

Digest Md5(const Bytes& bytes) {
    return Md5(bytes.data(), bytes.size());
}

Digest LoginHash(const Bytes& key, std::string_view password, std::string_view salt) {
    Bytes all = key;
    // The min keeps the end iterator inside a password shorter than 8 bytes.
    all.insert(all.end(), password.begin(),
               password.begin() + std::min<size_t>(password.size(), 8));
    all.insert(all.end(), salt.begin(), salt.end());
    return Md5(all);
}

}  // namespace peers::oscar
