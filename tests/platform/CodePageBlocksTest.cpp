// The block-wise code page 1251 converters against the plain rule, one
// character at a time, over every byte and every UTF-16 unit, at every
// length and offset around the block size, and with buffers that are too
// small: the portable code, and the widest vector loops the processor has.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/CodePagePathGuard.h"

using namespace platform;

class CodePage1251Blocks : public codepagetest::OnEachPath {};

namespace {

// Code page 1251, upper half, spelled out (0x98 passes through as U+0098).
constexpr std::array<char16_t, 128> kUpperHalf = {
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

char16_t PlainToWide(unsigned char byte) {
    return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

char PlainToByte(char16_t unit) {
    if (unit < 0x80) {
        return static_cast<char>(unit);
    }
    for (size_t k = 0; k < kUpperHalf.size(); ++k) {
        if (kUpperHalf[k] == unit) {
            return static_cast<char>(0x80 + k);
        }
    }
    return '?';
}

std::u16string PlainWide(const std::string& bytes) {
    std::u16string out;
    for (char c : bytes) {
        out.push_back(PlainToWide(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string PlainBytes(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
            out.push_back('?');
            continue;
        }
        out.push_back(PlainToByte(u));
    }
    return out;
}

// The converter at an offset into a larger buffer (so every alignment is
// seen); the units written past the result must stay untouched.
std::u16string Converted(const std::string& bytes, size_t offset) {
    std::string source(offset, 'x');
    source += bytes;
    const int n = static_cast<int>(bytes.size());
    const int counted = MultiByteToWideChar(CP_1251, source.data() + offset, n, nullptr, 0);
    EXPECT_EQ(counted, n);
    std::vector<char16_t> out(offset + bytes.size() + 4, u'#');
    const int written =
        MultiByteToWideChar(CP_1251, source.data() + offset, n, out.data() + offset, n + 4);
    EXPECT_EQ(written, n);
    for (size_t k = offset + bytes.size(); k < out.size(); ++k) {
        EXPECT_EQ(out[k], u'#');
    }
    return std::u16string(out.begin() + static_cast<ptrdiff_t>(offset),
                          out.begin() + static_cast<ptrdiff_t>(offset + bytes.size()));
}

std::string ConvertedBack(const std::u16string& text, size_t offset) {
    std::u16string source(offset, u'x');
    source += text;
    const int n = static_cast<int>(text.size());
    const int counted = WideCharToMultiByte(CP_1251, source.data() + offset, n, nullptr, 0);
    std::string out(offset + text.size() + 4, '#');
    const int written =
        WideCharToMultiByte(CP_1251, source.data() + offset, n, out.data() + offset, n + 4);
    EXPECT_EQ(counted, written);
    for (size_t k = offset + static_cast<size_t>(written); k < out.size(); ++k) {
        EXPECT_EQ(out[k], '#');
    }
    return out.substr(offset, static_cast<size_t>(written));
}

// Text of the kinds the fast blocks take: ASCII and the Cyrillic letters.
std::string LetterBytes(size_t length, unsigned seed) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 3;
        out.push_back(
            static_cast<char>(pick == 0 ? 'a' + (seed >> 8) % 26 : 0xC0 + (seed >> 4) % 64));
    }
    return out;
}

}  // namespace

// Every byte, alone and in the middle of letter text, at every position of
// a block and for lengths around one and two blocks.
TEST_P(CodePage1251Blocks, EveryByteInEveryPositionMatchesThePlainRule) {
    for (int byte = 0; byte < 256; ++byte) {
        for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u}) {
            for (size_t at = 0; at < length; ++at) {
                std::string bytes = LetterBytes(length, static_cast<unsigned>(byte + at));
                bytes[at] = static_cast<char>(byte);
                ASSERT_EQ(Converted(bytes, at % 8), PlainWide(bytes))
                    << "byte " << byte << " length " << length << " at " << at;
            }
        }
    }
}

struct LengthCase {
    size_t length;
    size_t offset;
};

TEST_P(CodePage1251Blocks, EveryLengthAndOffsetMatchesThePlainRule) {
    std::vector<LengthCase> cases;
    for (size_t length = 0; length <= 70; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
            cases.push_back({length, offset});
        }
    }
    for (const LengthCase& c : cases) {
        std::string all;
        for (size_t i = 0; i < c.length; ++i) {
            all.push_back(static_cast<char>(i * 37 + c.offset));
        }
        const std::string letters = LetterBytes(c.length, static_cast<unsigned>(c.offset));
        EXPECT_EQ(Converted(all, c.offset), PlainWide(all)) << c.length << "/" << c.offset;
        EXPECT_EQ(Converted(letters, c.offset), PlainWide(letters)) << c.length << "/" << c.offset;
        EXPECT_EQ(ConvertedBack(PlainWide(all), c.offset), all) << c.length << "/" << c.offset;
        EXPECT_EQ(ConvertedBack(PlainWide(letters), c.offset), letters)
            << c.length << "/" << c.offset;
    }
}

// Too little room: the first room units are written, the result is 0.
TEST_P(CodePage1251Blocks, TooSmallBuffersFailAfterWritingWhatFits) {
    const std::string bytes = LetterBytes(40, 7);
    const std::u16string wide = PlainWide(bytes);
    for (int room = 1; room < 40; ++room) {
        std::vector<char16_t> out(40, u'#');
        EXPECT_EQ(MultiByteToWideChar(CP_1251, bytes.data(), 40, out.data(), room), 0);
        EXPECT_EQ(std::u16string(out.begin(), out.begin() + room), wide.substr(0, room));
        EXPECT_EQ(out[room], u'#');
        std::string back(40, '#');
        EXPECT_EQ(WideCharToMultiByte(CP_1251, wide.data(), 40, back.data(), room), 0);
        EXPECT_EQ(back.substr(0, room), bytes.substr(0, room));
        EXPECT_EQ(back[room], '#');
    }
}

// Every UTF-16 unit, alone and at every position of a block of letters.
TEST_P(CodePage1251Blocks, EveryUnitInEveryPositionMatchesThePlainRule) {
    const std::u16string letters = PlainWide(LetterBytes(33, 3));
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        std::u16string text(1, static_cast<char16_t>(unit));
        ASSERT_EQ(ConvertedBack(text, unit % 8), PlainBytes(text)) << unit;
        const size_t at = unit % letters.size();
        text = letters;
        text[at] = static_cast<char16_t>(unit);
        ASSERT_EQ(ConvertedBack(text, 0), PlainBytes(text)) << unit << " at " << at;
    }
}

// Surrogate pairs, whole and broken, on and across the block edges.
TEST_P(CodePage1251Blocks, SurrogatesAcrossBlockEdgesMatchThePlainRule) {
    const std::u16string letters = PlainWide(LetterBytes(48, 11));
    const std::u16string pieces[] = {u"\xD83D\xDE00", u"\xD83D", u"\xDE00", u"\xDE00\xD83D"};
    for (const std::u16string& piece : pieces) {
        for (size_t at = 0; at + piece.size() <= letters.size(); ++at) {
            std::u16string text = letters;
            text.replace(at, piece.size(), piece);
            ASSERT_EQ(ConvertedBack(text, at % 4), PlainBytes(text)) << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CodePage1251Blocks,
                         ::testing::ValuesIn(codepagetest::PortableAndWidest()),
                         codepagetest::PathTestName);
