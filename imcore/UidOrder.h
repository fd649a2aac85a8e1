#pragma once
// The order of the contact maps' keys: exactly std::less on the uids (unit
// by unit, then by length), compared four units at a time. A list of
// thousands of addresses that share their first characters is looked up
// once per contact on every merge.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

struct UidOrder {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return Compare(a.data(), a.size(), b.data(), b.size()) < 0;
    }

    static int Compare(const char16_t* a, size_t aSize, const char16_t* b, size_t bSize) {
        const size_t common = std::min(aSize, bSize);
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 4 <= common; i += 4) {
                uint64_t x = 0, y = 0;
                std::memcpy(&x, a + i, sizeof x);
                std::memcpy(&y, b + i, sizeof y);
                if (x != y) {
                    // The lowest differing bit lies in the first differing unit.
                    i += static_cast<size_t>(std::countr_zero(x ^ y)) / 16;
                    return a[i] < b[i] ? -1 : 1;
                }
            }
        }
        for (; i < common; ++i) {
            if (a[i] != b[i]) {
                return a[i] < b[i] ? -1 : 1;
            }
        }
        return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
    }
};
