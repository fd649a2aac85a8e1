#pragma once
// Byte-shuffle controls of the 128- and 256-bit UTF-8 loops, made at compile
// time. A shuffle puts each output byte from the input byte its control
// names (0x80: a zero); eight characters take one control, chosen by an
// 8-bit mask of which of them are ASCII.
#include <array>
#include <cstdint>

namespace platform::vec {

struct alignas(16) ShuffleControl {
    uint8_t at[16];
};

// A table of 256 controls with the output length of each.
struct ShuffleTable {
    ShuffleControl control[256];
    uint8_t length[256];
};

// Eight UTF-16 units, each as (second byte << 8) | first byte of its UTF-8
// form (an ASCII unit's second byte zero): the bytes of the UTF-8 text, an
// ASCII unit's zero left out. Bit k of the mask: unit k is ASCII.
inline constexpr ShuffleTable kPackUtf8 = [] {
    ShuffleTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int k = 0; k < 8; ++k) {
            table.control[mask].at[out++] = static_cast<uint8_t>(2 * k);
            if ((mask >> k & 1) == 0) {
                table.control[mask].at[out++] = static_cast<uint8_t>(2 * k + 1);
            }
        }
        table.length[mask] = static_cast<uint8_t>(out);
        for (; out < 16; ++out) {
            table.control[mask].at[out] = 0x80;
        }
    }
    return table;
}();

// Eight bytes of UTF-8 in which each two-byte character's bytes have become
// the low and the high byte of its unit: the UTF-16 text, a zero put after
// each ASCII byte. Bit k of the mask: byte k is ASCII. The bytes are taken
// from `from` on (0: the low eight of a register, 8: the high eight).
constexpr ShuffleTable SpreadUtf8(int from) {
    ShuffleTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int k = 0; k < 8; ++k) {
            table.control[mask].at[out++] = static_cast<uint8_t>(from + k);
            if ((mask >> k & 1) != 0) {
                table.control[mask].at[out++] = 0x80;
            }
        }
        table.length[mask] = static_cast<uint8_t>(out);
        for (; out < 16; ++out) {
            table.control[mask].at[out] = 0x80;
        }
    }
    return table;
}

inline constexpr ShuffleTable kSpreadUtf8 = SpreadUtf8(0);
inline constexpr ShuffleTable kSpreadUtf8High = SpreadUtf8(8);

// Controls that move bytes k.. to the front (k from 0 to 8): the last eight
// of a shuffled block of 8 + k bytes, for a store that ends exactly where
// the block does.
inline constexpr std::array<ShuffleControl, 9> kTailBytes = [] {
    std::array<ShuffleControl, 9> table{};
    for (int k = 0; k < 9; ++k) {
        for (int j = 0; j < 16; ++j) {
            table[k].at[j] = static_cast<uint8_t>(j + k < 16 ? j + k : 0x80);
        }
    }
    return table;
}();

}  // namespace platform::vec
