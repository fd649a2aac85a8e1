// The block-wise UTF-8 converters against the plain rule, one character at
// a time: every kind of code unit and every kind of bad byte, at every
// position of texts whose lengths lie around the block sizes, at several
// alignments, and with buffers that are too small: the portable code, and
// every set of vector loops the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/platform/CodePagePathGuard.h"

using namespace platform;

class Utf8Blocks : public codepagetest::OnEachPath {};

namespace {

// ---- the plain rule ----

void PlainPut(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string PlainUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            PlainPut(out, 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00u));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            PlainPut(out, 0xFFFD);
        } else {
            PlainPut(out, u);
        }
    }
    return out;
}

// One sequence at s[i]: its code point, or -1 (one byte consumed) when bad.
int32_t PlainDecode(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    int32_t cp = b;
    int32_t min = 0;
    if (b >= 0xF0 && b <= 0xF7) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xC0 && b <= 0xDF) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0x80) {
        ++i;
        return -1;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += extra + 1;
    return cp;
}

// UTF-8 to UTF-16, one U+FFFD per bad byte; valid tells whether none was.
std::u16string PlainWide(const std::string& bytes, bool* valid = nullptr) {
    std::u16string out;
    bool ok = true;
    for (size_t i = 0; i < bytes.size();) {
        const int32_t cp = PlainDecode(bytes, i);
        if (cp < 0) {
            ok = false;
            out.push_back(0xFFFD);
        } else if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    if (valid) {
        *valid = ok;
    }
    return out;
}

// ---- the converters, at an offset into a larger buffer ----

// The units after the result must stay untouched.
std::u16string Converted(const std::string& bytes, size_t offset) {
    std::string source(offset, 'x');
    source += bytes;
    const int n = static_cast<int>(bytes.size());
    const char* src = source.data() + offset;
    const int counted = n == 0 ? 0 : MultiByteToWideChar(CP_UTF8, src, n, nullptr, 0);
    std::vector<char16_t> out(offset + bytes.size() + 4, u'#');
    const int written = n == 0 ? 0 : MultiByteToWideChar(CP_UTF8, src, n, out.data() + offset, n);
    EXPECT_EQ(counted, written);
    for (size_t k = offset + static_cast<size_t>(written); k < out.size(); ++k) {
        EXPECT_EQ(out[k], u'#');
    }
    return std::u16string(out.begin() + static_cast<ptrdiff_t>(offset),
                          out.begin() + static_cast<ptrdiff_t>(offset) + written);
}

// The checked conversion into room for exactly the counted units: the text,
// or "invalid".
std::u16string ConvertedValid(const std::string& bytes, size_t offset) {
    std::string source(offset, 'x');
    source += bytes;
    const int n = static_cast<int>(bytes.size());
    const char* src = source.data() + offset;
    const int units = Utf8UnitCount(src, n);
    std::vector<char16_t> out(static_cast<size_t>(units) + 4, u'#');
    const int written = Utf8ToWideValid(src, n, out.data());
    for (size_t k = static_cast<size_t>(units); k < out.size(); ++k) {
        EXPECT_EQ(out[k], u'#');
    }
    if (written < 0) {
        return u"invalid";
    }
    EXPECT_EQ(written, units);
    return std::u16string(out.data(), static_cast<size_t>(written));
}

std::string ConvertedBack(const std::u16string& text, size_t offset) {
    std::u16string source(offset, u'x');
    source += text;
    const int n = static_cast<int>(text.size());
    const char16_t* src = source.data() + offset;
    const int counted = n == 0 ? 0 : WideCharToMultiByte(CP_UTF8, src, n, nullptr, 0);
    // Exactly the room counted, and three bytes a unit (no count first).
    for (size_t room : {static_cast<size_t>(counted), 3 * text.size()}) {
        std::string out(offset + room + 4, '#');
        const int written = n == 0 ? 0
                                   : WideCharToMultiByte(CP_UTF8, src, n, out.data() + offset,
                                                         static_cast<int>(room));
        EXPECT_EQ(counted, written);
        for (size_t k = offset + static_cast<size_t>(written); k < out.size(); ++k) {
            EXPECT_EQ(out[k], '#');
        }
        if (room == 3 * text.size()) {
            return out.substr(offset, static_cast<size_t>(written));
        }
    }
    return {};
}

// ---- the texts ----

// Filler the fast blocks take: ASCII and two-byte letters, or all ASCII.
std::u16string Filler(size_t length, unsigned seed, bool asciiOnly) {
    std::u16string out;
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool ascii = asciiOnly || (seed >> 16) % 3 == 0;
        out.push_back(
            static_cast<char16_t>(ascii ? u'a' + (seed >> 8) % 26 : 0x410 + (seed >> 4) % 64));
    }
    return out;
}

// One of every class of unit (a pair counts as one piece).
const std::u16string kPieces[] = {
    u"A",
    u"\x7F",
    u"\x80",
    u"\x0451",
    u"\x07FF",
    u"\x0800",
    u"\x20AC",
    u"\xFFFD",
    u"\xFFFF",
    std::u16string(1, u'\0'),
    u"\xD83D\xDE00",
    u"\xDBFF\xDFFF",
    u"\xD800",
    u"\xDC00",
    u"\xDE00\xD83D",
};

// Bad UTF-8: stray continuation, overlong, cut short, surrogate, too large,
// bytes that never start a sequence.
const std::string kBadBytes[] = {
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xC2",
    "\xE0\x80\x80",
    "\xE2\x82",
    "\xED\xA0\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF5\x80\x80\x80",
    "\xF8",
    "\xFF",
    "\xC2\xC2\x80",
};

constexpr size_t kLengths[] = {0,  1,  7,  8,  9,  15, 16, 17, 31,  32,  33,
                               62, 63, 64, 65, 66, 95, 96, 97, 127, 128, 129};

}  // namespace

// Every class of unit at every position of ASCII and letter text, there and
// back again. About 35,000 texts, each converted three ways and compared with
// the plain rule: about half a minute under ASan. Every position around every
// block edge is the point of the test, so none is left out to make it
// shorter.
TEST_P(Utf8Blocks, EveryUnitClassInEveryPositionMatchesThePlainRule) {
    for (bool asciiOnly : {true, false}) {
        for (size_t length : kLengths) {
            for (const std::u16string& piece : kPieces) {
                for (size_t at = 0; at + piece.size() <= length; ++at) {
                    std::u16string text = Filler(length, static_cast<unsigned>(at), asciiOnly);
                    text.replace(at, piece.size(), piece);
                    const std::string utf8 = PlainUtf8(text);
                    ASSERT_EQ(ConvertedBack(text, at % 4), utf8) << length << " at " << at;
                    const std::u16string back = PlainWide(utf8);
                    ASSERT_EQ(Converted(utf8, at % 8), back) << length << " at " << at;
                    ASSERT_EQ(ConvertedValid(utf8, at % 8), back) << length << " at " << at;
                }
            }
        }
    }
}

// Every kind of bad byte at every position: one U+FFFD each as before, and
// the checked conversion says invalid.
TEST_P(Utf8Blocks, BadBytesInEveryPositionMatchThePlainRule) {
    for (size_t length : kLengths) {
        const std::string letters = PlainUtf8(Filler(length, static_cast<unsigned>(length), false));
        for (const std::string& bad : kBadBytes) {
            for (size_t at = 0; at <= letters.size(); ++at) {
                std::string bytes = letters;
                bytes.insert(at, bad);
                bool valid = true;
                const std::u16string plain = PlainWide(bytes, &valid);
                ASSERT_FALSE(valid);
                ASSERT_EQ(Converted(bytes, at % 8), plain)
                    << length << " at " << at << " bad " << std::hex
                    << int(static_cast<unsigned char>(bad[0])) << " size " << bad.size();
                ASSERT_EQ(ConvertedValid(bytes, at % 8), u"invalid") << length << " at " << at;
            }
        }
    }
}

// Long mixed text through every alignment.
TEST_P(Utf8Blocks, LongMixedTextMatchesThePlainRule) {
    std::u16string text;
    for (int i = 0; i < 40; ++i) {
        text += Filler(static_cast<size_t>(i * 7 % 61), static_cast<unsigned>(i), i % 3 == 0);
        text += kPieces[static_cast<size_t>(i) % std::size(kPieces)];
    }
    const std::string utf8 = PlainUtf8(text);
    for (size_t offset = 0; offset < 16; ++offset) {
        ASSERT_EQ(ConvertedBack(text, offset), utf8) << offset;
        ASSERT_EQ(Converted(utf8, offset), PlainWide(utf8)) << offset;
        ASSERT_EQ(ConvertedValid(utf8, offset), PlainWide(utf8)) << offset;
    }
}

// Too little room: whatever fits is written, the result is 0.
TEST_P(Utf8Blocks, TooSmallBuffersFailAfterWritingWhatFits) {
    const std::u16string text = Filler(80, 5, false) + u"\xD83D\xDE00\x20AC";
    const std::string utf8 = PlainUtf8(text);
    for (size_t room = 1; room < utf8.size(); ++room) {
        std::string out(utf8.size() + 1, '#');
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(room)),
                  0);
        EXPECT_EQ(out[room], '#');
    }
    for (size_t room = 1; room < text.size(); ++room) {
        std::vector<char16_t> out(text.size() + 1, u'#');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, utf8.data(), static_cast<int>(utf8.size()),
                                      out.data(), static_cast<int>(room)),
                  0);
        EXPECT_EQ(std::u16string(out.data(), room), text.substr(0, room));
        EXPECT_EQ(out[room], u'#');
    }
}

// Both ways against the plain rule on random texts of every unit class and
// random bad bytes: out into ample room, and in through the checked
// conversion told it may use all the counted room as scratch (its quicker
// whole-block stores): the same text, nothing written past the result (out)
// or the room (in), and the same verdict.
TEST_P(Utf8Blocks, QuickBlockStoresMatchThePlainRuleOnRandomText) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        const size_t length = random() % 700;
        std::u16string text = Filler(length, static_cast<unsigned>(random()), round % 5 == 0);
        for (size_t k = random() % 4; k > 0 && !text.empty(); --k) {
            const std::u16string& piece = kPieces[random() % std::size(kPieces)];
            const size_t at = random() % text.size();
            text.replace(at, std::min(piece.size(), text.size() - at), piece);
        }
        std::string bytes = PlainUtf8(text);
        // Out: the whole-block stores leave nothing behind the result.
        std::string back(bytes.size() + 3 * text.size() + 8, '#');
        const int room = static_cast<int>(back.size()) - 8;
        const int put = text.empty()
                            ? 0
                            : WideCharToMultiByte(CP_UTF8, text.data(),
                                                  static_cast<int>(text.size()), back.data(), room);
        ASSERT_EQ(back.substr(0, static_cast<size_t>(put)), bytes) << round;
        ASSERT_EQ(back.find_first_not_of('#', static_cast<size_t>(put)), std::string::npos)
            << round;
        if (round % 4 == 3) {
            bytes.insert(random() % (bytes.size() + 1), kBadBytes[random() % std::size(kBadBytes)]);
        }
        bool valid = true;
        const std::u16string plain = PlainWide(bytes, &valid);
        const int n = static_cast<int>(bytes.size());
        const int units = Utf8UnitCount(bytes.data(), n);
        std::vector<char16_t> out(static_cast<size_t>(units) + 40, u'#');
        const int written = Utf8ToWideValid(bytes.data(), n, out.data(), units);
        for (size_t k = static_cast<size_t>(units); k < out.size(); ++k) {
            ASSERT_EQ(out[k], u'#') << round;
        }
        if (!valid) {
            ASSERT_EQ(written, -1) << round;
            continue;
        }
        ASSERT_EQ(written, units) << round;
        ASSERT_EQ(std::u16string(out.data(), static_cast<size_t>(written)), plain) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Utf8Blocks, ::testing::ValuesIn(codepagetest::EveryPathHere()),
                         codepagetest::PathTestName);
