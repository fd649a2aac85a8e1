#pragma once
// Byte-order helpers shared by the OSCAR records: big-endian for OSCAR itself,
// little-endian for the ICQ bodies carried inside it. Readers take a position
// that the caller has already checked against what is left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ZENTO_CVector.h"

using OscarBytes = ZENTO_CVector<unsigned char>;

namespace oscar {

// Bytes left from offset to the end (0 when offset is at or past it).
inline std::size_t Remaining(const OscarBytes& bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes.size() - offset : 0;
}

// Grows out with zero bytes to at least size; never shrinks it.
inline void GrowTo(OscarBytes& out, std::size_t size) {
    if (out.size() < size) {
        out.resize(size, 0);
    }
}

inline std::uint16_t GetU16BE(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t GetU32BE(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint16_t GetU16LE(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t GetU32LE(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

inline void PutU16BE(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void PutU32BE(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void PutU16LE(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32LE(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The count bytes at p as a string.
inline std::string GetString(const unsigned char* p, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(p), count);
}

}  // namespace oscar
