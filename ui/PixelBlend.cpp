#include "ui/PixelBlend.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELOTAK_PIXELBLEND_X86 1
#include <immintrin.h>
#endif

namespace pixelblend {
namespace {

// ---- plain ----

uint8_t Blend(uint32_t channel, uint32_t pixel, uint32_t alpha) {
    return static_cast<uint8_t>((channel * alpha + pixel * (255 - alpha)) >> 8);
}

void AlphaRow24Plain(const uint8_t* s, uint8_t* d, int count) {
    for (int i = 0; i < count; ++i, s += 4, d += 3) {
        const uint32_t a = s[3];
        d[0] = Blend(s[0], d[0], a);
        d[1] = Blend(s[1], d[1], a);
        d[2] = Blend(s[2], d[2], a);
    }
}

void ColourRun24Plain(uint8_t* d, int count, uint32_t colour) {
    const uint32_t a = colour >> 24;
    const uint32_t blue = colour & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t red = (colour >> 16) & 0xFF;
    for (int i = 0; i < count; ++i, d += 3) {
        d[0] = Blend(blue, d[0], a);
        d[1] = Blend(green, d[1], a);
        d[2] = Blend(red, d[2], a);
    }
}

#ifdef VELOTAK_PIXELBLEND_X86

// Every sum (c * a + p * (255 - a)) stays below 65536, so 16-bit lanes hold
// it exactly; the vector loops compute the rule itself, lane by lane. No
// loop reads or writes a byte outside the row, and none stores over bytes
// that a later load of the same loop reads (a load that straddles an
// earlier store stalls the processor).

// A colour's three terms (channel * alpha) and the destination's weight.
struct ColourTerms {
    uint16_t blue, green, red;
    uint16_t keep;  // 255 - alpha, the destination's weight
};

ColourTerms TermsOf(uint32_t colour) {
    const uint32_t a = colour >> 24;
    return ColourTerms{static_cast<uint16_t>((colour & 0xFF) * a),
                       static_cast<uint16_t>(((colour >> 8) & 0xFF) * a),
                       static_cast<uint16_t>(((colour >> 16) & 0xFF) * a),
                       static_cast<uint16_t>(255 - a)};
}

// Eight lanes of terms for the bytes from `first` on (blue, green, red, ...
// by the byte's place in its pixel).
__m128i TermLanes(const ColourTerms& t, int first) {
    const auto b = static_cast<short>(t.blue);
    const auto g = static_cast<short>(t.green);
    const auto r = static_cast<short>(t.red);
    switch (first % 3) {
        case 0:
            return _mm_setr_epi16(b, g, r, b, g, r, b, g);
        case 1:
            return _mm_setr_epi16(g, r, b, g, r, b, g, r);
        default:
            return _mm_setr_epi16(r, b, g, r, b, g, r, b);
    }
}

// ---- SSE2 ----

// Four pixels per step: their 12 bytes are read and written as 8 and 4,
// spread into one 32-bit lane per pixel for the arithmetic.
int AlphaRow24Sse2Steps(const uint8_t* s, uint8_t* d, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 4 <= count; i += 4, s += 16, d += 12) {
        uint64_t head;
        uint32_t tail;
        std::memcpy(&head, d, 8);
        std::memcpy(&tail, d + 8, 4);
        const __m128i dst = _mm_set_epi32(
            static_cast<int>(tail >> 8),
            static_cast<int>(((head >> 48) | (uint64_t{tail} << 16)) & 0xFFFFFF),
            static_cast<int>((head >> 24) & 0xFFFFFF), static_cast<int>(head & 0xFFFFFF));
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i sLo = _mm_unpacklo_epi8(src, zero);
        const __m128i sHi = _mm_unpackhi_epi8(src, zero);
        const __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF);
        const __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF);
        const __m128i rLo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(sLo, aLo),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(full, aLo))),
            8);
        const __m128i rHi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(sHi, aHi),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(full, aHi))),
            8);
        const __m128i r = _mm_packus_epi16(rLo, rHi);
        const auto p0 = static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(r)));
        const auto p1 =
            static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4))));
        const auto p2 =
            static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 8))));
        const auto p3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 12)));
        head = (p0 & 0xFFFFFF) | (p1 & 0xFFFFFF) << 24 | p2 << 48;
        tail = static_cast<uint32_t>((p2 >> 16) & 0xFF) | p3 << 8;
        std::memcpy(d, &head, 8);
        std::memcpy(d + 8, &tail, 4);
    }
    return i;
}

void AlphaRow24Sse2(const uint8_t* s, uint8_t* d, int count) {
    const int done = AlphaRow24Sse2Steps(s, d, count);
    AlphaRow24Plain(s + 4 * done, d + 3 * done, count - done);
}

// Sixteen pixels (48 bytes, where the colour's bytes line up again) per step.
int ColourRun24Sse2Steps(uint8_t* d, int count, const ColourTerms& t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(t.keep));
    __m128i add[6];
    for (int k = 0; k < 6; ++k) {
        add[k] = TermLanes(t, 8 * k);
    }
    int i = 0;
    for (; i + 16 <= count; i += 16, d += 48) {
        for (int k = 0; k < 3; ++k) {
            auto* at = reinterpret_cast<__m128i*>(d + 16 * k);
            const __m128i p = _mm_loadu_si128(at);
            const __m128i lo = _mm_srli_epi16(
                _mm_add_epi16(add[2 * k], _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), keep)), 8);
            const __m128i hi = _mm_srli_epi16(
                _mm_add_epi16(add[2 * k + 1], _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), keep)),
                8);
            _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
        }
    }
    return i;
}

void ColourRun24Sse2(uint8_t* d, int count, uint32_t colour) {
    const int done = ColourRun24Sse2Steps(d, count, TermsOf(colour));
    ColourRun24Plain(d + 3 * done, count - done, colour);
}

// ---- AVX2 ----

#define VELOTAK_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
    __builtin_cpu_init();  // idempotent; right even before main
    return __builtin_cpu_supports("avx2");
}

// Eight pixels whose 24 bytes stand as 12 in each half of dst (the 4 bytes
// after them in each half do not matter) with their 32 source bytes; the
// result stands the same way.
VELOTAK_AVX2 __m256i BlendEight(__m256i src, __m256i dst) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i channels =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i alphas =
        _mm256_setr_epi8(3, 3, 3, 7, 7, 7, 11, 11, 11, 15, 15, 15, -1, -1, -1, -1, 3, 3, 3, 7, 7, 7,
                         11, 11, 11, 15, 15, 15, -1, -1, -1, -1);
    const __m256i c = _mm256_shuffle_epi8(src, channels);
    const __m256i a = _mm256_shuffle_epi8(src, alphas);
    const __m256i aLo = _mm256_unpacklo_epi8(a, zero);
    const __m256i aHi = _mm256_unpackhi_epi8(a, zero);
    const __m256i rLo = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(c, zero), aLo),
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), _mm256_sub_epi16(full, aLo))),
        8);
    const __m256i rHi = _mm256_srli_epi16(
        _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(c, zero), aHi),
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), _mm256_sub_epi16(full, aHi))),
        8);
    return _mm256_packus_epi16(rLo, rHi);
}

// Sixteen pixels per step: their 48 bytes are read as three 16-byte loads,
// cut into four 12-byte quarters for the arithmetic and joined again.
VELOTAK_AVX2 int AlphaRow24Avx2Steps(const uint8_t* s, uint8_t* d, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16, s += 64, d += 48) {
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16));
        const __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 32));
        const __m256i first =
            _mm256_inserti128_si256(_mm256_castsi128_si256(l0), _mm_alignr_epi8(l1, l0, 12), 1);
        const __m256i second = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_alignr_epi8(l2, l1, 8)), _mm_srli_si128(l2, 4), 1);
        const __m256i r01 =
            BlendEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), first);
        const __m256i r23 =
            BlendEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), second);
        const __m128i q0 = _mm256_castsi256_si128(r01);
        const __m128i q1 = _mm256_extracti128_si256(r01, 1);
        const __m128i q2 = _mm256_castsi256_si128(r23);
        const __m128i q3 = _mm256_extracti128_si256(r23, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_blend_epi16(q0, _mm_slli_si128(q1, 12), 0xC0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_blend_epi16(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8), 0xF0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_blend_epi16(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4), 0xFC));
    }
    return i;
}

void AlphaRow24Avx2(const uint8_t* s, uint8_t* d, int count) {
    const int done = AlphaRow24Avx2Steps(s, d, count);
    AlphaRow24Sse2(s + 4 * done, d + 3 * done, count - done);
}

// Thirty-two pixels (96 bytes, three 32-byte loads) per step. Unpacking
// takes bytes 0-7 and 16-23 of a load into the low lanes, 8-15 and 24-31
// into the high ones, and the colour terms are laid out the same way.
VELOTAK_AVX2 int ColourRun24Avx2Steps(uint8_t* d, int count, const ColourTerms& t) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi16(static_cast<short>(t.keep));
    __m256i add[6];
    for (int k = 0; k < 3; ++k) {
        add[2 * k] = _mm256_set_m128i(TermLanes(t, 32 * k + 16), TermLanes(t, 32 * k));
        add[2 * k + 1] = _mm256_set_m128i(TermLanes(t, 32 * k + 24), TermLanes(t, 32 * k + 8));
    }
    int i = 0;
    for (; i + 32 <= count; i += 32, d += 96) {
        for (int k = 0; k < 3; ++k) {
            auto* at = reinterpret_cast<__m256i*>(d + 32 * k);
            const __m256i p = _mm256_loadu_si256(at);
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(add[2 * k],
                                 _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), keep)),
                8);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(add[2 * k + 1],
                                 _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), keep)),
                8);
            _mm256_storeu_si256(at, _mm256_packus_epi16(lo, hi));
        }
    }
    return i;
}

void ColourRun24Avx2(uint8_t* d, int count, uint32_t colour) {
    const ColourTerms terms = TermsOf(colour);
    const int done = ColourRun24Avx2Steps(d, count, terms);
    const int more = ColourRun24Sse2Steps(d + 3 * done, count - done, terms);
    ColourRun24Plain(d + 3 * (done + more), count - done - more, colour);
}

// ---- AVX-512 ----

#define VELOTAK_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,bmi2")))

bool HasAvx512() {
    __builtin_cpu_init();
    return HasAvx2() && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}

// Byte permutations that gather, for each 64-byte block of a 192-byte run
// of destination pixels, the source's colour bytes and alphas lined up with
// it; block k draws on source blocks k and k + 1 (its 64 pixels' sources
// lie in 256 bytes).
struct WideIndexes {
    alignas(64) uint8_t channel[3][64];
    alignas(64) uint8_t alpha[3][64];
};

constexpr WideIndexes MakeWideIndexes() {
    WideIndexes w{};
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 64; ++b) {
            const int at = 64 * k + b;  // destination byte in the run
            const int pixel = at / 3;
            w.channel[k][b] = static_cast<uint8_t>(4 * pixel + at % 3 - 64 * k);
            w.alpha[k][b] = static_cast<uint8_t>(4 * pixel + 3 - 64 * k);
        }
    }
    return w;
}

constexpr WideIndexes kWideIndexes = MakeWideIndexes();

// c over dst with alphas a, 64 bytes at a time, the even bytes and the odd
// ones each in the 16-bit lanes: no byte shuffles, which would queue behind
// the permutes.
VELOTAK_AVX512 __m512i Blend64(__m512i c, __m512i a, __m512i dst) {
    const __m512i low = _mm512_set1_epi16(0x00FF);
    const __m512i high = _mm512_set1_epi16(static_cast<short>(0xFF00));
    const __m512i aEven = _mm512_and_si512(a, low);
    const __m512i aOdd = _mm512_srli_epi16(a, 8);
    const __m512i even = _mm512_add_epi16(
        _mm512_mullo_epi16(_mm512_and_si512(c, low), aEven),
        _mm512_mullo_epi16(_mm512_and_si512(dst, low), _mm512_xor_si512(aEven, low)));
    const __m512i odd = _mm512_add_epi16(
        _mm512_mullo_epi16(_mm512_srli_epi16(c, 8), aOdd),
        _mm512_mullo_epi16(_mm512_srli_epi16(dst, 8), _mm512_xor_si512(aOdd, low)));
    // The even result's high byte goes down; the odd one's stays where it is.
    return _mm512_or_si512(_mm512_srli_epi16(even, 8), _mm512_and_si512(odd, high));
}

// The bytes of 64-byte block `block` that lie within the first `total`.
VELOTAK_AVX512 __mmask64 BytesIn(int total, int block) {
    const int left = total - 64 * block;
    if (left >= 64) {
        return ~0ull;
    }
    return left <= 0 ? 0 : _bzhi_u64(~0ull, static_cast<unsigned>(left));
}

// Sixty-four pixels per step; the last step, of fewer, reads and writes
// through masks.
VELOTAK_AVX512 void AlphaRow24Avx512(const uint8_t* s, uint8_t* d, int count) {
    __m512i channel[3];
    __m512i alpha[3];
    for (int k = 0; k < 3; ++k) {
        channel[k] = _mm512_load_si512(kWideIndexes.channel[k]);
        alpha[k] = _mm512_load_si512(kWideIndexes.alpha[k]);
    }
    for (int i = 0; i < count; i += 64, s += 256, d += 192) {
        const int n = count - i < 64 ? count - i : 64;
        __m512i src[4];
        for (int k = 0; k < 4; ++k) {
            src[k] = _mm512_maskz_loadu_epi8(BytesIn(4 * n, k), s + 64 * k);
        }
        for (int k = 0; k < 3; ++k) {
            const __mmask64 frame = BytesIn(3 * n, k);
            if (frame == 0) {
                break;
            }
            const __m512i c = _mm512_permutex2var_epi8(src[k], channel[k], src[k + 1]);
            const __m512i a = _mm512_permutex2var_epi8(src[k], alpha[k], src[k + 1]);
            const __m512i dst = _mm512_maskz_loadu_epi8(frame, d + 64 * k);
            _mm512_mask_storeu_epi8(d + 64 * k, frame, Blend64(c, a, dst));
        }
    }
}

// Which 16-bit lanes of the colour terms carry blue and which green (the
// rest red), for the even and the odd bytes of each 64-byte block of a
// 192-byte run.
struct WideTermMasks {
    __mmask32 blue[3][2];
    __mmask32 green[3][2];
};

constexpr WideTermMasks MakeWideTermMasks() {
    WideTermMasks m{};
    for (int k = 0; k < 3; ++k) {
        for (int odd = 0; odd < 2; ++odd) {
            for (int lane = 0; lane < 32; ++lane) {
                const int channel = (64 * k + 2 * lane + odd) % 3;
                if (channel == 0) {
                    m.blue[k][odd] |= __mmask32{1} << lane;
                } else if (channel == 1) {
                    m.green[k][odd] |= __mmask32{1} << lane;
                }
            }
        }
    }
    return m;
}

constexpr WideTermMasks kWideTermMasks = MakeWideTermMasks();

// Sixty-four pixels (192 bytes) per step, even and odd bytes apart as in
// Blend64; the rest goes to the narrower loops.
VELOTAK_AVX512 int ColourRun24Avx512Steps(uint8_t* d, int count, const ColourTerms& t) {
    const __m512i low = _mm512_set1_epi16(0x00FF);
    const __m512i high = _mm512_set1_epi16(static_cast<short>(0xFF00));
    const __m512i keep = _mm512_set1_epi16(static_cast<short>(t.keep));
    const __m512i blue = _mm512_set1_epi16(static_cast<short>(t.blue));
    const __m512i green = _mm512_set1_epi16(static_cast<short>(t.green));
    const __m512i red = _mm512_set1_epi16(static_cast<short>(t.red));
    __m512i add[3][2];
    for (int k = 0; k < 3; ++k) {
        for (int odd = 0; odd < 2; ++odd) {
            add[k][odd] = _mm512_mask_mov_epi16(
                _mm512_mask_mov_epi16(red, kWideTermMasks.green[k][odd], green),
                kWideTermMasks.blue[k][odd], blue);
        }
    }
    int i = 0;
    for (; i + 64 <= count; i += 64, d += 192) {
        for (int k = 0; k < 3; ++k) {
            const __m512i p = _mm512_loadu_si512(d + 64 * k);
            const __m512i even =
                _mm512_add_epi16(add[k][0], _mm512_mullo_epi16(_mm512_and_si512(p, low), keep));
            const __m512i odd =
                _mm512_add_epi16(add[k][1], _mm512_mullo_epi16(_mm512_srli_epi16(p, 8), keep));
            _mm512_storeu_si512(d + 64 * k, _mm512_or_si512(_mm512_srli_epi16(even, 8),
                                                            _mm512_and_si512(odd, high)));
        }
    }
    return i;
}

void ColourRun24Avx512(uint8_t* d, int count, uint32_t colour) {
    const int done = ColourRun24Avx512Steps(d, count, TermsOf(colour));
    ColourRun24Avx2(d + 3 * done, count - done, colour);
}

#endif  // VELOTAK_PIXELBLEND_X86

Path Choose() {
#ifdef VELOTAK_PIXELBLEND_X86
    if (HasAvx512()) {
        return Path::Avx512;
    }
    return HasAvx2() ? Path::Avx2 : Path::Sse2;
#else
    return Path::Plain;
#endif
}

// The loops of one path.
struct Loops {
    void (*alphaRow)(const uint8_t*, uint8_t*, int);
    void (*colourRun)(uint8_t*, int, uint32_t);
};

const Loops& LoopsOf(Path path) {
    static constexpr Loops kPlain{AlphaRow24Plain, ColourRun24Plain};
#ifdef VELOTAK_PIXELBLEND_X86
    static constexpr Loops kSse2{AlphaRow24Sse2, ColourRun24Sse2};
    static constexpr Loops kAvx2{AlphaRow24Avx2, ColourRun24Avx2};
    static constexpr Loops kAvx512{AlphaRow24Avx512, ColourRun24Avx512};
    switch (path) {
        case Path::Sse2:
            return kSse2;
        case Path::Avx2:
            return kAvx2;
        case Path::Avx512:
            return kAvx512;
        default:
            break;
    }
#endif
    return kPlain;
}

}  // namespace

bool Available(Path path) {
    switch (path) {
        case Path::Plain:
            return true;
#ifdef VELOTAK_PIXELBLEND_X86
        case Path::Sse2:
            return true;
        case Path::Avx2:
            return HasAvx2();
        case Path::Avx512:
            return HasAvx512();
#endif
        default:
            return false;
    }
}

Path Widest() {
    static const Path widest = Choose();
    return widest;
}

void AlphaRow24(Path path, const uint8_t* source, uint8_t* destination, int count) {
    LoopsOf(path).alphaRow(source, destination, count);
}

void ColourRun24(Path path, uint8_t* destination, int count, uint32_t colour) {
    LoopsOf(path).colourRun(destination, count, colour);
}

}  // namespace pixelblend
