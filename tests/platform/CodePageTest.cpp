/*
 * Checks text conversion between UTF-16 and the code pages 1251 and UTF-8, and the search for the
 * first zero unit. Most conversions go through ToWide and ToBytes, which call the API twice: once
 * with no buffer to learn the size, once to fill it. The terminator test calls the API directly,
 * since it needs a length of -1 and buffers that are too small.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace platform;

namespace {

// The length is passed explicitly, so a zero byte is converted as data; the 256-byte loop below
// depends on this for byte 0. A count of 0 gives an empty string.
std::u16string ToWide(int cp, const std::string& bytes) {
    int n = MultiByteToWideChar(cp, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(n, u'\0');
    if (n > 0)
        MultiByteToWideChar(cp, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string ToBytes(int cp, const std::u16string& text) {
    int n = WideCharToMultiByte(cp, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string out(n, '\0');
    if (n > 0)
        WideCharToMultiByte(cp, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

// A set insert that fails means two bytes gave one character, and the way back could then not
// restore both. CP_ACP has to give the same bytes as 1251.
TEST(CodePage, EveryByteOf1251RoundTripsToADistinctCharacter) {
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::u16string wide = ToWide(1251, byte);
        ASSERT_EQ(wide.size(), 1u) << b;
        EXPECT_TRUE(seen.insert(wide[0]).second) << "byte " << b << " shares a character";
        EXPECT_EQ(ToBytes(1251, wide), byte) << b;
        EXPECT_EQ(ToBytes(CP_ACP, wide), byte) << b;
    }
}

TEST(CodePage, Known1251Characters) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    } cases[] = {{0x41, u'A'}, {0xC0, u'А'}, {0xDF, u'Я'}, {0xE0, u'а'}, {0xFF, u'я'},
                 {0xA8, u'Ё'}, {0xB8, u'ё'}, {0xB9, u'№'}, {0x88, u'€'}, {0xA5, u'Ґ'},
                 {0xB4, u'ґ'}, {0x96, u'–'}, {0xAB, u'«'}, {0xCF, u'П'}, {0x98, 0x0098}};
    // 0x98 has no assigned character in 1251; it maps to the unit of the same value and still
    // counts as mapped.
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUnicode(c.byte), c.unit) << int(c.byte);
        bool mapped = false;
        EXPECT_EQ(static_cast<unsigned char>(UnicodeToCp1251(c.unit, &mapped)), c.byte);
        EXPECT_TRUE(mapped);
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(ToBytes(1251, u"a\u00E9\u4E2Dz"), "a??z");
    // A surrogate pair is one character, so one '?'.
    EXPECT_EQ(ToBytes(1251, u"x\U0001F600y"), "x?y");
}

TEST(CodePage, Utf8BothWaysWithSurrogatePairs) {
    std::u16string text = u"Пр\u00E9\U0001F600\u4E2D";
    std::string utf8 = "\xD0\x9F\xD1\x80\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD";
    EXPECT_EQ(ToBytes(CP_UTF8, text), utf8);
    EXPECT_EQ(ToWide(CP_UTF8, utf8), text);
}

TEST(CodePage, InvalidUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
    // 0xCF opens a two-byte sequence that the input cuts short, which gives one replacement. In
    // the next two cases each byte gets its own.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xCF"), u"a\uFFFD");
    EXPECT_EQ(ToWide(CP_UTF8, "\xC0\x80"), u"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string(1, char16_t(0xD800)) + u"a"),
              "\xEF\xBF\xBD"
              "a");
}

TEST(CodePage, TerminatorCountedWithMinusOneAndSmallBuffersFail) {
    // "ab" is two units plus the terminator; the Cyrillic letter below is two UTF-8 bytes plus the
    // terminator.
    EXPECT_EQ(MultiByteToWideChar(1251, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"Я", -1, nullptr, 0), 3);
    char16_t small[2] = {u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(1251, "abc", -1, small, 2), 0);
    char one[1];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"Я", 1, one, 1), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, "a", 1, nullptr, 0), 0) << "unknown code page";
    EXPECT_EQ(MultiByteToWideChar(1251, nullptr, -1, nullptr, 0), 0);
}

TEST(CodePage, FirstZeroUnitFindsTheFirstZeroAtEveryPlace) {
    for (int length : {0, 1, 31, 32, 33, 64, 100}) {
        for (int zero = 0; zero <= length; ++zero) {
            // The last unit is zero as well, so when both zeros are present the earlier one must
            // win.
            std::u16string text(static_cast<size_t>(length) + 1, u'Ж');
            text[static_cast<size_t>(length)] = u'\0';
            text[static_cast<size_t>(zero)] = u'\0';
            ASSERT_EQ(platform::FirstZeroUnit(text.data(), length), zero) << length;
        }
    }
}
