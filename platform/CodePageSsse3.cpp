// The 128-bit loops of the text converters: SSE2 throughout, with SSSE3's
// byte shuffle to pack and spread UTF-8 eight characters at a time from
// tables (CodePageShuffles.h). No instruction past SSSE3 (no blend, no
// unsigned word minimum, no POPCNT): lengths come from the tables.
#include <cstddef>

#include "platform/CodePageShuffles.h"
#include "platform/CodePageVector.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELOTAK_VECTOR128 1
#include <tmmintrin.h>
#endif

namespace platform::vec {

#ifdef VELOTAK_VECTOR128

#define VECTOR128_TARGET __attribute__((target("ssse3")))
#define VECTOR128_INLINE VECTOR128_TARGET __attribute__((always_inline)) inline

namespace {

VECTOR128_INLINE __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

VECTOR128_INLINE void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

VECTOR128_INLINE __m128i Control(const ShuffleTable& table, unsigned mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.control[mask].at));
}

// Where mask is -1, a; elsewhere b.
VECTOR128_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

VECTOR128_INLINE unsigned Bits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}

// The shuffled block v of length bytes (8 to 16) at d: one whole store where
// the bytes past it are overwritten next, else two that end where it does.
VECTOR128_INLINE void PutBlock(char* d, __m128i v, int length, bool exact) {
    if (!exact) {
        Store(d, v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    const __m128i tail = _mm_shuffle_epi8(
        v, _mm_load_si128(reinterpret_cast<const __m128i*>(kTailBytes[length - 8].at)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + length - 8), tail);
}

// ---- code page 1251 ----

// Eight bytes widened to units (w): the Cyrillic letters (0xC0-0xFF) by
// adding; the other upper-half bytes are patched after.
VECTOR128_INLINE __m128i Cp1251Arithmetic(__m128i w) {
    const __m128i letters = _mm_cmpgt_epi16(w, _mm_set1_epi16(0xBF));
    return _mm_add_epi16(w, _mm_and_si128(letters, _mm_set1_epi16(0x0410 - 0xC0)));
}

VECTOR128_TARGET void Cp1251ToWide(const unsigned char* s, int n, char16_t* d,
                                   const char16_t* high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i otherBelow = _mm_set1_epi8(-64);  // 0x80-0xBF: the signed bytes below it
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = Load(s + i);
        Store(d + i, Cp1251Arithmetic(_mm_unpacklo_epi8(b, zero)));
        Store(d + i + 8, Cp1251Arithmetic(_mm_unpackhi_epi8(b, zero)));
        for (unsigned others = Bits(_mm_cmpgt_epi8(otherBelow, b)); others != 0;
             others &= others - 1) {
            const int at = i + __builtin_ctz(others);
            d[at] = high[s[at] - 0x80];
        }
    }
    for (; i < n; ++i) {
        d[i] = s[i] < 0x80 ? s[i] : high[s[i] - 0x80];
    }
}

// -1 in the lanes of surrogates.
VECTOR128_INLINE __m128i Surrogates(__m128i w) {
    const __m128i top = _mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xF800)));
    return _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)));
}

// Eight units whose bytes are those of ASCII and of U+0410-U+044F by
// arithmetic (others saturate or wrap, to be patched); known is -1 in the
// lanes of those two kinds.
VECTOR128_INLINE __m128i Cp1251Bytes(__m128i w, __m128i& known) {
    // Unsigned "below 0x40" as a signed compare with the top bit turned.
    const __m128i fromA = _mm_xor_si128(_mm_sub_epi16(w, _mm_set1_epi16(0x0410)),
                                        _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i letters = _mm_cmpgt_epi16(_mm_set1_epi16(-0x8000 + 0x40), fromA);
    const __m128i ascii = _mm_cmpeq_epi16(
        _mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    known = _mm_or_si128(letters, ascii);
    return _mm_sub_epi16(w, _mm_and_si128(letters, _mm_set1_epi16(0x0410 - 0xC0)));
}

VECTOR128_TARGET int WideToCp1251(const char16_t* s, int n, char* d, const unsigned char* reverse) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = Load(s + i);
        const __m128i b = Load(s + i + 8);
        __m128i knownA;
        __m128i knownB;
        const __m128i ra = Cp1251Bytes(a, knownA);
        const __m128i rb = Cp1251Bytes(b, knownB);
        const unsigned others = ~Bits(_mm_packs_epi16(knownA, knownB)) & 0xFFFF;
        // Surrogates are among the others: pairs make one byte of two units,
        // and the portable code does those (nothing of the block written).
        if (others != 0 && Bits(_mm_or_si128(Surrogates(a), Surrogates(b))) != 0) {
            break;
        }
        Store(d + i, _mm_packus_epi16(ra, rb));
        // The few others ('ё', dashes, quotes...) one by one from the table.
        for (unsigned rest = others; rest != 0; rest &= rest - 1) {
            const int at = i + __builtin_ctz(rest);
            const unsigned char byte = reverse[s[at]];
            d[at] = static_cast<char>(byte != 0 ? byte : '?');
        }
    }
    return i;
}

// ---- UTF-16 into UTF-8 ----

// Eight units below U+0800 as UTF-8 in word lanes: (continuation << 8) |
// lead for two-byte characters, the unit itself for ASCII; ascii gets a bit
// for each ASCII unit.
VECTOR128_INLINE __m128i Utf8Words(__m128i w, unsigned& ascii) {
    const __m128i isAscii = _mm_cmpgt_epi16(_mm_set1_epi16(0x80), w);
    const __m128i spread = _mm_or_si128(_mm_srli_epi16(w, 6), _mm_slli_epi16(w, 8));
    const __m128i pair = _mm_or_si128(_mm_and_si128(spread, _mm_set1_epi16(0x3F1F)),
                                      _mm_set1_epi16(static_cast<short>(0x80C0)));
    ascii = Bits(_mm_packs_epi16(isAscii, isAscii)) & 0xFF;
    return Select(isAscii, w, pair);
}

// Whether all eight units are below U+0800.
VECTOR128_INLINE bool BelowThreeBytes(__m128i w) {
    const __m128i top = _mm_and_si128(w, _mm_set1_epi16(static_cast<short>(0xF800)));
    return Bits(_mm_cmpeq_epi16(top, _mm_setzero_si128())) == 0xFFFF;
}

// -1 in the lanes where a or b has a zero unit.
VECTOR128_INLINE __m128i Zeros(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_cmpeq_epi16(a, _mm_setzero_si128()),
                        _mm_cmpeq_epi16(b, _mm_setzero_si128()));
}

VECTOR128_TARGET int WideToUtf8(const char16_t* s, int n, char*& dst, int room, bool& zeros) {
    char* d = dst;  // local: through the reference every store could move it
    int i = 0;
    __m128i zero = _mm_setzero_si128();  // -1 in the lanes where a unit done was zero
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    // 16 units a step while the room takes both whole stores (32 bytes);
    // the bytes a step puts past its own are overwritten by the next step,
    // or, at the last step, not written.
    while (n - i >= 16 && room >= 32) {
        const __m128i a = Load(s + i);
        const __m128i b = Load(s + i + 8);
        if (Bits(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), notAscii),
                                 _mm_setzero_si128())) == 0xFFFF) {
            Store(d, _mm_packus_epi16(a, b));
            d += 16;
            room -= 16;
            i += 16;
            zero = _mm_or_si128(zero, Zeros(a, b));
            continue;
        }
        if (!BelowThreeBytes(a) || !BelowThreeBytes(b)) {
            break;  // a unit of three bytes or a surrogate: the portable code
        }
        unsigned first;
        unsigned second;
        const __m128i wordsA = Utf8Words(a, first);
        const __m128i wordsB = Utf8Words(b, second);
        const int firstBytes = kPackUtf8.length[first];
        const int secondBytes = kPackUtf8.length[second];
        Store(d, _mm_shuffle_epi8(wordsA, Control(kPackUtf8, first)));
        const bool last = n - i < 32 || room < 64;
        PutBlock(d + firstBytes, _mm_shuffle_epi8(wordsB, Control(kPackUtf8, second)), secondBytes,
                 last);
        d += firstBytes + secondBytes;
        room -= firstBytes + secondBytes;
        i += 16;
        zero = _mm_or_si128(zero, Zeros(a, b));
    }
    if (Bits(zero) != 0) {
        zeros = true;
    }
    dst = d;
    return i;
}

// ---- UTF-8 into UTF-16 ----

// 16 bytes of UTF-8 (prev and next: the same one byte earlier and later) with
// each two-byte character's bytes made the low and high byte of its unit;
// ASCII bytes stay.
VECTOR128_INLINE __m128i InPlaceUnits(__m128i b, __m128i prev, __m128i next, __m128i cont) {
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 6), _mm_set1_epi8(-64)),
                                     _mm_and_si128(next, _mm_set1_epi8(0x3F)));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(prev, 2), _mm_set1_epi8(0x07));
    const __m128i upper = _mm_cmpgt_epi8(_mm_setzero_si128(), b);
    return Select(upper, Select(cont, high, low), b);
}

// Eight bytes made by InPlaceUnits (the low eight of v) with a zero put after
// each ASCII one (bits of ascii): their units at d, which moves past them.
VECTOR128_INLINE void Spread(char*& d, __m128i v, unsigned ascii, bool exact) {
    const int bytes = kSpreadUtf8.length[ascii];
    PutBlock(d, _mm_shuffle_epi8(v, Control(kSpreadUtf8, ascii)), bytes, exact);
    d += bytes;
}

VECTOR128_TARGET int Utf8ToWide(const unsigned char* s, int n, char16_t*& dst,
                                const char16_t* scratchEnd, bool) {
    if (n < 17 || (s[0] & 0xC0) == 0x80) {
        return 0;  // a stray continuation first: the portable code says what it is
    }
    // Bytes, as a two-byte character's unit is written a byte at a time.
    char* d = reinterpret_cast<char*>(dst);
    const char* end = scratchEnd != nullptr ? reinterpret_cast<const char*>(scratchEnd) : nullptr;
    const __m128i zero = _mm_setzero_si128();
    const __m128i contBelow = _mm_set1_epi8(-64);  // 0x80-0xBF: the signed bytes below it
    const __m128i leadShift = _mm_set1_epi8(static_cast<char>(0xBE));
    const __m128i leadBelow = _mm_set1_epi8(-98);  // 0xC2-0xDF, moved by leadShift
    int i = 0;
    // 16 bytes a step; the byte after them is looked at too. Without a
    // scratch room the second shuffled block of each step is stored exactly,
    // and the first is overwritten past its end by the second.
    while (i + 17 <= n) {
        if (end != nullptr && end - d < 32) {
            break;  // bounded or not, scratch room for whole stores only
        }
        const __m128i b = Load(s + i);
        const __m128i next = Load(s + i + 1);
        const unsigned upper = Bits(b);
        const unsigned nextIsCont = (s[i + 16] & 0xC0) == 0x80;
        if (upper == 0 && nextIsCont == 0) {
            Store(d, _mm_unpacklo_epi8(b, zero));
            Store(d + 16, _mm_unpackhi_epi8(b, zero));
            d += 32;
            i += 16;
            continue;
        }
        const __m128i cont = _mm_cmpgt_epi8(contBelow, b);
        const unsigned conts = Bits(cont);
        const unsigned leads = Bits(_mm_cmpgt_epi8(leadBelow, _mm_add_epi8(b, leadShift)));
        // Every byte from 0x80 up a continuation or a lead of a two-byte
        // character, every lead followed by a continuation and every
        // continuation led (the first byte's lead is the step before's last).
        if ((upper ^ conts ^ leads) != 0 || leads != ((conts >> 1) | (nextIsCont << 15))) {
            break;
        }
        const __m128i prev = i > 0 ? Load(s + i - 1) : _mm_alignr_epi8(b, zero, 15);
        const __m128i units = InPlaceUnits(b, prev, next, cont);
        const unsigned ascii = ~upper;
        Spread(d, units, ascii & 0xFF, false);
        Spread(d, _mm_unpackhi_epi64(units, units), (ascii >> 8) & 0xFF, end == nullptr);
        i += 16;
    }
    if (i > 0 && s[i - 1] >= 0xC0) {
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

VECTOR128_TARGET int FirstZero(const char16_t* s, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    // 32 units a step: four compares folded into one mask.
    for (; i + 32 <= n; i += 32) {
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(Load(s + i), zero),
                                                      _mm_cmpeq_epi16(Load(s + i + 8), zero)),
                                         _mm_or_si128(_mm_cmpeq_epi16(Load(s + i + 16), zero),
                                                      _mm_cmpeq_epi16(Load(s + i + 24), zero)));
        if (Bits(any) != 0) {
            break;
        }
    }
    for (; i + 8 <= n; i += 8) {
        const unsigned zeros = Bits(_mm_cmpeq_epi16(Load(s + i), zero));
        if (zeros != 0) {
            return i + __builtin_ctz(zeros) / 2;
        }
    }
    if (n >= 8) {
        // The last units again with some before them, all already looked at.
        const unsigned zeros = Bits(_mm_cmpeq_epi16(Load(s + n - 8), zero));
        return zeros != 0 ? n - 8 + __builtin_ctz(zeros) / 2 : n;
    }
    for (; i < n; ++i) {
        if (s[i] == 0) {
            return i;
        }
    }
    return n;
}

// The sum of the signed words of v.
VECTOR128_INLINE int64_t SumWords(__m128i v) {
    const __m128i four = _mm_madd_epi16(v, _mm_set1_epi16(1));
    const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
    return _mm_cvtsi128_si32(two) + _mm_cvtsi128_si32(_mm_srli_si128(two, 4));
}

VECTOR128_TARGET int64_t Utf8Bytes(const char16_t* s, int n, bool& surrogates, bool& zeros) {
    // Three bytes a unit, less one for each unit below U+0800 and one more
    // for each below U+0080: the compares' -1s summed in word lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i belowTwo = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i belowThree = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i d800 = _mm_set1_epi16(static_cast<short>(0xD800));
    __m128i anyZero = zero;
    __m128i anySurrogate = zero;
    int64_t bytes = 3 * static_cast<int64_t>(n);
    int i = 0;
    while (i + 8 <= n) {
        // Lanes fall by at most 2 a block: summed before they could overflow.
        const int stop = n - i > 8 * 16000 ? i + 8 * 16000 : n;
        __m128i sum = zero;
        for (; i + 8 <= stop; i += 8) {
            const __m128i w = Load(s + i);
            const __m128i top = _mm_and_si128(w, belowThree);
            sum = _mm_add_epi16(sum, _mm_cmpeq_epi16(_mm_and_si128(w, belowTwo), zero));
            sum = _mm_add_epi16(sum, _mm_cmpeq_epi16(top, zero));
            anyZero = _mm_or_si128(anyZero, _mm_cmpeq_epi16(w, zero));
            anySurrogate = _mm_or_si128(anySurrogate, _mm_cmpeq_epi16(top, d800));
        }
        bytes += SumWords(sum);
    }
    surrogates = Bits(anySurrogate) != 0;
    zeros = Bits(anyZero) != 0;
    for (; i < n; ++i) {
        const char16_t u = s[i];
        bytes -= (u < 0x80) + (u < 0x800);
        surrogates = surrogates || (u & 0xF800) == 0xD800;
        zeros = zeros || u == 0;
    }
    return bytes;
}

// The sum of the bytes of counts.
VECTOR128_INLINE int64_t SumBytes(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

VECTOR128_TARGET int64_t Utf16Units(const unsigned char* s, int n) {
    // A unit for every byte but continuations (0x80-0xBF, below -64 as
    // signed bytes), counted in byte lanes for up to 255 blocks; four-byte
    // leads, rare, are looked for in a second pass only when there are any.
    const __m128i contBelow = _mm_set1_epi8(-64);
    const __m128i fourLead = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i zero = _mm_setzero_si128();
    __m128i fours = zero;
    int64_t units = n;
    int i = 0;
    while (i + 16 <= n) {
        const int stop = n - i > 16 * 255 ? i + 16 * 255 : n;
        __m128i conts = zero;
        for (; i + 16 <= stop; i += 16) {
            const __m128i b = Load(s + i);
            conts = _mm_sub_epi8(conts, _mm_cmpgt_epi8(contBelow, b));
            fours = _mm_or_si128(fours, _mm_cmpeq_epi8(_mm_max_epu8(b, fourLead), b));
        }
        units -= SumBytes(conts);
    }
    bool anyFour = Bits(fours) != 0;
    for (; i < n; ++i) {
        units -= (s[i] & 0xC0) == 0x80;
        anyFour = anyFour || s[i] >= 0xF0;
    }
    if (!anyFour) {
        return units;
    }
    for (i = 0; i + 16 <= n;) {
        const int stop = n - i > 16 * 255 ? i + 16 * 255 : n;
        __m128i leads = zero;
        for (; i + 16 <= stop; i += 16) {
            const __m128i b = Load(s + i);
            leads = _mm_sub_epi8(leads, _mm_cmpeq_epi8(_mm_max_epu8(b, fourLead), b));
        }
        units += SumBytes(leads);
    }
    for (; i < n; ++i) {
        units += s[i] >= 0xF0;
    }
    return units;
}

const Loops kSsse3 = {Cp1251ToWide, WideToCp1251, WideToUtf8, Utf8ToWide,
                      FirstZero,    Utf8Bytes,    Utf16Units};

}  // namespace

const Loops* Ssse3Loops() {
    return &kSsse3;
}

#else

const Loops* Ssse3Loops() {
    return nullptr;
}

#endif

}  // namespace platform::vec
