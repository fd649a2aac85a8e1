#pragma once
// The pieces of a 7z header that both the layout check and the reader read:
// the property ids and a reader of its fields that checks every read against
// what is left.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sevenzip {

// Property ids of the header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

// Further ids of the files' properties.
enum : uint8_t {
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kDummy = 0x19,
};

// Reads header fields; every read is checked against what is left, and a
// failed read leaves the reader failed for good.
class HeaderReader {
public:
    HeaderReader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}

    bool Ok() const { return m_ok; }
    size_t Left() const { return m_left; }

    uint8_t Byte() {
        if (!Need(1))
            return 0xFF;
        --m_left;
        return *m_p++;
    }

    // The next count bytes; none when fewer are left.
    std::vector<uint8_t> Bytes(uint64_t count) {
        if (!Need(count))
            return {};
        std::vector<uint8_t> out(m_p, m_p + count);
        m_p += count;
        m_left -= static_cast<size_t>(count);
        return out;
    }

    bool Skip(uint64_t count) {
        if (!Need(count))
            return false;
        m_p += count;
        m_left -= static_cast<size_t>(count);
        return true;
    }

    // The 7z variable-length number: the high bits of the first byte say how
    // many bytes follow.
    uint64_t Number() {
        const uint8_t first = Byte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if ((first & mask) == 0) {
                return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
            }
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        }
        return value;
    }

    // A count of items each of which takes at least one more header byte.
    uint64_t Count() {
        const uint64_t n = Number();
        if (n > m_left)
            m_ok = false;
        return n;
    }

    bool Fail() { return m_ok = false; }

private:
    bool Need(uint64_t count) {
        if (!m_ok || count > m_left)
            return m_ok = false;
        return true;
    }

    const uint8_t* m_p;
    size_t m_left;
    bool m_ok = true;
};

}  // namespace sevenzip
