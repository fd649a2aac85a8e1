#pragma once
// Vector loops for the text converters, one set for each width of x86
// vector unit, chosen at run time by what the processor has. Each loop
// converts the stretch at the start of its input that it handles and returns
// how far it got, leaving the rest to the portable code; every set gives the
// portable code's results byte for byte.
#include <cstdint>

namespace platform::vec {

// The sets, narrowest first. kPlain is the portable code alone (the only
// one off x86); kSsse3 needs SSSE3's byte shuffle, kAvx2 AVX2 with BMI1 and
// POPCNT, kAvx512 the AVX-512 byte and word instructions with VBMI2 and BMI2.
enum class Path { kPlain, kSsse3, kAvx2, kAvx512 };

// Short lower-case name of a path ("plain", "ssse3", "avx2", "avx512").
const char* PathName(Path path);

// Whether this processor (and its system) can run the path.
bool HasPath(Path path);

// The widest path this processor has.
Path BestPath();

// The path the converters take: the widest one the processor has, no wider
// than the limit.
Path ActivePath();

// Holds the converters at most at `most` (kAvx512 lifts the limit): for
// tests that hold every path to the portable code and for benches that
// measure each.
void LimitPath(Path most);

// Turns the 512-bit loops off (the next narrower set runs) or back on where
// the processor has them.
void UseVector512(bool on);

// The loops of one set. A pointer from Active() stays valid for the whole
// run.
struct Loops {
    // Code page 1251 into UTF-16, all n bytes; high is the table of 0x80-0xFF.
    void (*cp1251ToWide)(const unsigned char* s, int n, char16_t* d, const char16_t* high);

    // UTF-16 into code page 1251 up to the first surrogate; reverse maps
    // every unit to its byte (0 for none). Returns the units (and bytes) done.
    int (*wideToCp1251)(const char16_t* s, int n, char* d, const unsigned char* reverse);

    // UTF-16 into UTF-8 while the units are below U+0800 and each block's
    // bytes fit in the room left (nothing is written past it; bytes past the
    // result are overwritten by the units still to come). Returns the units
    // done and moves d past the bytes written; zeros is set when a unit done
    // is zero, and left as it is otherwise.
    int (*wideToUtf8)(const char16_t* s, int n, char*& d, int room, bool& zeros);

    // UTF-8 into UTF-16 while it is valid one- and two-byte sequences; dst
    // has room for one unit per byte done. Units before scratchEnd may be
    // written past the result (the caller overwrites them); when it is null,
    // none that the bytes still to come do not overwrite. When bounded, dst
    // has room only up to scratchEnd, and the blocks whose units do not fit
    // are left undone. Returns the bytes done and moves d past the units
    // written.
    int (*utf8ToWide)(const unsigned char* s, int n, char16_t*& d, const char16_t* scratchEnd,
                      bool bounded);

    // Index of the first zero among the n units at s, or n when there is
    // none.
    int (*firstZero)(const char16_t* s, int n);

    // UTF-8 bytes of the first n units counting every unit alone (one, two or
    // three by value); surrogates is set when there are any, whose pairs then
    // take less, and zeros when there are zero units.
    int64_t (*utf8Bytes)(const char16_t* s, int n, bool& surrogates, bool& zeros);

    // UTF-16 units of n bytes of valid UTF-8: every byte but continuations,
    // and one more for a four-byte lead.
    int64_t (*utf16Units)(const unsigned char* s, int n);
};

// The loops of the active path; null on the plain path.
const Loops* Active();

// The loops of each set, null where the build has none (off x86).
const Loops* Ssse3Loops();
const Loops* Avx2Loops();
const Loops* Avx512Loops();

}  // namespace platform::vec
