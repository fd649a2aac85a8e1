// The 512-bit loops of the text converters: byte compress and byte permute
// do in one step what the narrower sets do with tables.
#include "platform/CodePageVector.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELOTAK_VECTOR512 1
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own headers start some results from an "undefined" vector and
// then warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace platform::vec {

#ifdef VELOTAK_VECTOR512

// The set the loops need: byte and word lanes, byte compress, byte permute.
#define VECTOR512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

// 32 bytes (widened to words) of code page 1251 as UTF-16: the Cyrillic
// letters by adding, the other upper-half bytes from the table.
VECTOR512_TARGET __m512i Cp1251Units(__m512i w, __m512i low, __m512i high) {
    const __m512i table = _mm512_permutex2var_epi16(low, w, high);
    const __mmask32 upper = _mm512_cmpge_epu16_mask(w, _mm512_set1_epi16(0x80));
    const __mmask32 letters = _mm512_cmpge_epu16_mask(w, _mm512_set1_epi16(0xC0));
    const __m512i r = _mm512_mask_mov_epi16(w, upper, table);
    return _mm512_mask_add_epi16(r, letters, w, _mm512_set1_epi16(0x0410 - 0xC0));
}

VECTOR512_TARGET void Cp1251ToWide(const unsigned char* s, int n, char16_t* d,
                                   const char16_t* high) {
    const __m512i low = _mm512_loadu_si512(high);       // 0x80-0x9F
    const __m512i mid = _mm512_loadu_si512(high + 32);  // 0xA0-0xBF
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i w =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
        _mm512_storeu_si512(d + i, Cp1251Units(w, low, mid));
    }
    if (i == n) {
        return;
    }
    const __mmask32 tail = _bzhi_u32(~0u, static_cast<unsigned>(n - i));
    const __m512i w = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(tail, s + i));
    _mm512_mask_storeu_epi16(d + i, tail, Cp1251Units(w, low, mid));
}

VECTOR512_TARGET int WideToCp1251(const char16_t* s, int n, char* d, const unsigned char* reverse) {
    int i = 0;
    while (i < n) {
        const int run = n - i < 32 ? n - i : 32;
        const __mmask32 live = _bzhi_u32(~0u, static_cast<unsigned>(run));
        const __m512i w = _mm512_maskz_loadu_epi16(live, s + i);
        const __mmask32 surrogates =
            _mm512_mask_cmpeq_epi16_mask(live, _mm512_and_si512(w, _mm512_set1_epi16(-0x800)),
                                         _mm512_set1_epi16(static_cast<short>(0xD800)));
        if (surrogates != 0) {
            return i;  // pairs make one byte of two units: the portable code does those
        }
        const __mmask32 ascii = _mm512_cmplt_epu16_mask(w, _mm512_set1_epi16(0x80));
        const __m512i shifted = _mm512_sub_epi16(w, _mm512_set1_epi16(0x0410 - 0xC0));
        const __mmask32 letters = _mm512_cmplt_epu16_mask(
            _mm512_sub_epi16(w, _mm512_set1_epi16(0x0410)), _mm512_set1_epi16(0x40));
        const __m512i r = _mm512_mask_mov_epi16(w, letters, shifted);
        _mm256_mask_storeu_epi8(d + i, live, _mm512_cvtepi16_epi8(r));
        // The few others ('ё', dashes, quotes...) one by one from the table.
        for (uint32_t others = live & ~(ascii | letters); others != 0; others &= others - 1) {
            const int at = i + __builtin_ctz(others);
            const unsigned char b = reverse[s[at]];
            d[at] = static_cast<char>(b != 0 ? b : '?');
        }
        i += run;
    }
    return i;
}

// 32 units below U+0800 as UTF-8 in word lanes, (continuation << 8) | lead
// for two-byte characters (the unit's low six bits moved up, beside its top
// bits and the marks) and the unit itself for ASCII; keep gets the bytes
// that are the text's: every low byte, a high byte only for a two-byte
// character (made in a mask register straight away: the compress waits for
// it).
VECTOR512_TARGET __attribute__((always_inline)) inline __m512i Utf8Words(__m512i w,
                                                                         __mmask64& keep) {
    const __mmask32 ascii = _mm512_cmplt_epu16_mask(w, _mm512_set1_epi16(0x80));
    const __m512i lead = _mm512_or_si512(_mm512_srli_epi16(w, 6), _mm512_set1_epi16(0x80C0));
    const __m512i pair =
        _mm512_ternarylogic_epi32(_mm512_set1_epi16(0x3F00), _mm512_slli_epi16(w, 8), lead, 0xCA);
    const __m512i words = _mm512_mask_mov_epi16(pair, ascii, w);
    const __m512i marked = _mm512_or_si512(words, _mm512_set1_epi16(1));
    keep = _mm512_test_epi8_mask(marked, marked);
    return words;
}

VECTOR512_TARGET int WideToUtf8(const char16_t* s, int n, char*& dst, int room, bool& zeros) {
    // A local pointer: through the reference every store could move it, and
    // the loop would reload it from memory each time.
    char* d = dst;
    int i = 0;
    __m512i least = _mm512_set1_epi8(-1);  // the least unit done
    const __m512i above = _mm512_set1_epi16(0x800);
    // Two blocks a step while both stores are whole ones (the checks and
    // the loop's own work shared by both), then one at a time. The last
    // block, shorter, is read masked: its dead units are zeros, whose bytes
    // are then not kept.
    while (i < n) {
        const int left = n - i;
        if (left >= 96 && room >= 128) {
            const __m512i a = _mm512_loadu_si512(s + i);
            const __m512i b = _mm512_loadu_si512(s + i + 32);
            if (_mm512_cmpge_epu16_mask(_mm512_max_epu16(a, b), above) == 0) {
                __mmask64 keepA;
                __mmask64 keepB;
                const __m512i wordsA = Utf8Words(a, keepA);
                const __m512i wordsB = Utf8Words(b, keepB);
                const int bytesA = __builtin_popcountll(keepA);
                const int bytesB = __builtin_popcountll(keepB);
                _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keepA, wordsA));
                _mm512_storeu_si512(d + bytesA, _mm512_maskz_compress_epi8(keepB, wordsB));
                d += bytesA + bytesB;
                room -= bytesA + bytesB;
                i += 64;
                least = _mm512_min_epu16(least, _mm512_min_epu16(a, b));
                continue;
            }
        }
        const __m512i w = left >= 32 ? _mm512_loadu_si512(s + i)
                                     : _mm512_maskz_loadu_epi16(
                                           _bzhi_u32(~0u, static_cast<unsigned>(left)), s + i);
        if (_mm512_cmpge_epu16_mask(w, above) != 0) {
            break;
        }
        __mmask64 keep;
        const __m512i words = Utf8Words(w, keep);
        if (left < 32) {
            keep &= _bzhi_u64(~0ull, static_cast<unsigned>(2 * left));
        }
        const int bytes = __builtin_popcountll(keep);
        const __m512i packed = _mm512_maskz_compress_epi8(keep, words);
        // A whole store is cheaper than a masked one; the zeros it puts past
        // the bytes are overwritten by the next ones while 32 units are still
        // to come (at least one byte each, and those zeros are at most 32).
        if (left >= 64 && room >= 64) {
            _mm512_storeu_si512(d, packed);
        } else if (bytes <= room) {
            _mm512_mask_storeu_epi8(d, _bzhi_u64(~0ull, static_cast<unsigned>(bytes)), packed);
        } else {
            break;
        }
        d += bytes;
        room -= bytes;
        if (left < 32) {
            // The dead units read as zeros: only the live ones count.
            least =
                _mm512_mask_min_epu16(least, _bzhi_u32(~0u, static_cast<unsigned>(left)), least, w);
            i = n;
            break;
        }
        least = _mm512_min_epu16(least, w);
        i += 32;
    }
    if (_mm512_cmpeq_epi16_mask(least, _mm512_setzero_si512()) != 0) {
        zeros = true;
    }
    dst = d;
    return i;
}

// Byte indexes that interleave the low bytes of 32 units (first operand)
// with their high bytes (second): the units in order.
struct alignas(64) ByteOrder {
    unsigned char at[64];
};
constexpr ByteOrder kInterleave = [] {
    ByteOrder order{};
    for (int k = 0; k < 64; ++k) {
        order.at[k] = static_cast<unsigned char>(k / 2 + (k % 2) * 64);
    }
    return order;
}();

// What one block of UTF-8 decoding needs held in registers.
struct Utf8Block {
    __m512i lowOrder;
    __m512i highOrder;
    __m512i leadBase;
    __m512i leadSpan;
    __m512i contBelow;  // 0x80-0xBF are the signed bytes below it
    __m512i lowSix;
    __m512i lowThree;
};

// The masks of 64 bytes that decoding them looks at.
struct Utf8Masks {
    uint64_t upper;
    uint64_t cont;
    uint64_t lead2;  // leads of two-byte characters that are not overlong: 0xC2-0xDF
};

// The masks of the 64 bytes b.
VECTOR512_TARGET __attribute__((always_inline)) inline void Masks(const Utf8Block& k, __m512i b,
                                                                  Utf8Masks& m) {
    m.upper = _mm512_movepi8_mask(b);
    m.cont = _mm512_cmplt_epi8_mask(b, k.contBelow);
    m.lead2 = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, k.leadBase), k.leadSpan);
}

// The continuations among the 64 bytes b.
VECTOR512_TARGET __attribute__((always_inline)) inline uint64_t Continuations(const Utf8Block& k,
                                                                              __m512i b) {
    return _mm512_cmplt_epi8_mask(b, k.contBelow);
}

// The masks of the 64 bytes b, and whether they are all ASCII and two-byte
// characters (carry: whether the byte before them was a lead): every byte
// from 0xC0 up such a lead, every continuation right after one. Zero when
// they are; otherwise the plain loop takes over.
VECTOR512_TARGET __attribute__((always_inline)) inline uint64_t Faults(const Utf8Block& k,
                                                                       __m512i b, uint64_t carry,
                                                                       Utf8Masks& m) {
    Masks(k, b, m);
    return ((m.upper & ~m.cont) ^ m.lead2) | (m.cont ^ ((m.lead2 << 1) | carry));
}

// Writes the units of the 64 bytes b (next: the bytes one further on), of
// which those in the mask live are the text's and all are known to be ASCII
// and two-byte characters, into d. Returns the units written.
VECTOR512_TARGET __attribute__((always_inline)) inline int Emit(const Utf8Block& k, __m512i b,
                                                                __m512i next, const Utf8Masks& m,
                                                                uint64_t live, char16_t* d,
                                                                bool wholeStores) {
    // At every position the unit a character starting there makes: its low
    // byte (lead's low two bits, next byte's six) and high byte.
    const __m512i shifted = _mm512_slli_epi16(b, 6);  // a byte's bits 0-1 to 6-7
    const __m512i low = _mm512_mask_blend_epi8(
        m.upper, b, _mm512_ternarylogic_epi32(k.lowSix, next, shifted, 0xCA));
    const __m512i high =
        _mm512_maskz_mov_epi8(m.upper, _mm512_and_si512(_mm512_srli_epi16(b, 2), k.lowThree));
    const uint64_t starts = ~m.cont & live;
    const __m512i lows = _mm512_maskz_compress_epi8(starts, low);
    const __m512i highs = _mm512_maskz_compress_epi8(starts, high);
    const __m512i first = _mm512_permutex2var_epi8(lows, k.lowOrder, highs);
    const __m512i second = _mm512_permutex2var_epi8(lows, k.highOrder, highs);
    const int units = __builtin_popcountll(starts);
    if (wholeStores) {
        _mm512_storeu_si512(d, first);
        _mm512_storeu_si512(d + 32, second);
    } else {
        const int head = units < 32 ? units : 32;
        _mm512_mask_storeu_epi16(d, _bzhi_u32(~0u, static_cast<unsigned>(head)), first);
        _mm512_mask_storeu_epi16(d + 32, _bzhi_u32(~0u, static_cast<unsigned>(units - head)),
                                 second);
    }
    return units;
}

// Whether the units of the bytes of b in the mask live (one for each but
// continuations) fit in room units.
VECTOR512_TARGET __attribute__((always_inline)) inline bool Fits(const Utf8Block& k, __m512i b,
                                                                 uint64_t live, ptrdiff_t room) {
    return __builtin_popcountll(~Continuations(k, b) & live) <= room;
}

// Decodes the 64 bytes b (next: the bytes one further on) of which those
// in the mask live are the text's into d, if they are all ASCII and two-byte
// characters; carry says whether the byte before them was a lead, and
// becomes whether their last is. Returns the units written, or -1 (nothing
// written).
VECTOR512_TARGET __attribute__((always_inline)) inline int DecodeBlock(const Utf8Block& k,
                                                                       __m512i b, __m512i next,
                                                                       uint64_t live,
                                                                       uint64_t& carry, char16_t* d,
                                                                       bool wholeStores) {
    Utf8Masks m;
    if (Faults(k, b, carry, m) != 0) {
        return -1;
    }
    carry = m.lead2 >> 63;
    return Emit(k, b, next, m, live, d, wholeStores);
}

VECTOR512_TARGET int Utf8ToWide(const unsigned char* s, int n, char16_t*& dst,
                                const char16_t* scratchEnd, bool bounded) {
    char16_t* d = dst;  // local, as above
    Utf8Block k;
    k.lowOrder = _mm512_load_si512(kInterleave.at);
    k.highOrder = _mm512_add_epi8(k.lowOrder, _mm512_set1_epi8(32));
    k.leadBase = _mm512_set1_epi8(static_cast<char>(0xC2));
    k.leadSpan = _mm512_set1_epi8(0x1E);
    k.contBelow = _mm512_set1_epi8(-64);
    k.lowSix = _mm512_set1_epi8(0x3F);
    k.lowThree = _mm512_set1_epi8(0x07);
    // Whether the last byte of the block before was a lead: its unit is
    // written, and this block's first byte must be its continuation.
    uint64_t carry = 0;
    int i = 0;
    // Blocks a fixed 64 bytes apart, so that the next load never waits for
    // this block's bytes; the byte after each one is read too. Whole stores
    // where the caller lets them run past the units: they cost less than
    // masked ones.
    // Two blocks a step while the scratch room takes both whole stores. A
    // block's check there needs nothing of the block before (every lead
    // followed by a continuation, looking at the bytes one further on, and
    // so every continuation after a lead), so neither block waits for the
    // other; only the text's first byte is looked at alone.
    if (n >= 129 && (s[0] & 0xC0) != 0x80) {
        for (; i + 129 <= n && scratchEnd != nullptr && scratchEnd - d >= 128; i += 128) {
            const __m512i a = _mm512_loadu_si512(s + i);
            const __m512i b = _mm512_loadu_si512(s + i + 64);
            const __m512i nextA = _mm512_loadu_si512(s + i + 1);
            const __m512i nextB = _mm512_loadu_si512(s + i + 65);
            Utf8Masks ma;
            Utf8Masks mb;
            Masks(k, a, ma);
            Masks(k, b, mb);
            const uint64_t faults =
                (((ma.upper & ~ma.cont) ^ ma.lead2) | (ma.lead2 ^ Continuations(k, nextA))) |
                (((mb.upper & ~mb.cont) ^ mb.lead2) | (mb.lead2 ^ Continuations(k, nextB)));
            if (faults != 0) {
                break;  // the loop below takes the first block again, alone
            }
            d += Emit(k, a, nextA, ma, ~0ull, d, true);
            d += Emit(k, b, nextB, mb, ~0ull, d, true);
        }
        // Whether the last byte done is a lead (its continuation, checked,
        // is the next byte).
        carry = i > 0 && s[i - 1] >= 0xC2 && s[i - 1] <= 0xDF;
    }
    for (; i + 65 <= n; i += 64) {
        const __m512i b = _mm512_loadu_si512(s + i);
        const bool wholeStores = scratchEnd != nullptr && scratchEnd - d >= 64;
        if (bounded && !wholeStores && !Fits(k, b, ~0ull, scratchEnd - d)) {
            break;
        }
        const int units =
            DecodeBlock(k, b, _mm512_loadu_si512(s + i + 1), ~0ull, carry, d, wholeStores);
        if (units < 0) {
            break;
        }
        d += units;
    }
    if (i + 65 > n && i < n) {
        // The last block, shorter, read masked (its dead bytes are zeros);
        // a lead on the text's last byte, cut short, is left to the plain
        // loop.
        const int left = n - i;
        const uint64_t live = _bzhi_u64(~0ull, static_cast<unsigned>(left));
        const __m512i b = _mm512_maskz_loadu_epi8(live, s + i);
        const __m512i next = _mm512_maskz_loadu_epi8(live >> 1, s + i + 1);
        const uint64_t before = carry;
        if ((_mm512_cmplt_epu8_mask(_mm512_sub_epi8(b, k.leadBase), k.leadSpan) >> (left - 1)) ==
                0 &&
            (!bounded || Fits(k, b, live, scratchEnd - d))) {
            const int units = DecodeBlock(k, b, next, live, carry, d, false);
            if (units >= 0) {
                dst = d + units;
                return n;
            }
        }
        carry = before;
    }
    if (carry != 0 && (s[i] & 0xC0) != 0x80) {
        // The last lead was not followed by a continuation: its unit goes,
        // and the plain loop looks at it again.
        dst = d - 1;
        return i - 1;
    }
    dst = d;
    // A continuation already used with the lead before it is skipped.
    return i + static_cast<int>(carry);
}

// Units from s to the next 64-byte line (0 when s is on one, or on an odd
// address, which no step in units reaches): the loops take those alone
// first, as whole loads that cross no line cost less.
int LineHead(const char16_t* s) {
    const auto at = reinterpret_cast<uintptr_t>(s);
    return (at & 1) != 0 ? 0 : static_cast<int>((64 - (at & 63)) / 2) & 31;
}

VECTOR512_TARGET int FirstZero(const char16_t* s, int n) {
    // Four blocks a step folded into one by their least units; the block
    // with a zero, and the last ones, one at a time.
    int i = 0;
    // Up to a 64-byte line first.
    const int head = LineHead(s);
    if (head > 0 && n >= 128 + head) {
        const __mmask32 live = _bzhi_u32(~0u, static_cast<unsigned>(head));
        const __m512i w = _mm512_maskz_loadu_epi16(live, s);
        const uint32_t zeros = _mm512_mask_testn_epi16_mask(live, w, w);
        if (zeros != 0) {
            return __builtin_ctz(zeros);
        }
        i = head;
    }
    for (; i + 128 <= n; i += 128) {
        const __m512i least = _mm512_min_epu16(
            _mm512_min_epu16(_mm512_loadu_si512(s + i), _mm512_loadu_si512(s + i + 32)),
            _mm512_min_epu16(_mm512_loadu_si512(s + i + 64), _mm512_loadu_si512(s + i + 96)));
        if (_mm512_testn_epi16_mask(least, least) != 0) {
            break;
        }
    }
    for (; i < n; i += 32) {
        const __mmask32 live = _bzhi_u32(~0u, static_cast<unsigned>(n - i < 32 ? n - i : 32));
        const __m512i w = _mm512_maskz_loadu_epi16(live, s + i);
        const uint32_t zeros = _mm512_mask_testn_epi16_mask(live, w, w);
        if (zeros != 0) {
            return i + __builtin_ctz(zeros);
        }
    }
    return n;
}

VECTOR512_TARGET int64_t Utf8Bytes(const char16_t* s, int n, bool& surrogates, bool& zeros) {
    // All in vector lanes, no mask moved out per block: the extra bytes of
    // each unit (0, 1 or 2) summed in word lanes, and the least unit and
    // the least distance above U+D800 kept, which tell zeros and surrogates.
    // The extra bytes by the unit's top nine bits (at most 31): 0 for
    // ASCII, 1 below U+0800, 2 from there.
    const __m512i extraByTop = _mm512_set_epi16(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1,
                                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0);
    const __m512i topMost = _mm512_set1_epi16(31);
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i d800 = _mm512_set1_epi16(static_cast<short>(0xD800));
    __m512i least = _mm512_set1_epi16(-1);
    __m512i leastAbove = _mm512_set1_epi16(-1);
    int64_t bytes = n;
    int i = 0;
    while (i < n) {
        // Lanes grow by at most 2 a block: summed before they could overflow.
        const int stop = n - i > 32 * 8192 ? i + 32 * 8192 : n;
        __m512i extra = _mm512_setzero_si512();
        for (; i < stop; i += 32) {
            // Whole loads but for the last block, whose dead lanes are made
            // ASCII letters, which change nothing.
            const __m512i w = stop - i >= 32
                                  ? _mm512_loadu_si512(s + i)
                                  : _mm512_mask_loadu_epi16(
                                        _mm512_set1_epi16('a'),
                                        _bzhi_u32(~0u, static_cast<unsigned>(stop - i)), s + i);
            const __m512i top = _mm512_min_epu16(_mm512_srli_epi16(w, 7), topMost);
            extra = _mm512_add_epi16(extra, _mm512_permutexvar_epi16(top, extraByTop));
            least = _mm512_min_epu16(least, w);
            leastAbove = _mm512_min_epu16(leastAbove, _mm512_sub_epi16(w, d800));
        }
        bytes += _mm512_reduce_add_epi32(_mm512_madd_epi16(extra, one));
    }
    surrogates = _mm512_cmplt_epu16_mask(leastAbove, _mm512_set1_epi16(0x800)) != 0;
    zeros = _mm512_cmpeq_epi16_mask(least, _mm512_setzero_si512()) != 0;
    return bytes;
}

VECTOR512_TARGET int64_t Utf16Units(const unsigned char* s, int n) {
    // A unit for every byte but continuations (0x80-0xBF, below -64 as
    // signed bytes); four-byte leads, rare, are looked for in a second pass
    // only when the greatest byte says there are any.
    const __m512i contBelow = _mm512_set1_epi8(-64);
    __m512i greatest = _mm512_setzero_si512();
    int64_t units = n;
    int i = 0;
    for (; i + 128 <= n; i += 128) {
        const __m512i a = _mm512_loadu_si512(s + i);
        const __m512i b = _mm512_loadu_si512(s + i + 64);
        units -= __builtin_popcountll(_mm512_cmplt_epi8_mask(a, contBelow)) +
                 __builtin_popcountll(_mm512_cmplt_epi8_mask(b, contBelow));
        greatest = _mm512_max_epu8(greatest, _mm512_max_epu8(a, b));
    }
    for (; i + 64 <= n; i += 64) {
        const __m512i b = _mm512_loadu_si512(s + i);
        units -= __builtin_popcountll(_mm512_cmplt_epi8_mask(b, contBelow));
        greatest = _mm512_max_epu8(greatest, b);
    }
    if (i < n) {
        // The dead lanes of the last block are zeros: neither kind.
        const __m512i b =
            _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, static_cast<unsigned>(n - i)), s + i);
        units -= __builtin_popcountll(_mm512_cmplt_epi8_mask(b, contBelow));
        greatest = _mm512_max_epu8(greatest, b);
    }
    const __m512i fourLead = _mm512_set1_epi8(static_cast<char>(0xF0));
    if (_mm512_cmpge_epu8_mask(greatest, fourLead) == 0) {
        return units;
    }
    for (i = 0; i < n; i += 64) {
        const __mmask64 live = _bzhi_u64(~0ull, static_cast<unsigned>(n - i < 64 ? n - i : 64));
        const __m512i b = _mm512_maskz_loadu_epi8(live, s + i);
        units += __builtin_popcountll(_mm512_cmpge_epu8_mask(b, fourLead));
    }
    return units;
}

const Loops kAvx512 = {Cp1251ToWide, WideToCp1251, WideToUtf8, Utf8ToWide,
                       FirstZero,    Utf8Bytes,    Utf16Units};

}  // namespace

const Loops* Avx512Loops() {
    return &kAvx512;
}

#else

const Loops* Avx512Loops() {
    return nullptr;
}

#endif

}  // namespace platform::vec
