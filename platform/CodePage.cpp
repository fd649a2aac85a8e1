#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/CodePageVector.h"

namespace platform {
namespace {

// Upper half of code page 1251. 0x98 has no character of its own; like the
// handheld we pass it through as U+0098 so every byte survives a round trip.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char16_t kReplacement = 0xFFFD;

int ResolveCodePage(int codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

// Collects output and checks it against the caller's room; with no room
// given it only counts.
template <typename T>
class Sink {
public:
    Sink(T* dst, int room) : dst_(dst), room_(room) {}
    void Put(T v) {
        if (room_ > 0) {
            if (count_ >= room_) {
                overflow_ = true;
                return;
            }
            dst_[count_] = v;
        }
        ++count_;
    }
    int Result() const { return overflow_ ? 0 : count_; }

private:
    T* dst_;
    int room_;
    int count_ = 0;
    bool overflow_ = false;
};

int Length8(const char* src, int n) {
    return n < 0 ? static_cast<int>(std::strlen(src)) + 1 : n;
}

int Length16(const char16_t* src, int n) {
    if (n >= 0)
        return n;
    int len = 0;
    while (src[len] != 0) ++len;
    return len + 1;
}

// Decodes one UTF-8 sequence at s[i..n); returns the code point or -1 and
// advances i past what was consumed (at least one byte).
int32_t DecodeUtf8(const unsigned char* s, int n, int& i) {
    unsigned char b = s[i++];
    if (b < 0x80)
        return b;
    int extra;
    int32_t cp;
    int32_t min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= n || (s[i] & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (s[i++] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return cp;
}

// The plain decoder with a sink: used when the caller's room may be too
// small or only a count is wanted.
int Utf8ToWideSink(const unsigned char* s, int n, char16_t* dst, int room) {
    Sink<char16_t> out(dst, room);
    int i = 0;
    while (i < n) {
        int start = i;
        int32_t cp = DecodeUtf8(s, n, i);
        if (cp < 0) {
            // One replacement per bad byte; the bytes after it get their own look.
            i = start + 1;
            out.Put(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(static_cast<char16_t>(cp));
        }
    }
    return out.Result();
}

uint64_t Load8(const void* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Whether the eight bytes at s are all ASCII.
bool Ascii8(const unsigned char* s) {
    return (Load8(s) & 0x8080808080808080ull) == 0;
}

// Whether the eight units at s are all ASCII.
bool Ascii8(const char16_t* s) {
    return ((Load8(s) | Load8(s + 4)) & 0xFF80FF80FF80FF80ull) == 0;
}

// How a run of decoding ended.
enum class Decoded { kAll, kInvalid, kNoRoom };

// Decodes s[i..n) into d, which has room for one unit per byte unless
// bounded: stops at the first bad sequence when strict (kInvalid), otherwise
// writes a replacement for each bad byte. Advances d past what it wrote.
// Units before scratchEnd (if any) may be written past the result; when
// bounded, none at or past it are written, and a text whose units do not
// fit stops with kNoRoom.
Decoded DecodeUtf8Run(const unsigned char* s, int n, char16_t*& d, bool strict,
                      const char16_t* scratchEnd = nullptr, bool bounded = false) {
    // The most units a stretch below makes: 64 bytes, seven more from the
    // last ASCII step.
    constexpr int kStretchUnits = 71;
    const vec::Loops* loops = vec::Active();
    int i = 0;
    while (i < n) {
        if (loops != nullptr) {
            i += loops->utf8ToWide(s + i, n - i, d, scratchEnd, bounded);
        }
        // Near the end of a bounded room, a stretch that surely fits: its
        // sequences all but the last make at most a unit a byte, and the
        // last (started inside it) at most two; no ASCII steps.
        int stretch = 64;
        bool checked = false;
        if (bounded && scratchEnd - d < kStretchUnits) {
            const int room = static_cast<int>(scratchEnd - d);
            if (i < n && room < (s[i] >= 0xF0 ? 2 : 1)) {
                return Decoded::kNoRoom;
            }
            checked = true;
            stretch = room >= 2 ? room - 1 : 1;
        }
        // A stretch that the wide loop left: plain decoding, eight ASCII bytes
        // at a time where it can.
        const int end = std::min(n, i + stretch);
        while (i < end) {
            const unsigned char b = s[i];
            if (b < 0x80 && !checked && i + 8 <= n && Ascii8(s + i)) {
                for (int k = 0; k < 8; ++k) d[k] = s[i + k];
                d += 8;
                i += 8;
                continue;
            }
            // Two-byte characters (most non-Latin text) without the general
            // decoder: a lead 0xC2-0xDF and one continuation.
            if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
                *d++ = static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
                i += 2;
                continue;
            }
            const int start = i;
            int32_t cp = DecodeUtf8(s, n, i);
            if (cp < 0) {
                if (strict) {
                    return Decoded::kInvalid;
                }
                i = start + 1;
                *d++ = kReplacement;
            } else if (cp >= 0x10000) {
                cp -= 0x10000;
                *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *d++ = static_cast<char16_t>(cp);
            }
        }
    }
    return Decoded::kAll;
}

int Utf8ToWide(const char* src, int n, char16_t* dst, int room) {
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    // No byte makes more than one unit (four make two), so with room for n
    // the output fits without a check per unit.
    if (room < n) {
        return Utf8ToWideSink(s, n, dst, room);
    }
    char16_t* d = dst;
    DecodeUtf8Run(s, n, d, false);
    return static_cast<int>(d - dst);
}

void PutUtf8(Sink<char>& out, uint32_t cp) {
    if (cp < 0x80) {
        out.Put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.Put(static_cast<char>(0xC0 | (cp >> 6)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.Put(static_cast<char>(0xE0 | (cp >> 12)));
        out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.Put(static_cast<char>(0xF0 | (cp >> 18)));
        out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The plain encoder with a sink, for a destination too small for all of it.
int WideToUtf8Sink(const char16_t* src, int n, char* dst, int room) {
    Sink<char> out(dst, room);
    for (int i = 0; i < n; ++i) {
        uint32_t u = src[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            uint32_t low = src[++i];
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            PutUtf8(out, kReplacement);
        } else {
            PutUtf8(out, u);
        }
    }
    return out.Result();
}

bool IsSurrogate(char16_t u) {
    return (u & 0xF800) == 0xD800;
}

// Where the first surrogate is (n when none), looked for a block at a time
// so that the loop over a block vectorises.
int FirstSurrogate(const char16_t* src, int n) {
    constexpr int kStep = 64;
    int i = 0;
    for (; i + kStep <= n; i += kStep) {
        unsigned short any = 0;  // word lanes, as wide as the units
        for (int k = 0; k < kStep; ++k) any |= IsSurrogate(src[i + k]);
        if (any != 0) {
            break;
        }
    }
    while (i < n && !IsSurrogate(src[i])) ++i;
    return i;
}

// Valid surrogate pairs in src from its first surrogate on.
int64_t CountPairs(const char16_t* src, int n) {
    int64_t pairs = 0;
    for (int i = FirstSurrogate(src, n); i + 1 < n; ++i) {
        if (src[i] >= 0xD800 && src[i] <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            ++pairs;
            ++i;
        }
    }
    return pairs;
}

// UTF-8 bytes of the text: a unit takes one, two or three by its value (a
// lone surrogate becomes U+FFFD, three), and a pair takes four, not six.
int64_t CountUtf8(const char16_t* src, int n) {
    if (const vec::Loops* loops = vec::Active()) {
        bool surrogates = false;
        bool zeros = false;
        const int64_t bytes = loops->utf8Bytes(src, n, surrogates, zeros);
        return surrogates ? bytes - 2 * CountPairs(src, n) : bytes;
    }
    int64_t bytes = 0;
    constexpr int kStep = 1024;  // small enough that the lane sums cannot overflow
    for (int i = 0; i < n; i += kStep) {
        const int end = std::min(n, i + kStep);
        uint32_t sum = 0;
        for (int k = i; k < end; ++k) {
            sum += 1u + (src[k] >= 0x80) + (src[k] >= 0x800);
        }
        bytes += sum;
    }
    return bytes - 2 * CountPairs(src, n);
}

// One character (or surrogate pair) at src[i] into d; returns the units
// used.
int EncodeUtf8(const char16_t* src, int i, int n, char*& d) {
    uint32_t u = src[i];
    if (u < 0x80) {
        *d++ = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        *d++ = static_cast<char>(0xC0 | (u >> 6));
        *d++ = static_cast<char>(0x80 | (u & 0x3F));
        return 1;
    }
    if (IsSurrogate(static_cast<char16_t>(u))) {
        if (u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
            *d++ = static_cast<char>(0xF0 | (u >> 18));
            *d++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *d++ = static_cast<char>(0x80 | (u & 0x3F));
            return 2;
        }
        u = kReplacement;
    }
    *d++ = static_cast<char>(0xE0 | (u >> 12));
    *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (u & 0x3F));
    return 1;
}

// Four units below U+0800 at src as UTF-8 at d, laid end to end in one
// eight-byte store (the bytes past theirs are for the next units to
// overwrite): the bytes they take, or 0 (nothing written) when one is from
// U+0800 up.
int FourBelow800(const char16_t* src, char* d) {
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    }
    const uint64_t w = Load8(src);
    if ((w & 0xF800F800F800F800ull) != 0) {
        return 0;
    }
    // 1 in the lanes of two-byte characters (from U+0080 up).
    const uint64_t two =
        (((w & 0xFF80FF80FF80FF80ull) + 0x7FFF7FFF7FFF7FFFull) & 0x8000800080008000ull) >> 15;
    const uint64_t pair = ((w >> 6) & 0x001F001F001F001Full) | ((w << 8) & 0x3F003F003F003F00ull) |
                          0x80C080C080C080C0ull;
    const uint64_t select = two * 0xFFFF;
    const uint64_t words = (pair & select) | (w & ~select);
    uint64_t out = words & 0xFFFF;
    int shift = 8 + 8 * static_cast<int>(two & 1);
    out |= ((words >> 16) & 0xFFFF) << shift;
    shift += 8 + 8 * static_cast<int>((two >> 16) & 1);
    out |= ((words >> 32) & 0xFFFF) << shift;
    shift += 8 + 8 * static_cast<int>((two >> 32) & 1);
    out |= (words >> 48) << shift;
    std::memcpy(d, &out, 8);
    return 4 + static_cast<int>((two * 0x0001000100010001ull) >> 48);
}

// Whether any of the n units at s is zero.
bool AnyZero(const char16_t* s, int n) {
    return std::find(s, s + n, u'\0') != s + n;
}

// The units into dst while its room surely holds the next step; the last
// stretch goes through the sink, which fails as a too small buffer must.
// When zeros is given, it is set when any unit is zero.
int WideToUtf8Fast(const char16_t* src, int n, char* dst, int room, bool* zeros = nullptr) {
    constexpr int kSlack = 8;  // the most one step writes: eight ASCII units
    char* d = dst;
    const char* const end = dst + room;
    const vec::Loops* loops = vec::Active();
    bool vectorZeros = false;
    int i = 0;
    while (i < n && end - d >= kSlack) {
        if (loops != nullptr) {
            i += loops->wideToUtf8(src + i, n - i, d, static_cast<int>(end - d), vectorZeros);
        }
        const int start = i;
        const int stop = std::min(n, i + 64);
        while (i < stop && end - d >= kSlack) {
            if (src[i] < 0x80 && i + 8 <= n && Ascii8(src + i)) {
                for (int k = 0; k < 8; ++k) d[k] = static_cast<char>(src[i + k]);
                d += 8;
                i += 8;
                continue;
            }
            // Four more units after these take at least the four bytes the
            // store may put past theirs.
            if (i + 8 <= n) {
                if (const int bytes = FourBelow800(src + i, d)) {
                    d += bytes;
                    i += 4;
                    continue;
                }
            }
            i += EncodeUtf8(src, i, n, d);
        }
        if (zeros != nullptr && AnyZero(src + start, i - start)) {
            *zeros = true;
        }
    }
    if (zeros != nullptr && (vectorZeros || AnyZero(src + i, n - i))) {
        *zeros = true;
    }
    const int done = static_cast<int>(d - dst);
    if (i == n) {
        return done;
    }
    if (done == room) {
        return 0;  // units left and no room (the sink would only count them)
    }
    const int rest = WideToUtf8Sink(src + i, n - i, d, room - done);
    return rest == 0 ? 0 : done + rest;
}

int WideToUtf8(const char16_t* src, int n, char* dst, int room) {
    if (room > 0) {
        return WideToUtf8Fast(src, n, dst, room);
    }
    const int64_t need = CountUtf8(src, n);
    return need > INT32_MAX ? 0 : static_cast<int>(need);
}

// Every byte of the code page in UTF-16.
constexpr std::array<char16_t, 256> kCp1251ToWide = [] {
    std::array<char16_t, 256> table{};
    for (size_t b = 0; b < 0x80; ++b) {
        table[b] = static_cast<char16_t>(b);
    }
    for (size_t k = 0; k < kCp1251High.size(); ++k) {
        table[0x80 + k] = kCp1251High[k];
    }
    return table;
}();

// Runs of ASCII and the Cyrillic letters (0xC0-0xFF, which map in order
// onto U+0410-U+044F) convert by arithmetic in loops the compiler
// vectorises; in a block with any other upper-half byte those bytes are
// then patched from the table. Blocks are long enough that the loops stay loops (a short fixed
// count is unrolled instead of vectorised).
constexpr int kBlock = 64;
constexpr char16_t kCyrillicOffset = 0x0410 - 0xC0;

// Converts the run by arithmetic; false when it held other upper-half bytes,
// whose units are then wrong. One pass computes both.
bool ConvertArithmeticRun(const unsigned char* __restrict s, int n, char16_t* __restrict d) {
    unsigned char others = 0;
    for (int k = 0; k < n; ++k) {
        const unsigned char b = s[k];
        d[k] = static_cast<char16_t>(b + (b >= 0xC0 ? kCyrillicOffset : 0));
        others |= static_cast<unsigned char>((b & 0xC0) == 0x80);
    }
    return others == 0;
}

void ConvertByTable(const unsigned char* s, int n, char16_t* d) {
    for (int k = 0; k < n; ++k) {
        d[k] = kCp1251ToWide[s[k]];
    }
}

// Puts the table's units where the arithmetic was wrong (bytes 0x80-0xBF),
// eight bytes at a time: a byte is one of them when its top bits are 10.
void PatchOthers(const unsigned char* s, int n, char16_t* d) {
    int k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, s + k, 8);
            uint64_t others = w & ~(w << 1) & 0x8080808080808080ull;
            while (others != 0) {
                const int at = k + std::countr_zero(others) / 8;
                d[at] = kCp1251ToWide[s[at]];
                others &= others - 1;
            }
        }
    }
    ConvertByTable(s + k, n - k, d + k);
}

void ConvertRun(const unsigned char* s, int n, char16_t* d) {
    if (!ConvertArithmeticRun(s, n, d)) {
        PatchOthers(s, n, d);
    }
}

// Every byte is one unit: with room for fewer than n units the first room
// are written and the result is 0, as the sink does for the other pages.
int Cp1251ToWide(const char* src, int n, char16_t* dst, int room) {
    if (room == 0) {
        return n;
    }
    const int m = std::min(n, room);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (const vec::Loops* loops = vec::Active()) {
        loops->cp1251ToWide(s, m, dst, kCp1251High.data());
        return n > room ? 0 : n;
    }
    for (int i = 0; i < m; i += kBlock) {
        ConvertRun(s + i, std::min(kBlock, m - i), dst + i);
    }
    return n > room ? 0 : n;
}

// Reverse table over all of UTF-16: 0 marks "no such byte". Made at
// compile time, so a call never passes a guard of a first-use initialiser.
constexpr std::array<unsigned char, 0x10000> kReverse = [] {
    std::array<unsigned char, 0x10000> table{};
    for (size_t k = 0; k < kCp1251High.size(); ++k)
        table[kCp1251High[k]] = static_cast<unsigned char>(0x80 + k);
    return table;
}();

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The other way: ASCII and U+0410-U+044F by arithmetic, in one pass the
// compiler vectorises, which also marks every other unit in others (one byte
// each; their bytes are then wrong). Returns whether there were any.
bool ConvertArithmeticWideRun(const char16_t* __restrict s, int n, char* __restrict d,
                              unsigned char* __restrict others) {
    unsigned char any = 0;
    for (int k = 0; k < n; ++k) {
        const char16_t u = s[k];
        // Bitwise, not short-circuit, so that the loop vectorises.
        const unsigned char other = (u >= 0x80) & (static_cast<char16_t>(u - 0x410) > 0x3F);
        d[k] = static_cast<char>(u < 0x80 ? u : u - kCyrillicOffset);
        others[k] = other;
        any |= other;
    }
    return any != 0;
}

// Bytes the text takes: one per unit, one per surrogate pair.
int CountCp1251(const char16_t* src, int n) {
    if (const vec::Loops* loops = vec::Active()) {
        bool surrogates = false;
        bool zeros = false;
        loops->utf8Bytes(src, n, surrogates, zeros);
        if (!surrogates) {
            return n;
        }
    }
    return n - static_cast<int>(CountPairs(src, n));
}

// Converts all of src when dst has room for every unit.
int WideToCp1251Fast(const char16_t* src, int n, char* dst) {
    const vec::Loops* loops = vec::Active();
    int i = 0;
    int j = 0;
    while (i < n) {
        if (loops != nullptr) {
            // Up to the first surrogate, where bytes and units part ways.
            const int done = loops->wideToCp1251(src + i, n - i, dst + j, kReverse.data());
            i += done;
            j += done;
            if (i == n) {
                break;
            }
        }
        const int run = std::min(kBlock, n - i);
        // Without surrogates bytes and units pair off: the arithmetic, then
        // the table for the few others ('ё', dashes, quotes), found eight
        // marks at a time.
        if (FirstSurrogate(src + i, run) == run) {
            unsigned char others[kBlock + 8] = {};
            if (ConvertArithmeticWideRun(src + i, run, dst + j, others)) {
                for (int part = 0; part < run; part += 8) {
                    if (Load8(others + part) == 0) {
                        continue;
                    }
                    for (int k = part; k < part + 8; ++k) {
                        if (others[k] != 0) {
                            dst[j + k] = UnicodeToCp1251(src[i + k]);
                        }
                    }
                }
            }
            i += run;
            j += run;
            continue;
        }
        // One block unit by unit; a surrogate pair is one character, one '?'.
        const int end = std::min(n, i + kBlock);
        while (i < end) {
            if (IsHighSurrogate(src[i]) && i + 1 < n && IsLowSurrogate(src[i + 1])) {
                dst[j++] = '?';
                i += 2;
                continue;
            }
            dst[j++] = UnicodeToCp1251(src[i++]);
        }
    }
    return j;
}

int WideToCp1251(const char16_t* src, int n, char* dst, int room) {
    if (room == 0) {
        return CountCp1251(src, n);
    }
    if (room >= n) {
        return WideToCp1251Fast(src, n, dst);
    }
    Sink<char> out(dst, room);
    for (int i = 0; i < n; ++i) {
        // A surrogate pair is one character and so one '?'.
        if (src[i] >= 0xD800 && src[i] <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            ++i;
            out.Put('?');
            continue;
        }
        out.Put(UnicodeToCp1251(src[i]));
    }
    return out.Result();
}

}  // namespace

int GetACP() {
    return CP_1251;
}

int FirstZeroUnit(const char16_t* text, int length) {
    if (const vec::Loops* loops = vec::Active()) {
        return loops->firstZero(text, length);
    }
    // Blocks whose loop over the units the compiler vectorises.
    int i = 0;
    for (; i + 32 <= length; i += 32) {
        unsigned short any = 0;  // word lanes, as wide as the units
        for (int k = 0; k < 32; ++k) any |= text[i + k] == 0;
        if (any != 0) {
            break;
        }
    }
    while (i < length && text[i] != 0) ++i;
    return i;
}

int WideToUtf8ThroughZero(const char16_t* text, int length, char* dst, int room) {
    // The vector loops find a zero on their way: a text whose only zero is
    // its terminator (nearly every one) is converted in one pass, and one
    // with a zero inside again up to that zero.
    if (vec::Active() != nullptr && length > 0 && room > 1) {
        bool zeros = false;
        const int written = WideToUtf8Fast(text, length, dst, room - 1, &zeros);
        if (!zeros) {
            if (written == 0) {
                return 0;  // no room
            }
            dst[written] = '\0';
            return written + 1;
        }
    }
    const int units = FirstZeroUnit(text, length) + 1;
    return WideToUtf8(text, units, dst, room);
}

int Utf8BytesThroughZero(const char16_t* text, int length, int& units) {
    int64_t bytes = 0;
    bool zeros = true;
    if (const vec::Loops* loops = vec::Active()) {
        // One pass finds both; a zero inside the text (rare) is looked for
        // again and the part before it counted anew.
        bool surrogates = false;
        bytes = loops->utf8Bytes(text, length, surrogates, zeros) + 1;
        if (surrogates && !zeros) {
            bytes -= 2 * CountPairs(text, length);
        }
        units = length + 1;
    }
    if (zeros) {
        units = FirstZeroUnit(text, length) + 1;
        bytes = CountUtf8(text, units);
    }
    return bytes > INT32_MAX ? 0 : static_cast<int>(bytes);
}

char16_t Cp1251ToUnicode(unsigned char byte) {
    return kCp1251ToWide[byte];
}

char UnicodeToCp1251(char16_t unit, bool* mapped) {
    if (mapped)
        *mapped = true;
    if (unit < 0x80)
        return static_cast<char>(unit);
    if (kReverse[unit] != 0)
        return static_cast<char>(kReverse[unit]);
    if (mapped)
        *mapped = false;
    return '?';
}

int Utf8UnitCount(const char* src, int srcBytes) {
    // A unit for every byte but continuations, a second for each 4-byte lead.
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (const vec::Loops* loops = vec::Active()) {
        return static_cast<int>(loops->utf16Units(s, srcBytes));
    }
    // Blocks of 64 counted in a byte (at most two a byte), whose loop the
    // compiler vectorises in byte lanes.
    int64_t units = 0;
    int i = 0;
    for (; i + 64 <= srcBytes; i += 64) {
        unsigned char block = 0;
        for (int k = 0; k < 64; ++k) {
            block += ((s[i + k] & 0xC0) != 0x80) + (s[i + k] >= 0xF0);
        }
        units += block;
    }
    for (; i < srcBytes; ++i) {
        units += ((s[i] & 0xC0) != 0x80) + (s[i] >= 0xF0);
    }
    return static_cast<int>(units);
}

int Utf8ToWideValid(const char* src, int srcBytes, char16_t* dst, int dstUnits) {
    char16_t* d = dst;
    const char16_t* scratchEnd = dstUnits > 0 ? dst + dstUnits : nullptr;
    if (DecodeUtf8Run(reinterpret_cast<const unsigned char*>(src), srcBytes, d, true, scratchEnd) !=
        Decoded::kAll) {
        return -1;
    }
    return static_cast<int>(d - dst);
}

int Utf8ToWideValidInto(const char* src, int srcBytes, char16_t* dst, int room) {
    char16_t* d = dst;
    switch (DecodeUtf8Run(reinterpret_cast<const unsigned char*>(src), srcBytes, d, true,
                          dst + room, room < srcBytes)) {
        case Decoded::kAll:
            return static_cast<int>(d - dst);
        case Decoded::kInvalid:
            return -1;
        case Decoded::kNoRoom:
            break;
    }
    return -2;
}

int MultiByteToWideChar(int codePage, const char* src, int srcBytes, char16_t* dst, int dstUnits) {
    if (src == nullptr || dstUnits < 0 || (dstUnits > 0 && dst == nullptr))
        return 0;
    int n = Length8(src, srcBytes);
    if (n == 0)
        return 0;
    switch (ResolveCodePage(codePage)) {
        case CP_1251:
            return Cp1251ToWide(src, n, dst, dstUnits);
        case CP_UTF8:
            return Utf8ToWide(src, n, dst, dstUnits);
        default:
            return 0;
    }
}

int WideCharToMultiByte(int codePage, const char16_t* src, int srcUnits, char* dst, int dstBytes) {
    if (src == nullptr || dstBytes < 0 || (dstBytes > 0 && dst == nullptr))
        return 0;
    int n = Length16(src, srcUnits);
    if (n == 0)
        return 0;
    switch (ResolveCodePage(codePage)) {
        case CP_1251:
            return WideToCp1251(src, n, dst, dstBytes);
        case CP_UTF8:
            return WideToUtf8(src, n, dst, dstBytes);
        default:
            return 0;
    }
}

}  // namespace platform
