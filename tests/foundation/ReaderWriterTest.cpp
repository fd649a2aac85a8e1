/*
 * Exercises a growable byte buffer with separate read and write positions, and the streams that
 * share its interface. Most tests write a few values, read them back and check three things: the
 * result, the unread count and the raw bytes. Much of the data is length-prefixed: a 4-byte
 * little-endian byte count, then the body. Reads consume in write order, so the sequence of calls
 * within a test matters.
 */
#include "foundation/ZENTO_CReaderWriter.h"

#include "foundation/ZENTO_CLPS.h"
#include "foundation/ZENTO_CString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the whole buffer from its start, including bytes already read, so the result does not
// depend on the read position.
Bytes Contents(ZENTO_CReaderWriter& rw) {
    return Bytes(rw.GetData(), rw.GetData() + rw.GetBufferSize());
}

TEST(ReaderWriter, IntegersRoundTripLittleEndian) {
    ZENTO_CReaderWriter rw;
    rw.WriteUInt8(0xAB);
    rw.WriteUInt16(0x1234);
    rw.WriteUInt32(0xDEADBEEF);
    EXPECT_EQ(Contents(rw), (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
    int ok = 0;
    EXPECT_EQ(rw.ReadUInt8(&ok), 0xAB);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(rw.ReadUInt16(&ok), 0x1234);
    EXPECT_EQ(rw.ReadUInt32(&ok), 0xDEADBEEFu);
    EXPECT_EQ(ok, 1);
    // GetSize counts unread bytes, so it is 0 here although the buffer still holds all 7.
    EXPECT_EQ(rw.GetSize(), 0);

    const unsigned char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZENTO_CBufferInputStream in(eight, 8);
    EXPECT_EQ(in.ReadUInt64(&ok), 0x0807060504030201ull);
    EXPECT_EQ(ok, 1);
}

TEST(ReaderWriter, ShortIntegerReadKeepsLowBytesAndReportsFailure) {
    const unsigned char two[] = {0x34, 0x12};
    ZENTO_CBufferInputStream in(two, 2);
    int ok = 1;
    // The two bytes present become the low half of the result and are consumed, so a failed
    // integer read does not leave the stream where it was.
    EXPECT_EQ(in.ReadUInt32(&ok), 0x1234u);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(in.GetSize(), 0);
    EXPECT_EQ(in.ReadUInt8(&ok), 0);
    EXPECT_EQ(ok, 0);
}

TEST(ReaderWriter, ReadLpsCases) {
    // result is the size of the returned block, prefix included, or 0 on failure. leftAfter shows
    // that a failed read still uses up the prefix: with count 5 and 4 body bytes, 8 - 4 = 4
    // remain.
    struct Case {
        Bytes input;
        int result;
        int leftAfter;
    };
    const Case cases[] = {
        {{5, 0, 0, 0, 'A', 'B', 'C', 'D'}, 0, 4},  // count exceeds what is left
        {{4, 0, 0, 0, 'A', 'B', 'C', 'D'}, 8, 0},  // exactly there
        {{0xFF, 0xFF, 0xFF, 0xFF, 'A'}, 0, 1},     // hostile count allocates nothing
        {{0, 0, 0, 0}, 4, 0},                      // empty body
        {{1, 0}, 0, 0},                            // count cut short
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        ZENTO_CBufferInputStream in(c.input.data(), static_cast<int>(c.input.size()));
        // Starts as a non-null dummy, so the null check below proves that ReadLps sets the pointer
        // even when it fails.
        uint32_t* block = reinterpret_cast<uint32_t*>(1);
        EXPECT_EQ(in.ReadLps(&block), c.result);
        EXPECT_EQ(in.GetSize(), c.leftAfter);
        if (c.result == 0) {
            EXPECT_EQ(block, nullptr);
        } else {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(0, std::memcmp(block, c.input.data(), static_cast<size_t>(c.result)));
        }
        // The caller owns the block; free accepts the null left by a failed read.
        std::free(block);
    }
}

// Six texts are written and then taken out in the same order, each by a different reader. Swapping
// two writes would hand bytes of one width to a reader of the other.
TEST(ReaderWriter, TextLpsFormsRoundTrip) {
    ZENTO_CReaderWriter rw;
    rw.WriteLpsA("plain");
    rw.WriteLpsW(u"\u041f\u0440");  // two units: count 4
    const unsigned char cp1251[] = {0xCF, 0xF0, 0xE8};
    rw.WriteLps(cp1251, 3);
    rw.WriteLpsText(u"wide");
    rw.WriteLps(cp1251, 3);
    rw.WriteLpsW(u"\u0416");

    char* a = nullptr;
    // The text readers return the length without the prefix, unlike ReadLps.
    EXPECT_EQ(rw.ReadLpsA(&a), 5);
    EXPECT_STREQ(a, "plain");
    std::free(a);

    char16_t* w = rw.ReadLpsTextW();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"\u041f\u0440");
    std::free(w);

    ZENTO_CString s;
    EXPECT_EQ(rw.ReadLpsString(s, 1251), 3);
    EXPECT_EQ(s, u"\u041f\u0440\u0438");
    // The result counts UTF-16 units: "wide" takes 8 bytes but gives 4.
    EXPECT_EQ(rw.ReadLpsStringW(s), 4);
    EXPECT_EQ(s, u"wide");

    char16_t* converted = rw.ReadLpsTextAToW(1251);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(std::u16string(converted), u"\u041f\u0440\u0438");
    std::free(converted);

    char* back = rw.ReadLpsTextWToA(1251);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "\xC6");
    std::free(back);

    // Nothing left: every text read fails without touching its output.
    EXPECT_EQ(rw.ReadLpsTextA(), nullptr);
    // The old text is there to show that a failed ReadLpsStringW leaves the string empty.
    s = u"old";
    EXPECT_EQ(rw.ReadLpsStringW(s), 0);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ReaderWriter, WideLpsWithOddCountDropsLastByte) {
    const unsigned char bytes[] = {3, 0, 0, 0, 'A', 0, 'B'};
    ZENTO_CBufferInputStream in(bytes, sizeof bytes);
    char16_t* w = nullptr;
    // A count of 3 bytes holds one whole unit, 3 / 2 = 1, and the odd 'B' is left out of the text.
    EXPECT_EQ(in.ReadLpsW(&w), 1);
    EXPECT_EQ(std::u16string(w), u"A");
    std::free(w);
}

TEST(ReaderWriter, WriteLpsWOfTwoUnits) {
    ZENTO_CReaderWriter rw;
    rw.WriteLpsW(u"AB");
    EXPECT_EQ(Contents(rw), (Bytes{4, 0, 0, 0, 'A', 0, 'B', 0}));
    ZENTO_CReaderWriter fromText(u"AB");
    // Building from wide text gives the same prefixed bytes as WriteLpsW, with the write position
    // at the end and the read position at 0.
    EXPECT_EQ(Contents(fromText), Contents(rw));
    EXPECT_EQ(fromText.GetReadPosition(), 0);
    EXPECT_EQ(fromText.GetWritePosition(), 8);
}

TEST(ReaderWriter, ReadUntilFindsDelimiterWithinMax) {
    const char text[] = "HTTP/1.0 200\r\n\r\nbody";
    // The size leaves out the literal's terminator: 12 + 4 + 4 = 20 bytes.
    ZENTO_CBufferInputStream in(text, static_cast<int>(sizeof text - 1));
    char out[64] = {};
    EXPECT_EQ(in.ReadUntil(out, 10, "\r\n\r\n", 4), 0);  // 16 bytes needed
    EXPECT_EQ(in.ReadUntil(out, 64, "XYZ", 3), 0);
    // Neither failed search consumed anything. The successful one below takes 16 bytes, delimiter
    // included.
    EXPECT_EQ(in.GetSize(), 20);
    EXPECT_EQ(in.ReadUntil(out, 64, "\r\n\r\n", 4), 16);
    EXPECT_EQ(std::string(out, 16), "HTTP/1.0 200\r\n\r\n");
    EXPECT_EQ(FindBytes("abc", 3, "c", 1), 2);
    EXPECT_EQ(FindBytes("abc", 3, nullptr, 1), -1);
    EXPECT_EQ(FindBytes("abc", 3, "abcd", 4), -1);
}

TEST(ReaderWriter, SeeksStayInsideTheBuffer) {
    ZENTO_CReaderWriter rw;
    rw.WriteUInt32(1);
    rw.WriteUInt32(2);
    // The second argument picks the base: 1 is the end, 2 the start, and 0, used in a later test,
    // the current position. A target outside the buffer returns 0.
    EXPECT_EQ(rw.SeekRead(0, 1), 1);
    EXPECT_EQ(rw.GetSize(), 0);
    EXPECT_EQ(rw.SeekRead(1, 1), 0);
    EXPECT_EQ(rw.SeekRead(-1, 2), 0);
    EXPECT_EQ(rw.SeekRead(4, 2), 1);
    EXPECT_EQ(rw.ReadUInt32(), 2u);
    // Writing from the start overwrites the first value in place, so the size stays 8 instead of
    // growing to 12.
    EXPECT_EQ(rw.SeekWrite(0, 2), 1);
    rw.WriteUInt32(7);
    EXPECT_EQ(rw.GetBufferSize(), 8);
    EXPECT_EQ(rw.SeekRead(0, 2), 1);
    EXPECT_EQ(rw.ReadUInt32(), 7u);
}

TEST(ReaderWriter, OutputPartSizeIsUnreadCount) {
    ZENTO_CReaderWriter rw;
    rw.WriteUInt32(1);
    rw.ReadUInt16();
    ZENTO_COutputStream& out = rw;
    ZENTO_CBufferOutputStream& bufferOut = rw;
    // Through the output base the size is still the unread count, 4 written - 2 read = 2, not the
    // total written.
    EXPECT_EQ(out.GetSize(), 2);
    EXPECT_EQ(bufferOut.GetData(), rw.GetData());
    ZENTO_CBufferOutputStream plain;
    plain.WriteUInt32(1);
    plain.WriteUInt16(1);
    EXPECT_EQ(plain.GetSize(), 6);
}

TEST(ReaderWriter, ReceiveCycleGrowCompact) {
    ZENTO_CReaderWriter rw;
    unsigned char* room = rw.Grow(4);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, "\x02\x00\x00\x00", 4);
    // Growing may move the block, so the pointer is taken anew and the earlier one must not be
    // used again.
    room = rw.Grow(2);
    std::memcpy(room, "hi", 2);
    EXPECT_EQ(rw.ReadUInt32(), 2u);
    EXPECT_EQ(rw.SeekRead(rw.GetSize(), 0), 1);
    // With every byte read, Compact keeps nothing and drops the block itself, so GetData is null
    // afterwards.
    EXPECT_EQ(rw.Compact(), 0);
    EXPECT_EQ(rw.GetData(), nullptr);
    EXPECT_EQ(rw.GetBufferSize(), 0);
    EXPECT_EQ(rw.GetWritePosition(), 0);
    EXPECT_EQ(rw.Grow(-1), nullptr);
    EXPECT_EQ(rw.Grow(0), nullptr);  // no buffer yet

    rw.WriteLpsA("abc");
    rw.ReadUInt32();
    // The prefix has been read, so 7 - 4 = 3 unread bytes move to the front and the positions
    // follow.
    EXPECT_EQ(rw.Compact(), 3);
    EXPECT_EQ(rw.GetWritePosition(), 3);
    EXPECT_EQ(Contents(rw), (Bytes{'a', 'b', 'c'}));
    // Only the low byte of the fill value counts: 0x1FF fills with 0xFF.
    unsigned char* filled = rw.AppendFilled(2, 0x1FF);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(Contents(rw), (Bytes{'a', 'b', 'c', 0xFF, 0xFF}));
}

TEST(ReaderWriter, ReadInPlaceFailsWhenShort) {
    ZENTO_CReaderWriter rw;
    rw.WriteUInt32(0x04030201);
    unsigned char* p = rw.ReadInPlace(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    // Asking for more than is left fails without consuming, which is why 2 bytes are still unread
    // below.
    EXPECT_EQ(rw.ReadInPlace(3), nullptr);
    EXPECT_EQ(rw.GetSize(), 2);
    EXPECT_EQ(rw.ReadInPlace(-2), nullptr);
    // -1 means all that is left; other negative counts, such as -2 above, fail.
    unsigned char* rest = rw.ReadInPlace(-1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[0], 3);
    EXPECT_EQ(rw.GetSize(), 0);
    EXPECT_EQ(rw.RewindRead(5), rw.GetData() + 4);  // too far: stays
    EXPECT_EQ(rw.RewindRead(1), rw.GetData() + 3);
    // -1 rewinds to the start, while a positive count steps back that many bytes from the current
    // position.
    EXPECT_EQ(rw.RewindRead(-1), rw.GetData());
}

TEST(ReaderWriter, TruncatePullsPositionsBack) {
    ZENTO_CReaderWriter rw;
    rw.WriteUInt32(0);
    rw.WriteUInt32(0);
    rw.ReadUInt32();
    rw.ReadUInt16();
    // A length beyond the end changes nothing and returns the present size, so Truncate never
    // extends the buffer.
    EXPECT_EQ(rw.Truncate(10), 8);
    EXPECT_EQ(rw.Truncate(4), 4);
    // The read position was 6 and the write position 8; both are pulled back to the new end.
    EXPECT_EQ(rw.GetReadPosition(), 4);
    EXPECT_EQ(rw.GetWritePosition(), 4);
    EXPECT_EQ(rw.Truncate(0), 0);
    rw.WriteUInt8(9);  // the kept block grows again
    EXPECT_EQ(rw.GetBufferSize(), 1);
}

TEST(ReaderWriter, CopyAndAssignTakeBytesAndPositions) {
    ZENTO_CReaderWriter rw;
    rw.WriteLpsA("abc");
    rw.ReadUInt16();
    ZENTO_CReaderWriter copy(rw);
    EXPECT_EQ(Contents(copy), Contents(rw));
    // The copy owns a separate block, so writing to one buffer cannot change the other.
    EXPECT_NE(copy.GetData(), rw.GetData());
    EXPECT_EQ(copy.GetReadPosition(), 2);
    EXPECT_EQ(copy.GetWritePosition(), 7);

    ZENTO_CReaderWriter other;
    other.WriteUInt8(1);
    other = rw;
    EXPECT_EQ(Contents(other), Contents(rw));
    const ZENTO_CReaderWriter& same = other;
    // An assignment that released its block before copying would lose the bytes here.
    other = same;  // self-assignment keeps the contents
    EXPECT_EQ(Contents(other), Contents(rw));
    EXPECT_EQ(other.GetReadPosition(), 2);
}

TEST(ReaderWriter, CopyLpsToAndRemainingAsLps) {
    ZENTO_CReaderWriter source;
    source.WriteLpsA("one");
    source.WriteUInt16(0x4242);
    ZENTO_CReaderWriter target;
    // Moves one prefixed block, 4 + 3 = 7 bytes, out of the source and appends it to the target,
    // prefix included.
    EXPECT_EQ(source.CopyLpsTo(target), 7);
    EXPECT_EQ(Contents(target), (Bytes{3, 0, 0, 0, 'o', 'n', 'e'}));
    ZENTO_CLPS rest = source.RemainingAsLps();
    EXPECT_EQ(rest.GetLength(), 2);
    // RemainingAsLps copies the unread bytes without consuming them. The 2 left are too few for a
    // count, so the next CopyLpsTo returns 0.
    EXPECT_EQ(source.GetSize(), 2);
    EXPECT_EQ(source.CopyLpsTo(target), 0);

    ZENTO_CReaderWriter whole(ZENTO_CLPS("xy"));
    EXPECT_EQ(Contents(whole), (Bytes{2, 0, 0, 0, 'x', 'y'}));
    ZENTO_CReaderWriter value = ZENTO_CReaderWriter::FromUInt32(0x01020304);
    EXPECT_EQ(Contents(value), (Bytes{4, 3, 2, 1}));
    // Unlike FromUInt32, which stores the bare 4 bytes, this puts their count in front.
    ZENTO_CReaderWriter lps = ZENTO_CReaderWriter::LpsFromUInt32(0x01020304);
    EXPECT_EQ(Contents(lps), (Bytes{4, 0, 0, 0, 4, 3, 2, 1}));
}

TEST(ReaderWriter, AppendSpaceAndBufferWritesKeepViewsTogether) {
    ZENTO_CReaderWriter rw;
    // The new bytes count as written at once, before memcpy fills them.
    unsigned char* space = rw.AppendSpace(3);
    ASSERT_NE(space, nullptr);
    std::memcpy(space, "xyz", 3);
    EXPECT_EQ(rw.AppendSpace(0), nullptr);
    EXPECT_EQ(rw.GetSize(), 3);
    EXPECT_EQ(rw.ReadUInt8(), 'x');
    void* raw = LpsFromChar("q");
    rw.WriteLpsBuffer(raw);
    std::free(raw);
    // 2 bytes were unread and the block adds 4 + 1, giving 7. The write copied the block, so
    // freeing it first does no harm.
    EXPECT_EQ(rw.GetSize(), 7);
    EXPECT_EQ(rw.Write("a", 0), 0);
    // Appending the buffer's own bytes while it grows.
    ZENTO_CReaderWriter self;
    self.WriteLpsA("abc");
    // The source lies inside the block that may move while growing, so Write has to keep it valid
    // until the 7 bytes are copied.
    self.Write(self.GetData(), self.GetBufferSize());
    EXPECT_EQ(Contents(self), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(rw.Write(nullptr, 3), 0);
}

}  // namespace
