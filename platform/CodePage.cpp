#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

int Utf8ToWide(const char* src, int n, char16_t* dst, int room) {
    Sink<char16_t> out(dst, room);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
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

int WideToUtf8(const char16_t* src, int n, char* dst, int room) {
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
    for (int i = 0; i < m; i += kBlock) {
        ConvertRun(s + i, std::min(kBlock, m - i), dst + i);
    }
    return n > room ? 0 : n;
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The other way: ASCII and U+0410-U+044F by arithmetic in vectorised blocks.
bool IsArithmeticWideRun(const char16_t* s, int n) {
    unsigned short others = 0;
    for (int k = 0; k < n; ++k) {
        const char16_t u = s[k];
        others |= static_cast<unsigned short>(u >= 0x80 && static_cast<char16_t>(u - 0x410) > 0x3F);
    }
    return others == 0;
}

void ConvertArithmeticWideRun(const char16_t* __restrict s, int n, char* __restrict d) {
    for (int k = 0; k < n; ++k) {
        const char16_t u = s[k];
        d[k] = static_cast<char>(u < 0x80 ? u : u - kCyrillicOffset);
    }
}

// Bytes the text takes: one per unit, one per surrogate pair.
int CountCp1251(const char16_t* src, int n) {
    int pairs = 0;
    for (int i = 0; i + 1 < n; ++i) {
        if (IsHighSurrogate(src[i]) && IsLowSurrogate(src[i + 1])) {
            ++pairs;
            ++i;
        }
    }
    return n - pairs;
}

// Converts all of src when dst has room for every unit.
int WideToCp1251Fast(const char16_t* src, int n, char* dst) {
    int i = 0;
    int j = 0;
    while (i < n) {
        const int run = std::min(kBlock, n - i);
        if (IsArithmeticWideRun(src + i, run)) {
            ConvertArithmeticWideRun(src + i, run, dst + j);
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

char16_t Cp1251ToUnicode(unsigned char byte) {
    return kCp1251ToWide[byte];
}

// Reverse table over all of UTF-16: 0 marks "no such byte". Made at
// compile time, so a call never passes a guard of a first-use initialiser.
constexpr std::array<unsigned char, 0x10000> kReverse = [] {
    std::array<unsigned char, 0x10000> table{};
    for (size_t k = 0; k < kCp1251High.size(); ++k)
        table[kCp1251High[k]] = static_cast<unsigned char>(0x80 + k);
    return table;
}();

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
