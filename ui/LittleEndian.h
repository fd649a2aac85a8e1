#pragma once
// Little-endian values of 1 to 4 bytes in pixel rows and file headers.
#include <cstdint>

inline uint32_t LoadLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}

inline void StoreLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
