/*
 * Checks length-prefixed blocks, a four-byte count with the lowest byte first followed by that
 * many body bytes, and the base64 functions used with them. ZENTO_CLPS holds such a block as a
 * value, while the Lps functions work on raw malloc blocks that the caller frees. Streams supply
 * the bytes for reading and ZENTO_CReaderWriter takes what is written. The last two tests join the
 * parts: a list packed into base64 inside one block, and a run of blocks cut at each possible
 * length.
 */
#include "foundation/ZENTO_CLPS.h"

#include "foundation/Base64.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

ZENTO_CLPS ReadFrom(const Bytes& bytes, int* result) {
    ZENTO_CBufferInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    ZENTO_CLPS lps;
    *result = lps.Read(in);
    return lps;
}

TEST(Lps, ReadWholeAndShort) {
    int result = 0;
    ZENTO_CLPS abc = ReadFrom({3, 0, 0, 0, 'a', 'b', 'c'}, &result);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(abc.GetSize(), 7);
    EXPECT_FALSE(abc.ReadFailed());
    EXPECT_EQ(0, std::memcmp(abc.GetBody(), "abc", 3));

    // Read returns the body length, so 0 stands for an empty block as well as for a failure;
    // ReadFailed tells them apart.
    ZENTO_CLPS empty = ReadFrom({0, 0, 0, 0}, &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(empty.ReadFailed());
    EXPECT_EQ(empty.GetSize(), 4);
}

TEST(Lps, FailedReadLeavesConsistentEmptyValue) {
    // The sums in numbers: 0xEFFFFFFC + 4 is 0xF0000000, and 0xFFFFFFFF + 4 wraps to 3 in 32 bits,
    // which would pass for a tiny block if only the sum were checked.
    const Bytes failing[] = {
        {3, 0, 0, 0, 'a', 'b'},         // body short
        {0xFC, 0xFF, 0xFF, 0xEF, 'a'},  // count + 4 reaches 0xF0000000
        {0xFF, 0xFF, 0xFF, 0xFF},       // count + 4 wraps
        {1, 0},                         // count short
    };
    for (const Bytes& bytes : failing) {
        ZENTO_CBufferInputStream in(bytes.data(), static_cast<int>(bytes.size()));
        // Starts with contents, so the checks below also prove that a failed read drops the old
        // value.
        ZENTO_CLPS lps("previous");
        EXPECT_EQ(lps.Read(in), 0);
        EXPECT_TRUE(lps.ReadFailed());
        EXPECT_EQ(lps.GetLength(), 0);
        EXPECT_EQ(lps.GetBuffer(), nullptr);
        ZENTO_CReaderWriter out;
        EXPECT_EQ(lps.Write(out), 4);  // writes an empty LPS, not a wrapped count
        EXPECT_EQ(out.GetBufferSize(), 4);
        EXPECT_EQ(out.ReadUInt32(), 0u);
    }
}

TEST(Lps, ConstructionForms) {
    // The number becomes a four-byte body, lowest byte first: 04 03 02 01. With the count in front
    // the size is 8.
    ZENTO_CLPS value(0x01020304u);
    EXPECT_EQ(value.GetSize(), 8);
    EXPECT_EQ(value.GetBody()[0], 4);
    ZENTO_CLPS wide(u"AB");
    EXPECT_TRUE(wide.IsWide());
    // Lengths are in bytes, not characters: two UTF-16 units make 4.
    EXPECT_EQ(wide.GetLength(), 4);
    ZENTO_CLPS none("x", 0);
    EXPECT_EQ(none.GetSize(), 4);
    EXPECT_EQ(none.GetBuffer(), nullptr);
    ZENTO_CLPS copy(wide);
    EXPECT_TRUE(copy.IsWide());
    EXPECT_EQ(copy.Equals(wide), 1);
    copy = ZENTO_CLPS("ab");
    EXPECT_FALSE(copy.IsWide());
}

TEST(Lps, WriteRoundTrip) {
    // Reading consumes from the front of what was written, so the blocks come back in writing
    // order: 9 bytes for "hello", then 4 for the empty one.
    ZENTO_CReaderWriter rw;
    ZENTO_CLPS("hello").Write(rw);
    ZENTO_CLPS().Write(rw);
    ZENTO_CLPS first, second;
    EXPECT_EQ(first.Read(rw), 5);
    EXPECT_EQ(second.Read(rw), 0);
    EXPECT_FALSE(second.ReadFailed());
    EXPECT_EQ(first.Equals(ZENTO_CLPS("hello")), 1);
}

TEST(Lps, EqualsAndAssign) {
    EXPECT_EQ(ZENTO_CLPS().Equals(ZENTO_CLPS()), 1);
    EXPECT_EQ(ZENTO_CLPS("ab").Equals(ZENTO_CLPS("ac")), 0);
    EXPECT_EQ(ZENTO_CLPS("ab").Equals(ZENTO_CLPS("abc")), 0);

    ZENTO_CLPS lps("keep");
    // The count reads as 0xF0000000 and no body follows, so Assign has to refuse it before
    // copying. The old value "keep" stays, unlike after a failed Read.
    const unsigned char huge[] = {0, 0, 0, 0xF0};
    EXPECT_EQ(lps.Assign(huge), 0u);
    EXPECT_EQ(lps.GetLength(), 4);
    void* raw = LpsFromChar("xyz");
    EXPECT_EQ(lps.Assign(raw), 3u);
    EXPECT_EQ(0, std::memcmp(lps.GetBuffer(), raw, 7));
    std::free(raw);
    lps.Assign(nullptr);
    EXPECT_EQ(lps.GetSize(), 4);
}

TEST(Lps, Texts) {
    // Three bytes hold one whole UTF-16 unit, 0x0041; the odd byte behind it is dropped.
    const unsigned char odd[] = {0x41, 0x00, 0x42};
    EXPECT_EQ(ZENTO_CLPS(odd, 3).GetStringW(), u"A");
    const unsigned char cp[] = {0xC0, 0xE1};
    EXPECT_EQ(ZENTO_CLPS(cp, 2).GetString(1251), u"\u0410\u0431");
    EXPECT_TRUE(ZENTO_CLPS().GetString(1251).IsEmpty());
    EXPECT_EQ(ZENTO_CLPS(u"\u0416x").GetStringW(), u"\u0416x");
}

TEST(Lps, RawBlocks) {
    void* raw = LpsFromWide(u"ab");
    EXPECT_EQ(LpsCount(raw), 4u);
    // Appending takes the address of the pointer because the block may be replaced; keep no second
    // copy of the old pointer.
    LpsAppendWide(&raw, u"c");
    EXPECT_EQ(LpsCount(raw), 6u);
    char16_t* wide = LpsToWideCopy(raw);
    EXPECT_EQ(std::u16string(wide), u"abc");
    std::free(wide);

    char* mb = LpsToMultiByte(raw, 1251);
    EXPECT_STREQ(mb, "abc");
    std::free(mb);
    std::free(raw);

    // A null pointer is a valid start: the first append makes the block. After two appends it has
    // 4 count bytes and 2 body bytes, the 6 compared below.
    void* cursor = nullptr;
    LpsAppendChar(&cursor, "\xC0");
    LpsAppendChar(&cursor, "\xE1");
    char16_t* converted = LpsToWide(cursor, 1251);
    EXPECT_EQ(std::u16string(converted), u"\u0410\u0431");
    std::free(converted);
    char* chars = LpsToCharString(cursor);
    EXPECT_STREQ(chars, "\xC0\xE1");
    std::free(chars);
    void* clone = LpsClone(cursor);
    EXPECT_EQ(0, std::memcmp(clone, cursor, 6));
    // Only the low byte of the key counts: 0xC0 xor 0xFF is 0x3F. Index 4 is the first body byte,
    // right behind the count.
    LpsXorBody(clone, 0x1FF);
    EXPECT_EQ(static_cast<unsigned char*>(clone)[4], 0x3F);
    std::free(clone);
    EXPECT_EQ(LpsClone(nullptr), nullptr);
    EXPECT_EQ(IsLpsCountSane(cursor), 1);
    EXPECT_EQ(IsLpsCountSane(nullptr), 0);
    // The count reads as 0x00FFFFFF, about 16 million, which is already above the accepted limit.
    const unsigned char big[] = {0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(IsLpsCountSane(big), 0);
    std::free(cursor);
}

TEST(Lps, IntoFormsRefuseSmallBuffers) {
    // The count takes 4 of the 8 bytes and no terminator is stored, so four chars or two wide
    // units fit exactly; "abcde" would need 9 and u"abc" 10.
    unsigned char block[8];
    EXPECT_EQ(LpsFromCharInto(block, sizeof block, "abcde"), nullptr);
    EXPECT_EQ(LpsFromCharInto(block, sizeof block, "abcd"), block);
    EXPECT_EQ(LpsFromWideInto(block, sizeof block, u"abc"), nullptr);
    EXPECT_EQ(LpsFromWideInto(block, sizeof block, u"ab"), block);

    // The same four body bytes need different room by reading: 4 chars plus a terminator, 2 wide
    // units plus a terminator, or 4 units plus a terminator when each byte is converted to a wide
    // character.
    void* raw = LpsFromChar("abcd");
    char small[4];
    EXPECT_EQ(LpsCopyCharInto(small, sizeof small, raw), nullptr);
    char fits[5];
    EXPECT_STREQ(LpsCopyCharInto(fits, sizeof fits, raw), "abcd");
    char16_t w2[2];
    EXPECT_EQ(LpsCopyWideInto(w2, 2, raw), nullptr);
    char16_t w3[3];
    EXPECT_NE(LpsCopyWideInto(w3, 3, raw), nullptr);
    char16_t w4[4];
    EXPECT_EQ(LpsToWideInto(w4, 4, raw, 1251), nullptr);
    char16_t w5[5];
    EXPECT_EQ(std::u16string(LpsToWideString(w5, 5, raw)), u"abcd");
    // Here the body is taken as wide text, so two units become two characters and a terminator
    // makes three.
    char m2[2];
    EXPECT_EQ(LpsToMultiByteInto(m2, 2, raw, 1251), nullptr);
    char m3[3];
    EXPECT_NE(LpsToMultiByteInto(m3, 3, raw, 1251), nullptr);
    std::free(raw);
}

std::string Encode(const std::string& bytes) {
    std::string out(Base64EncodedSize(bytes.size()), '\0');
    // The returned count, not the buffer size, is the length of the text, so the result is cut to
    // it.
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()), out.data(), out.size());
    return out.substr(0, static_cast<size_t>(n));
}

TEST(Base64, EncodeTable) {
    EXPECT_EQ(Encode("abc"), "YWJj");
    EXPECT_EQ(Encode("a"), "YQ==");
    EXPECT_EQ(Encode("ab"), "YWI=");
    EXPECT_EQ(Encode(""), "");
    // The bits of FB FF split into 62, 63 and 60, which are '+', '/' and '8'; one '=' fills the
    // group. This covers both non-alphanumeric characters.
    EXPECT_EQ(Encode("\xFB\xFF"), "+/8=");
    char tooSmall[3];
    const unsigned char a = 'a';
    EXPECT_EQ(Base64Encode(&a, 1, tooSmall, sizeof tooSmall), 0);
}

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        int result;
        const char* bytes;
    };
    // Decoding goes by groups of four characters. A leftover shorter than a group is ignored, but
    // a bad character or misplaced padding inside a group makes the whole result 0, even after a
    // good group.
    const Case cases[] = {
        {"YWJj", 3, "abc"},
        {"YWI=", 2, "ab"},
        {"YQ==", 1, "a"},
        {"YWJjZA", 3, "abc"},  // trailing part group ignored
        {"", 0, ""},
        {"YWJ", 0, ""},
        {"YQ==YWJj", 0, ""},   // padding in the middle
        {"YW=j", 0, ""},       // padding inside a group
        {"Y===", 0, ""},       // three padding characters
        {"YW*j", 0, ""},       // outside the alphabet
        {"YWJj\n", 3, "abc"},  // behind the last group: ignored
        {"+/8=", 2, "\xFB\xFF"},
    };
    for (const Case& c : cases) {
        unsigned char out[16] = {};
        int n = Base64Decode(c.text, static_cast<int>(std::strlen(c.text)), out, sizeof out);
        EXPECT_EQ(n, c.result) << c.text;
        EXPECT_GE(n, 0);
        // max keeps a negative result from turning into a huge size_t; the check above has already
        // reported it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(std::max(n, 0))),
                  std::string(c.bytes))
            << c.text;
    }
    // Room is judged by the bytes really produced: "YWI=" gives 2 and fits, "YWJj" gives 3 and
    // does not.
    unsigned char two[2];
    EXPECT_EQ(Base64Decode("YWJj", 4, two, sizeof two), 0);
    EXPECT_EQ(Base64Decode("YWI=", 4, two, sizeof two), 2);
    EXPECT_EQ(Base64Index('/'), 63);
    EXPECT_EQ(Base64Index('='), -1);
}

TEST(Base64, RoundTripEveryLength) {
    // Grows by one byte after each check, so lengths 0 to 39 are tried and all three remainders of
    // a division by 3 occur.
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        std::string text = Encode(bytes);
        std::vector<unsigned char> out(bytes.size() + 3);
        int n = Base64Decode(text.data(), static_cast<int>(text.size()), out.data(), out.size());
        ASSERT_EQ(n, static_cast<int>(bytes.size()));
        EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), bytes.size()));
        bytes.push_back(static_cast<char>(i * 37));
    }
}

}  // namespace

namespace {

// A packed list: uint32 count and the entries as LPS, all inside one LPS whose
// bytes are the base64 text of that run.
TEST(Lps, PackedListRoundTrip) {
    ZENTO_CReaderWriter inner;
    inner.WriteUInt32(3);
    inner.WriteLpsA("me@example.org");
    inner.WriteLpsW(u"\u041f\u0440\u0438\u0432\u0435\u0442");
    inner.WriteLps(nullptr, 0);
    // The inner run is 4 + (4 + 14) + (4 + 12) + 4 = 42 bytes, which makes 56 base64 characters.
    std::string text(Base64EncodedSize(static_cast<size_t>(inner.GetBufferSize())), '\0');
    int chars = Base64Encode(inner.GetData(), inner.GetBufferSize(), text.data(), text.size());
    ZENTO_CReaderWriter packet;
    packet.WriteLps(text.data(), chars);

    ZENTO_CLPS field;
    ASSERT_EQ(field.Read(packet), chars);
    // One byte per character is more than enough, as four characters decode to at most three
    // bytes.
    std::vector<unsigned char> bytes(static_cast<size_t>(chars));
    int n = Base64Decode(reinterpret_cast<const char*>(field.GetBody()), field.GetLength(),
                         bytes.data(), bytes.size());
    ASSERT_EQ(n, inner.GetBufferSize());
    ZENTO_CBufferInputStream list(bytes.data(), n);
    int ok = 0;
    EXPECT_EQ(list.ReadUInt32(&ok), 3u);
    ZENTO_CString first, second, third;
    // Entries carry no mark for narrow or wide text, so the reader has to know the order. The
    // results count characters: the second entry has 12 bytes but gives 6.
    EXPECT_EQ(list.ReadLpsString(first, 1251), 14);
    EXPECT_EQ(list.ReadLpsStringW(second), 6);
    EXPECT_EQ(list.ReadLpsStringW(third), 0);
    EXPECT_EQ(first, u"me@example.org");
    EXPECT_EQ(second, u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(list.GetSize(), 0);
}

// Every cut of a valid run reads what is whole and fails cleanly after.
TEST(Lps, EveryTruncationFailsCleanly) {
    // The first block ends at 4 + 5 = 9, the second at 9 + 4 + 12 = 25 and the number at 29; the
    // cuts below are compared with these ends.
    ZENTO_CReaderWriter whole;
    whole.WriteLpsA("first");
    whole.WriteLpsW(u"second");
    whole.WriteUInt32(0xFFFFFFFF);
    for (int cut = 0; cut <= whole.GetBufferSize(); ++cut) {
        ZENTO_CBufferInputStream in(whole.GetData(), cut);
        ZENTO_CLPS a, b;
        int wholeA = a.Read(in) == 5 ? 1 : 0;
        EXPECT_EQ(wholeA, cut >= 9 ? 1 : 0) << cut;
        EXPECT_EQ(b.Read(in) == 12, cut >= 25) << cut;
        EXPECT_EQ(b.ReadFailed(), cut < 25) << cut;
        if (cut >= 25) {
            int ok = 1;
            // A number cut short keeps the bytes it got and has zeros above them: cut 27 leaves
            // two bytes, a shift by 16, so 0xFFFF. At cut 25 the shift is 32, which is defined
            // only because the constant has 64 bits.
            EXPECT_EQ(in.ReadUInt32(&ok), static_cast<uint32_t>(0xFFFFFFFFull >> (8 * (29 - cut))));
            EXPECT_EQ(ok, cut == 29 ? 1 : 0) << cut;
        }
    }
}

}  // namespace
