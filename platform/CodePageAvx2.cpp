// The 256-bit loops of the text converters. Without a byte compress, UTF-8
// is packed and spread eight characters at a time by byte shuffles from
// tables (CodePageShuffles.h).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/CodePageShuffles.h"
#include "platform/CodePageVector.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELOTAK_VECTOR256 1
#include <immintrin.h>
#endif

namespace platform::vec {

#ifdef VELOTAK_VECTOR256

#define VECTOR256_TARGET __attribute__((target("avx2,bmi,popcnt")))
#define VECTOR256_INLINE VECTOR256_TARGET __attribute__((always_inline)) inline

namespace {

VECTOR256_INLINE __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

VECTOR256_INLINE __m128i Load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

VECTOR256_INLINE void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

VECTOR256_INLINE void Store128(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

VECTOR256_INLINE __m128i Control(const ShuffleTable& table, unsigned mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.control[mask].at));
}

// The shuffled block v of length bytes (8 to 16) at d: one whole store where
// the bytes past it are overwritten next, else two that end where it does.
VECTOR256_INLINE void PutBlock(char* d, __m128i v, int length, bool exact) {
    if (!exact) {
        Store128(d, v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    const __m128i tail = _mm_shuffle_epi8(
        v, _mm_load_si128(reinterpret_cast<const __m128i*>(kTailBytes[length - 8].at)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + length - 8), tail);
}

// ---- code page 1251 ----

// 16 bytes widened to units: the Cyrillic letters (0xC0-0xFF) by adding;
// the other upper-half bytes are patched after.
VECTOR256_INLINE __m256i Cp1251Arithmetic(__m128i bytes) {
    const __m256i w = _mm256_cvtepu8_epi16(bytes);
    const __m256i letters = _mm256_cmpgt_epi16(w, _mm256_set1_epi16(0xBF));
    return _mm256_add_epi16(w, _mm256_and_si256(letters, _mm256_set1_epi16(0x0410 - 0xC0)));
}

// The units of the bytes 0x80-0xBF among the bits of others (bit k: s[k]).
VECTOR256_INLINE void PatchOthers(uint32_t others, const unsigned char* s, char16_t* d,
                                  const char16_t* high) {
    for (; others != 0; others &= others - 1) {
        const int at = __builtin_ctz(others);
        d[at] = high[s[at] - 0x80];
    }
}

VECTOR256_TARGET void Cp1251ToWide(const unsigned char* s, int n, char16_t* d,
                                   const char16_t* high) {
    const __m256i otherBelow = _mm256_set1_epi8(-64);  // 0x80-0xBF: the signed bytes below it
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i b = Load(s + i);
        Store(d + i, Cp1251Arithmetic(_mm256_castsi256_si128(b)));
        Store(d + i + 16, Cp1251Arithmetic(_mm256_extracti128_si256(b, 1)));
        PatchOthers(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(otherBelow, b))),
                    s + i, d + i, high);
    }
    if (i + 16 <= n) {
        const __m128i b = Load128(s + i);
        Store(d + i, Cp1251Arithmetic(b));
        PatchOthers(static_cast<uint32_t>(
                        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm256_castsi256_si128(otherBelow), b))),
                    s + i, d + i, high);
        i += 16;
    }
    for (; i < n; ++i) {
        d[i] = s[i] < 0x80 ? s[i] : high[s[i] - 0x80];
    }
}

// 16 units whose bytes are those of ASCII and of U+0410-U+044F by
// arithmetic (others saturate or wrap, to be patched); known is -1 in the
// lanes of those two kinds.
VECTOR256_INLINE __m256i Cp1251Bytes(__m256i w, __m256i& known) {
    const __m256i fromA = _mm256_sub_epi16(w, _mm256_set1_epi16(0x0410));
    const __m256i letters =
        _mm256_cmpeq_epi16(_mm256_min_epu16(fromA, _mm256_set1_epi16(0x3F)), fromA);
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_min_epu16(w, _mm256_set1_epi16(0x7F)), w);
    known = _mm256_or_si256(letters, ascii);
    return _mm256_sub_epi16(w, _mm256_and_si256(letters, _mm256_set1_epi16(0x0410 - 0xC0)));
}

// -1 in the lanes of surrogates.
VECTOR256_INLINE __m256i Surrogates(__m256i w) {
    const __m256i top = _mm256_and_si256(w, _mm256_set1_epi16(static_cast<short>(0xF800)));
    return _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
}

VECTOR256_TARGET int WideToCp1251(const char16_t* s, int n, char* d, const unsigned char* reverse) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = Load(s + i);
        const __m256i b = Load(s + i + 16);
        __m256i knownA;
        __m256i knownB;
        const __m256i ra = Cp1251Bytes(a, knownA);
        const __m256i rb = Cp1251Bytes(b, knownB);
        const __m256i known = _mm256_permute4x64_epi64(_mm256_packs_epi16(knownA, knownB), 0xD8);
        const uint32_t others = ~static_cast<uint32_t>(_mm256_movemask_epi8(known));
        // Surrogates are among the others: pairs make one byte of two units,
        // and the portable code does those (nothing of the block written).
        if (others != 0) {
            const __m256i surrogates = _mm256_or_si256(Surrogates(a), Surrogates(b));
            if (!_mm256_testz_si256(surrogates, surrogates)) {
                break;
            }
        }
        Store(d + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(ra, rb), 0xD8));
        // The few others ('ё', dashes, quotes...) one by one from the table.
        for (uint32_t rest = others; rest != 0; rest &= rest - 1) {
            const int at = i + __builtin_ctz(rest);
            const unsigned char byte = reverse[s[at]];
            d[at] = static_cast<char>(byte != 0 ? byte : '?');
        }
    }
    return i;
}

// ---- UTF-16 into UTF-8 ----

// 16 units below U+0800 as UTF-8 in word lanes: (continuation << 8) | lead
// for two-byte characters, the unit itself for ASCII; ascii gets a bit for
// each ASCII unit (bits 0-7 the first eight, 16-23 the second).
VECTOR256_INLINE __m256i Utf8Words(__m256i w, uint32_t& ascii) {
    const __m256i isAscii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), w);
    const __m256i spread = _mm256_or_si256(_mm256_srli_epi16(w, 6), _mm256_slli_epi16(w, 8));
    const __m256i pair = _mm256_or_si256(_mm256_and_si256(spread, _mm256_set1_epi16(0x3F1F)),
                                         _mm256_set1_epi16(static_cast<short>(0x80C0)));
    ascii = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(isAscii, isAscii)));
    return _mm256_blendv_epi8(pair, w, isAscii);
}

// How one step of a loop ended: done, stopped by what the portable code
// does, or stopped by the room left.
enum class Step { kDone, kStop, kNoRoom };

// The lengths of a table's rows with the controls' stride (16 bytes), so
// that one scaled index (the row's mask times 16) reads both.
struct RowLengths {
    uint8_t at[256][16];
};

constexpr RowLengths LengthsOf(const ShuffleTable& table) {
    RowLengths rows{};
    for (int mask = 0; mask < 256; ++mask) {
        rows.at[mask][0] = table.length[mask];
    }
    return rows;
}

alignas(64) constexpr RowLengths kPackLengths = LengthsOf(kPackUtf8);
alignas(64) constexpr RowLengths kSpreadLengths = LengthsOf(kSpreadUtf8);

VECTOR256_INLINE int RowLength(const RowLengths& lengths, unsigned row) {
    return reinterpret_cast<const uint8_t*>(lengths.at)[row];
}

VECTOR256_INLINE __m128i Row(const ShuffleTable& table, unsigned row) {
    return _mm_load_si128(
        reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(table.control) + row));
}

// The controls of two rows (masks times 16), one a lane.
VECTOR256_INLINE __m256i Rows(const ShuffleTable& table, unsigned low, unsigned high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Row(table, low)), Row(table, high), 1);
}

// The controls of two table rows, one a lane.
VECTOR256_INLINE __m256i Controls(const ShuffleTable& table, unsigned low, unsigned high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Control(table, low)),
                                   Control(table, high), 1);
}

// 16 units below U+0800 as UTF-8 in word lanes (isAscii: -1 in the lanes of
// ASCII units): (continuation << 8) | lead for two-byte characters, the unit
// itself for ASCII.
VECTOR256_INLINE __m256i Utf8Pairs(__m256i w, __m256i isAscii) {
    const __m256i spread = _mm256_or_si256(_mm256_srli_epi16(w, 6), _mm256_slli_epi16(w, 8));
    const __m256i pair = _mm256_or_si256(_mm256_and_si256(spread, _mm256_set1_epi16(0x3F1F)),
                                         _mm256_set1_epi16(static_cast<short>(0x80C0)));
    return _mm256_blendv_epi8(pair, w, isAscii);
}

// One step: the 32 units at p as UTF-8 at d, while they are below U+0800.
// kExact: the last block is stored exactly, and only when the step's bytes
// fit in room; else every block is stored whole (at most 64 bytes from d).
// Moves d past the bytes written.
// least keeps the least unit of the steps done.
template <bool kExact>
VECTOR256_INLINE Step PackStep(const char16_t* p, char*& d, ptrdiff_t room, __m256i& least) {
    const __m256i w0 = Load(p);
    const __m256i w1 = Load(p + 16);
    const __m256i both = _mm256_or_si256(w0, w1);
    if (!_mm256_testz_si256(both, _mm256_set1_epi16(static_cast<short>(0xF800)))) {
        return Step::kStop;  // a unit of three bytes or a surrogate: the portable code
    }
    const __m256i ascii0 = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), w0);
    const __m256i ascii1 = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), w1);
    // Bits 0-7: units 0-7 of w0, 8-15: 0-7 of w1, 16-23: 8-15 of w0, 24-31:
    // 8-15 of w1 (the pack works lane by lane).
    const uint32_t ascii =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii0, ascii1)));
    if (ascii == ~0u) {
        if (kExact && room < 32) {
            return Step::kNoRoom;
        }
        Store(d, _mm256_permute4x64_epi64(_mm256_packus_epi16(w0, w1), 0xD8));
        d += 32;
        least = _mm256_min_epu16(least, _mm256_min_epu16(w0, w1));
        return Step::kDone;
    }
    if (kExact && room < 64 - __builtin_popcount(ascii)) {
        return Step::kNoRoom;
    }
    const unsigned a0 = (ascii << 4) & 0xFF0;
    const unsigned b0 = (ascii >> 4) & 0xFF0;
    const unsigned a1 = (ascii >> 12) & 0xFF0;
    const unsigned b1 = (ascii >> 20) & 0xFF0;
    const __m256i packed0 = _mm256_shuffle_epi8(Utf8Pairs(w0, ascii0), Rows(kPackUtf8, a0, a1));
    const __m256i packed1 = _mm256_shuffle_epi8(Utf8Pairs(w1, ascii1), Rows(kPackUtf8, b0, b1));
    const int at1 = RowLength(kPackLengths, a0);
    const int at2 = at1 + RowLength(kPackLengths, a1);
    const int at3 = at2 + RowLength(kPackLengths, b0);
    const int bytes = RowLength(kPackLengths, b1);
    Store128(d, _mm256_castsi256_si128(packed0));
    Store128(d + at1, _mm256_extracti128_si256(packed0, 1));
    Store128(d + at2, _mm256_castsi256_si128(packed1));
    PutBlock(d + at3, _mm256_extracti128_si256(packed1, 1), bytes, kExact);
    d += at3 + bytes;
    least = _mm256_min_epu16(least, _mm256_min_epu16(w0, w1));
    return Step::kDone;
}

VECTOR256_TARGET int WideToUtf8(const char16_t* s, int n, char*& dst, int room, bool& zeros) {
    char* d = dst;  // local: through the reference every store could move it
    __m256i least = _mm256_set1_epi8(-1);
    const char* const end = d + room;
    const char16_t* p = s;
    // 32 units a step: whole stores while the room takes them and the units
    // after the step (16 or more) overwrite what they put past its bytes;
    // then exact ones.
    const ptrdiff_t lastWhole = n - 48;
    // Runs of steps that surely have both the units and the room (a step
    // writes at most 64 bytes), so that a step checks neither.
    while (p - s <= lastWhole && end - d >= 64) {
        const ptrdiff_t steps = std::min((lastWhole - (p - s)) / 32 + 1, (end - d) / 64);
        const char16_t* const stop = p + 32 * steps;
        while (p < stop && PackStep<false>(p, d, 0, least) == Step::kDone) {
            p += 32;
        }
        if (p < stop) {
            break;
        }
    }
    while (p - s <= n - 32 && PackStep<true>(p, d, end - d, least) == Step::kDone) {
        p += 32;
    }
    int i = static_cast<int>(p - s);
    room = static_cast<int>(end - d);
    const __m256i above = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    // 16 units a step while the room takes both whole stores (32 bytes);
    // the bytes a step puts past its own are overwritten by the next step,
    // or, at the last step, not written. Each lane of the words is one row
    // of the table, so one shuffle packs both halves.
    while (n - i >= 16 && room >= 32) {
        const __m256i w = Load(s + i);
        if (_mm256_testz_si256(w, notAscii)) {
            const __m256i packed = _mm256_packus_epi16(w, w);
            Store128(d, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0xD8)));
            d += 16;
            room -= 16;
            i += 16;
            least = _mm256_min_epu16(least, w);
            continue;
        }
        if (!_mm256_testz_si256(w, above)) {
            break;  // a unit of three bytes or a surrogate: the portable code
        }
        uint32_t ascii;
        const __m256i words = Utf8Words(w, ascii);
        const unsigned first = ascii & 0xFF;
        const unsigned second = (ascii >> 16) & 0xFF;
        const int firstBytes = kPackUtf8.length[first];
        const int secondBytes = kPackUtf8.length[second];
        const __m256i packed = _mm256_shuffle_epi8(words, Controls(kPackUtf8, first, second));
        Store128(d, _mm256_castsi256_si128(packed));
        const bool last16 = n - i < 32 || room < 64;
        PutBlock(d + firstBytes, _mm256_extracti128_si256(packed, 1), secondBytes, last16);
        d += firstBytes + secondBytes;
        room -= firstBytes + secondBytes;
        i += 16;
        least = _mm256_min_epu16(least, w);
    }
    if (!_mm256_testz_si256(_mm256_cmpeq_epi16(least, _mm256_setzero_si256()),
                            _mm256_set1_epi8(-1))) {
        zeros = true;
    }
    dst = d;
    return i;
}

// ---- UTF-8 into UTF-16 ----

// 32 bytes of UTF-8 (prev and next: the same one byte earlier and later) with
// each two-byte character's bytes made the low and high byte of its unit;
// ASCII bytes stay.
VECTOR256_INLINE __m256i InPlaceUnits(__m256i b, __m256i prev, __m256i next, __m256i cont) {
    const __m256i low =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(b, 6), _mm256_set1_epi8(-64)),
                        _mm256_and_si256(next, _mm256_set1_epi8(0x3F)));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(prev, 2), _mm256_set1_epi8(0x07));
    return _mm256_blendv_epi8(b, _mm256_blendv_epi8(low, high, cont), b);
}

// The eight bytes of one block of the units made by InPlaceUnits, taken by
// the table's controls from v, with a zero put after each ASCII one; row is
// the block's eight bits of the ASCII mask times 16. Their units go to d +
// at, which moves past them.
VECTOR256_INLINE void Spread(char* d, int& at, __m128i v, const ShuffleTable& table, unsigned row,
                             bool exact) {
    const int bytes = RowLength(kSpreadLengths, row);
    PutBlock(d + at, _mm_shuffle_epi8(v, Row(table, row)), bytes, exact);
    at += bytes;
}

// One step: the 32 bytes at p (and the one after them) into units at d.
// kFirst: p is where the text starts (no byte before it to read). kExact:
// the last block is stored exactly and only when the step's units fit
// before end. Moves d past the units written.
template <bool kFirst, bool kExact>
VECTOR256_INLINE Step Utf8Step(const unsigned char* p, char*& d, const char* end) {
    const __m256i contBelow = _mm256_set1_epi8(-64);  // 0x80-0xBF: the signed bytes below it
    const __m256i b = Load(p);
    const __m256i next = Load(p + 1);
    const uint32_t upper = static_cast<uint32_t>(_mm256_movemask_epi8(b));
    // Bit k: the byte after byte k is a continuation.
    const uint32_t contsNext =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(contBelow, next)));
    // All ASCII, and no stray continuation next (the next step's first
    // byte, which it does not check).
    if (upper == 0 && contsNext == 0) {
        if (kExact && end - d < 64) {
            return Step::kNoRoom;
        }
        Store(d, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
        Store(d + 32, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
        d += 64;
        return Step::kDone;
    }
    const __m256i cont = _mm256_cmpgt_epi8(contBelow, b);
    // 0xC2-0xDF are the signed bytes below -98 once moved by 0xBE.
    const __m256i lead = _mm256_cmpgt_epi8(
        _mm256_set1_epi8(-98), _mm256_add_epi8(b, _mm256_set1_epi8(static_cast<char>(0xBE))));
    const uint32_t conts = static_cast<uint32_t>(_mm256_movemask_epi8(cont));
    const uint32_t leads = static_cast<uint32_t>(_mm256_movemask_epi8(lead));
    // Every byte from 0x80 up a continuation or a lead of a two-byte
    // character, every lead followed by a continuation and every
    // continuation led (the first byte's lead is the step before's last).
    if (((upper ^ conts ^ leads) | (leads ^ contsNext)) != 0) {
        return Step::kStop;
    }
    // A byte each and a zero after each ASCII one.
    const uint32_t ascii = ~upper;
    if (kExact && end - d < 32 + __builtin_popcount(ascii)) {
        return Step::kNoRoom;
    }
    const __m256i prev =
        kFirst
            ? _mm256_alignr_epi8(b, _mm256_permute2x128_si256(_mm256_setzero_si256(), b, 0x20), 15)
            : Load(p - 1);
    const __m256i units = InPlaceUnits(b, prev, next, cont);
    const __m128i first = _mm256_castsi256_si128(units);
    const __m128i second = _mm256_extracti128_si256(units, 1);
    int at = 0;
    Spread(d, at, first, kSpreadUtf8, (ascii << 4) & 0xFF0, false);
    Spread(d, at, first, kSpreadUtf8High, (ascii >> 4) & 0xFF0, false);
    Spread(d, at, second, kSpreadUtf8, (ascii >> 12) & 0xFF0, false);
    Spread(d, at, second, kSpreadUtf8High, (ascii >> 20) & 0xFF0, kExact);
    d += at;
    return Step::kDone;
}

// The last bytes of a text (1 to 32, the byte before them readable), taken
// as a step of their own through a copy with zeros after them, which make a
// unit each at the end; only the units of the bytes are copied out, and
// only when they fit before end. Returns the bytes done (all or none) and
// moves d past the units.
VECTOR256_INLINE int Utf8Tail(const unsigned char* p, int left, char*& d, const char* end) {
    // The byte before, the bytes, and zeros up to the byte after a step.
    alignas(32) unsigned char in[64] = {};
    in[0] = p[-1];
    std::memcpy(in + 1, p, static_cast<size_t>(left));
    alignas(32) char out[64];
    char* o = out;
    if (Utf8Step<false, false>(in + 1, o, out + sizeof out) != Step::kDone) {
        return 0;
    }
    const ptrdiff_t bytes = (o - out) - 2 * (32 - left);
    if (end - d < bytes) {
        return 0;
    }
    std::memcpy(d, out, static_cast<size_t>(bytes));
    d += bytes;
    return left;
}

VECTOR256_TARGET int Utf8ToWide(const unsigned char* s, int n, char16_t*& dst,
                                const char16_t* scratchEnd, bool) {
    if (n < 33 || (s[0] & 0xC0) == 0x80) {
        return 0;  // a stray continuation first: the portable code says what it is
    }
    // Bytes, as a two-byte character's unit is written a byte at a time.
    char* d = reinterpret_cast<char*>(dst);
    // 32 bytes a step; the byte after them is looked at too. A step's
    // blocks are stored whole (16 bytes each, at most 64 bytes from where
    // the step starts), each overwritten past its end by the next. The last
    // block of a step is stored exactly where whole stores would pass the
    // scratch room, and always without one: the room may then be only what
    // the units take, and the bytes still to come may make none (stray
    // continuations) or be left to the portable code, which stops at the
    // first bad one.
    // Without a scratch room every store is exact and writes only units,
    // which the room holds: its end is then never the limit.
    const char* end = scratchEnd != nullptr ? reinterpret_cast<const char*>(scratchEnd)
                                            : reinterpret_cast<const char*>(dst + n);
    const unsigned char* p = s;
    // Where the last step starts, and the last one stored whole.
    const ptrdiff_t last = n - 33;
    const ptrdiff_t lastWhole = scratchEnd == nullptr ? -1 : last;
    const auto whole = [&] { return p - s <= lastWhole && end - d >= 64; };
    const Step first = whole() ? Utf8Step<true, false>(p, d, end) : Utf8Step<true, true>(p, d, end);
    if (first != Step::kDone) {
        return 0;
    }
    p += 32;
    // Runs of steps that surely have both the bytes and the room (a step
    // writes at most 64 bytes), so that a step checks neither.
    while (whole()) {
        const ptrdiff_t steps = std::min((lastWhole - (p - s)) / 32 + 1, (end - d) / 64);
        const unsigned char* const stop = p + 32 * steps;
        while (p < stop && Utf8Step<false, false>(p, d, end) == Step::kDone) {
            p += 32;
        }
        if (p < stop) {
            break;
        }
    }
    while (p - s <= last && Utf8Step<false, true>(p, d, end) == Step::kDone) {
        p += 32;
    }
    if (p - s > last && p < s + n) {
        p += Utf8Tail(p, static_cast<int>(s + n - p), d, end);
    }
    int i = static_cast<int>(p - s);
    if (s[i - 1] >= 0xC0) {
        // The last byte done is a lead: its low byte is written, and its
        // continuation, checked, is the next byte, which the portable code
        // would take for a stray one. Both go back to it.
        --i;
        --d;
    }
    dst = reinterpret_cast<char16_t*>(d);
    return i;
}

// ---- counts and the zero ----

VECTOR256_TARGET int FirstZero(const char16_t* s, int n) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    // Four blocks a step folded into one by their least units.
    for (; i + 64 <= n; i += 64) {
        const __m256i least =
            _mm256_min_epu16(_mm256_min_epu16(Load(s + i), Load(s + i + 16)),
                             _mm256_min_epu16(Load(s + i + 32), Load(s + i + 48)));
        if (!_mm256_testz_si256(_mm256_cmpeq_epi16(least, zero), _mm256_set1_epi8(-1))) {
            break;
        }
    }
    for (; i + 16 <= n; i += 16) {
        const uint32_t zeros =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(Load(s + i), zero)));
        if (zeros != 0) {
            return i + __builtin_ctz(zeros) / 2;
        }
    }
    if (n >= 16) {
        // The last units again with some before them, all already looked at.
        const uint32_t zeros =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(Load(s + n - 16), zero)));
        return zeros != 0 ? n - 16 + __builtin_ctz(zeros) / 2 : n;
    }
    for (; i < n; ++i) {
        if (s[i] == 0) {
            return i;
        }
    }
    return n;
}

VECTOR256_TARGET int64_t Utf8Bytes(const char16_t* s, int n, bool& surrogates, bool& zeros) {
    // Three bytes a unit, less one for each unit below U+0800 and one more
    // for each below U+0080: the compares' -1s summed in word lanes. The
    // least unit and the least distance above U+D800 tell zeros and
    // surrogates.
    const __m256i d800 = _mm256_set1_epi16(static_cast<short>(0xD800));
    const __m256i belowTwo = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i belowThree = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i zero = _mm256_setzero_si256();
    __m256i least = _mm256_set1_epi8(-1);
    __m256i leastAbove = _mm256_set1_epi8(-1);
    int64_t bytes = 3 * static_cast<int64_t>(n);
    int i = 0;
    while (i + 16 <= n) {
        // Lanes fall by at most 2 a block: summed before they could overflow.
        const int stop = n - i > 16 * 16000 ? i + 16 * 16000 : n;
        __m256i sum = zero;
        for (; i + 16 <= stop; i += 16) {
            const __m256i w = Load(s + i);
            sum = _mm256_add_epi16(sum, _mm256_cmpeq_epi16(_mm256_and_si256(w, belowTwo), zero));
            sum = _mm256_add_epi16(sum, _mm256_cmpeq_epi16(_mm256_and_si256(w, belowThree), zero));
            least = _mm256_min_epu16(least, w);
            leastAbove = _mm256_min_epu16(leastAbove, _mm256_sub_epi16(w, d800));
        }
        const __m256i pairs = _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
        const __m128i four =
            _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
        bytes += _mm_cvtsi128_si32(two) + _mm_extract_epi32(two, 1);
    }
    surrogates = !_mm256_testz_si256(
        _mm256_cmpeq_epi16(_mm256_min_epu16(leastAbove, _mm256_set1_epi16(0x7FF)), leastAbove),
        _mm256_set1_epi8(-1));
    zeros = !_mm256_testz_si256(_mm256_cmpeq_epi16(least, zero), _mm256_set1_epi8(-1));
    for (; i < n; ++i) {
        const char16_t u = s[i];
        bytes -= (u < 0x80) + (u < 0x800);
        surrogates = surrogates || (u & 0xF800) == 0xD800;
        zeros = zeros || u == 0;
    }
    return bytes;
}

VECTOR256_TARGET int64_t Utf16Units(const unsigned char* s, int n) {
    // A unit for every byte but continuations (0x80-0xBF, below -64 as
    // signed bytes); four-byte leads, rare, are looked for in a second pass
    // only when the greatest byte says there are any.
    const __m256i contBelow = _mm256_set1_epi8(-64);
    __m256i greatest = _mm256_setzero_si256();
    int64_t units = n;
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = Load(s + i);
        const __m256i b = Load(s + i + 32);
        const uint64_t conts =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(contBelow, a))) |
            static_cast<uint64_t>(
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(contBelow, b))))
                << 32;
        units -= __builtin_popcountll(conts);
        greatest = _mm256_max_epu8(greatest, _mm256_max_epu8(a, b));
    }
    const __m256i fourLead = _mm256_set1_epi8(static_cast<char>(0xF0));
    bool fours = !_mm256_testz_si256(
        _mm256_cmpeq_epi8(_mm256_max_epu8(greatest, fourLead), greatest), _mm256_set1_epi8(-1));
    for (; i < n; ++i) {
        units -= (s[i] & 0xC0) == 0x80;
        fours = fours || s[i] >= 0xF0;
    }
    if (!fours) {
        return units;
    }
    for (i = 0; i + 32 <= n; i += 32) {
        const __m256i b = Load(s + i);
        units += __builtin_popcount(static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b, fourLead), b))));
    }
    for (; i < n; ++i) {
        units += s[i] >= 0xF0;
    }
    return units;
}

const Loops kAvx2 = {Cp1251ToWide, WideToCp1251, WideToUtf8, Utf8ToWide,
                     FirstZero,    Utf8Bytes,    Utf16Units};

}  // namespace

const Loops* Avx2Loops() {
    return &kAvx2;
}

#else

const Loops* Avx2Loops() {
    return nullptr;
}

#endif

}  // namespace platform::vec
