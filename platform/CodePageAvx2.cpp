// The 256-bit loops of the text converters. Without a byte compress, UTF-8
// is packed and spread eight characters at a time by byte shuffles from
// tables (CodePageShuffles.h).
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

VECTOR256_TARGET int WideToUtf8(const char16_t* s, int n, char*& dst, int room) {
    char* d = dst;  // local: through the reference every store could move it
    int i = 0;
    const __m256i above = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    // 16 units a step while the room takes both whole stores (32 bytes);
    // the bytes a step puts past its own are overwritten by the next step,
    // or, at the last step, not written.
    while (n - i >= 16 && room >= 32) {
        const __m256i w = Load(s + i);
        if (_mm256_testz_si256(w, notAscii)) {
            const __m256i packed = _mm256_packus_epi16(w, w);
            Store128(d, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0xD8)));
            d += 16;
            room -= 16;
            i += 16;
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
        Store128(d, _mm_shuffle_epi8(_mm256_castsi256_si128(words), Control(kPackUtf8, first)));
        const bool last = n - i < 32 || room < 64;
        PutBlock(d + firstBytes,
                 _mm_shuffle_epi8(_mm256_extracti128_si256(words, 1), Control(kPackUtf8, second)),
                 secondBytes, last);
        d += firstBytes + secondBytes;
        room -= firstBytes + secondBytes;
        i += 16;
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

// Eight bytes made by InPlaceUnits (the low eight of v) with a zero put after
// each ASCII one (bits of ascii): their units at d, which moves past them.
VECTOR256_INLINE void Spread(char*& d, __m128i v, unsigned ascii, bool exact) {
    const int bytes = kSpreadUtf8.length[ascii];
    PutBlock(d, _mm_shuffle_epi8(v, Control(kSpreadUtf8, ascii)), bytes, exact);
    d += bytes;
}

VECTOR256_TARGET int Utf8ToWide(const unsigned char* s, int n, char16_t*& dst,
                                const char16_t* scratchEnd, bool) {
    if (n < 33 || (s[0] & 0xC0) == 0x80) {
        return 0;  // a stray continuation first: the portable code says what it is
    }
    // Bytes, as a two-byte character's unit is written a byte at a time.
    char* d = reinterpret_cast<char*>(dst);
    const char* end = scratchEnd != nullptr ? reinterpret_cast<const char*>(scratchEnd) : nullptr;
    const __m256i contBelow = _mm256_set1_epi8(-64);  // 0x80-0xBF: the signed bytes below it
    const __m256i leadShift = _mm256_set1_epi8(static_cast<char>(0xBE));
    const __m256i leadBelow = _mm256_set1_epi8(-98);  // 0xC2-0xDF, moved by leadShift
    int i = 0;
    // 32 bytes a step; the byte after them is looked at too. Without a
    // scratch room the last shuffled block of each step is stored exactly,
    // and each block before it is overwritten past its end by the next.
    while (i + 33 <= n) {
        if (end != nullptr && end - d < 64) {
            break;  // bounded or not, scratch room for whole stores only
        }
        const __m256i b = Load(s + i);
        const __m256i next = Load(s + i + 1);
        const uint32_t upper = static_cast<uint32_t>(_mm256_movemask_epi8(b));
        // Bit k: the byte after byte k is a continuation.
        const uint32_t contsNext =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(contBelow, next)));
        if ((upper | contsNext) == 0) {
            Store(d, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
            Store(d + 32, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
            d += 64;
            i += 32;
            continue;
        }
        const __m256i cont = _mm256_cmpgt_epi8(contBelow, b);
        const __m256i lead = _mm256_cmpgt_epi8(leadBelow, _mm256_add_epi8(b, leadShift));
        const uint32_t conts = static_cast<uint32_t>(_mm256_movemask_epi8(cont));
        const uint32_t leads = static_cast<uint32_t>(_mm256_movemask_epi8(lead));
        // Every byte from 0x80 up a continuation or a lead of a two-byte
        // character, every lead followed by a continuation and every
        // continuation led (the first byte's lead is the step before's last).
        if (((upper ^ conts ^ leads) | (leads ^ contsNext)) != 0) {
            break;
        }
        const __m256i prev =
            i > 0 ? Load(s + i - 1)
                  : _mm256_alignr_epi8(
                        b, _mm256_permute2x128_si256(_mm256_setzero_si256(), b, 0x20), 15);
        const __m256i units = InPlaceUnits(b, prev, next, cont);
        const uint32_t ascii = ~upper;
        const __m128i first = _mm256_castsi256_si128(units);
        const __m128i second = _mm256_extracti128_si256(units, 1);
        Spread(d, first, ascii & 0xFF, false);
        Spread(d, _mm_unpackhi_epi64(first, first), (ascii >> 8) & 0xFF, false);
        Spread(d, second, (ascii >> 16) & 0xFF, false);
        Spread(d, _mm_unpackhi_epi64(second, second), ascii >> 24, end == nullptr);
        i += 32;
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
