/*
 * Computes the three tables at compile time and reads them through one shared range check.
 */
#include "ui/MathTables.h"

namespace {

constexpr std::array<int32_t, kMathTableSize> MakePower2() {
    std::array<int32_t, kMathTableSize> t{};
    for (int i = 0; i < kMathTableSize; ++i) {
        t[i] = i * i;
    }
    return t;
}

constexpr std::array<int32_t, kMathTableSize> MakeSqr2() {
    std::array<int32_t, kMathTableSize> t{};
    int root = 0;
    for (int i = 0; i < kMathTableSize; ++i) {
        // The root carries over from entry to entry, so it only moves up: at i = 9 it steps from 2
        // to 3.
        while ((root + 1) * (root + 1) <= i) {
            ++root;
        }
        t[i] = root;
    }
    return t;
}

constexpr std::array<int32_t, kMathTableSize> MakeLog2() {
    std::array<int32_t, kMathTableSize> t{};
    t[0] = -32;
    for (int i = 1; i < kMathTableSize; ++i) {
        int log = 0;
        // For i = 8, the values 2, 4 and 8 pass and 16 stops the loop, giving 3.
        while ((2 << log) <= i) {
            ++log;
        }
        t[i] = log;
    }
    return t;
}

int32_t Lookup(const std::array<int32_t, kMathTableSize>& table, int n) {
    // Entry 4096 exists in the tables but can be read only by indexing them directly.
    if (n < 0 || n >= 4096) {
        return 0;
    }
    return table[n];
}

}  // namespace

// The header's extern declarations give these constants external linkage, which constexpr alone
// would not.
constexpr std::array<int32_t, kMathTableSize> Power2tbl = MakePower2();
constexpr std::array<int32_t, kMathTableSize> Sqr2tbl = MakeSqr2();
constexpr std::array<int32_t, kMathTableSize> Log2tbl = MakeLog2();

int32_t PowerOf2(int n) {
    return Lookup(Power2tbl, n);
}
int32_t SqrtOf(int n) {
    return Lookup(Sqr2tbl, n);
}
int32_t Log2Of(int n) {
    return Lookup(Log2tbl, n);
}
