/*
 * Pins down the byte layout of TLV fields, lists of them, the sign-on and sign-off bodies made of
 * such lists, and SNAC headers. Records are written into a byte buffer and compared with hex text
 * spelled out by hand, so a mistake shared by Write and Read cannot cancel out in a round trip.
 * Read takes a buffer and an offset and answers 1 or 0; the refusal cases also check what a failed
 * call leaves behind. The tests share no state and need no session or server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/oscar/SNACData.h"
#include "icq/oscar/TLVPack.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

// Starts from an empty buffer at offset 0, so the result is exactly the field's own bytes. EXPECT
// is used because gtest's ASSERT macros need a function returning void.
OscarBytes Written(const TLVField& field) {
    OscarBytes out;
    EXPECT_TRUE(field.Write(out, 0));
    return out;
}

TEST(TLVFieldTest, EachConstructorWritesItsValueBigEndian) {
    const unsigned char raw[] = {0xDE, 0xAD};
    OscarBytes vector = Hex("01 02 03");
    // On the wire a field is a 16-bit type, a 16-bit length and the value. The string row gives
    // its length, 4, so the zero byte inside it counts; the null pointer row claims 5 bytes but
    // must write length 0.
    struct Case {
        const char* name;
        TLVField field;
        const char* wire;
    } cases[] = {
        {"uint8", TLVField(std::uint8_t{0x7F}, 0x0101), "01 01 00 01 7F"},
        {"uint16", TLVField(std::uint16_t{0x1234}, 0x0002), "00 02 00 02 12 34"},
        {"uint32", TLVField(std::uint32_t{0x01020304}, 0x0003), "00 03 00 04 01 02 03 04"},
        {"string", TLVField(std::string("ab\0c", 4), 0x0004), "00 04 00 04 61 62 00 63"},
        {"vector", TLVField(&vector, 0x0005), "00 05 00 03 01 02 03"},
        {"pointer", TLVField(raw, 2, 0x0006), "00 06 00 02 DE AD"},
        {"null pointer", TLVField(nullptr, 5, 0x0007), "00 07 00 00"},
        {"zero length", TLVField(raw, 0, 0x0008), "00 08 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(Written(c.field)), ToHex(Hex(c.wire))) << c.name;
    }
}

TEST(TLVFieldTest, EmptyFieldRoundTripsAsFourBytes) {
    OscarBytes out = Written(TLVField(nullptr, 0, 5));
    EXPECT_EQ(ToHex(out), "00 05 00 00");
    TLVField back;
    ASSERT_EQ(back.Read(out, 0), 1);
    EXPECT_EQ(back.type, 5);
    EXPECT_TRUE(back.data.empty());
}

TEST(TLVFieldTest, WriteGrowsToTheOffsetAndNeverShrinks) {
    OscarBytes out = Hex("AA BB CC DD EE FF 11 22 33");
    // The field takes five bytes, offsets 2 to 6, so the last two of the nine, 22 33, must
    // survive.
    ASSERT_TRUE(TLVField(std::uint8_t{9}, 1).Write(out, 2));
    EXPECT_EQ(ToHex(out), "AA BB 00 01 00 01 09 22 33");
    OscarBytes shortOut = Hex("AA");
    // With one byte present and offset 3, the gap at offsets 1 and 2 is filled with zeros.
    ASSERT_TRUE(TLVField(std::uint8_t{9}, 1).Write(shortOut, 3));
    EXPECT_EQ(ToHex(shortOut), "AA 00 00 00 01 00 01 09");
}

TEST(TLVFieldTest, DataOverSixteenBitsIsRefusedAndNothingWritten) {
    TLVField big;
    big.type = 1;
    // The largest size that fits: its length goes out as FF FF.
    big.data.assign(kTlvMaxData, 0x55);
    OscarBytes out = Hex("01 02");
    ASSERT_TRUE(big.Write(out, 0));
    EXPECT_EQ(out.size(), 4 + kTlvMaxData);
    EXPECT_EQ(ToHex(Head(out, 4)), "00 01 FF FF");

    big.data.push_back(0x55);
    // Not empty, so that an overwritten byte or a header written before the refusal would show.
    OscarBytes untouched = Hex("01 02");
    EXPECT_FALSE(big.Write(untouched, 0));
    EXPECT_EQ(ToHex(untouched), "01 02");
}

TEST(TLVFieldTest, ReadChecksHeaderAndDataAgainstWhatIsLeft) {
    // A length of 3 with two bytes left is refused. Offset 99 matters because an unsigned size
    // minus the offset would wrap to a huge remainder.
    struct Case {
        const char* bytes;
        std::size_t offset;
        int result;
    } cases[] = {
        {"00 01 00", 0, 0},           // header cut
        {"00 01 00 03 AA BB", 0, 0},  // data cut
        {"00 01 00 02 AA BB", 0, 1}, {"FF 00 01 00 01 AA", 1, 1},
        {"00 01 00 00", 4, 0},   // offset at the end
        {"00 01 00 00", 99, 0},  // offset past the end
    };
    for (const Case& c : cases) {
        TLVField field;
        EXPECT_EQ(field.Read(Hex(c.bytes), c.offset), c.result) << c.bytes << " @" << c.offset;
    }
}

TEST(TLVFieldTest, NumberReadersNeedEnoughDataAndIgnoreTheRest) {
    // The EE patterns show that a refused read leaves the caller's variable as it was.
    std::uint8_t u8 = 0xEE;
    std::uint16_t u16 = 0xEEEE;
    std::uint32_t u32 = 0xEEEEEEEE;
    TLVField empty(nullptr, 0, 1);
    EXPECT_EQ(empty.ReadUInt8(&u8), 0);
    EXPECT_EQ(u8, 0xEE);
    OscarBytes one = Hex("12");
    EXPECT_EQ(TLVField(&one, 1).ReadUInt16(&u16), 0);
    EXPECT_EQ(u16, 0xEEEE);
    OscarBytes three = Hex("12 34 56");
    // The number comes from the front of the data: 12 34 56 gives 0x1234 and the third byte is
    // ignored.
    EXPECT_EQ(TLVField(&three, 1).ReadUInt16(&u16), 1);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(TLVField(&three, 1).ReadUInt32(&u32), 0);
    EXPECT_EQ(u32, 0xEEEEEEEE);
    OscarBytes five = Hex("01 02 03 04 05");
    EXPECT_EQ(TLVField(&five, 1).ReadUInt32(&u32), 1);
    EXPECT_EQ(u32, 0x01020304u);
    // Unlike the number readers, ReadString accepts an empty field and clears the old text.
    std::string text = "x";
    EXPECT_EQ(empty.ReadString(&text), 1);
    EXPECT_EQ(text, "");
}

TEST(TLVFieldTest, SettersReplaceTheData) {
    TLVField field(std::string("long text"), 3);
    field.SetUInt16(0xABCD);
    EXPECT_EQ(ToHex(field.data), "AB CD");
    field.SetUInt8(7);
    EXPECT_EQ(ToHex(field.data), "07");
    field.SetUInt32(0x0A0B0C0D);
    EXPECT_EQ(ToHex(field.data), "0A 0B 0C 0D");
    field.SetString("hi");
    EXPECT_EQ(ToHex(field.data), "68 69");
}

TEST(TLVPackTest, ReadKeepsWholeFieldsBeforeATruncatedOne) {
    // An offset at or past the end is an empty list and succeeds, whereas a single TLVField
    // refuses it. After a truncated field the result is 0 but the earlier fields stay, so a filled
    // list does not mean success.
    struct Case {
        const char* bytes;
        std::size_t offset;
        int result;
        std::size_t fields;
    } cases[] = {
        {"", 0, 1, 0},
        {"00 01 00 00", 4, 1, 0},
        {"00 01 00 00", 10, 1, 0},
        {"00 01 00 01 AA 00 02 00 00", 0, 1, 2},
        {"00 01 00 01 AA 00 02 00", 0, 0, 1},  // 3 trailing bytes
        {"00 01 00 01 AA 00 02 00 05 01", 0, 0, 1},
    };
    for (const Case& c : cases) {
        TLVPack pack;
        pack.fields.push_back(TLVField(std::uint8_t{1}, 0x99));  // emptied by Read
        EXPECT_EQ(pack.Read(Hex(c.bytes), c.offset), c.result) << c.bytes;
        EXPECT_EQ(pack.fields.size(), c.fields) << c.bytes;
    }
}

TEST(TLVPackTest, FindGivesTheFirstOfATypeAndWriteRoundTrips) {
    TLVPack pack;
    EXPECT_EQ(pack.Find(1), nullptr);
    pack.fields.push_back(TLVField(std::uint8_t{1}, 1));
    pack.fields.push_back(TLVField(std::uint8_t{2}, 2));
    // Repeats type 1, so Find(1) must still give value 1 and not 3.
    pack.fields.push_back(TLVField(std::uint8_t{3}, 1));
    ASSERT_NE(pack.Find(1), nullptr);
    EXPECT_EQ(pack.Find(1)->data[0], 1);
    EXPECT_EQ(pack.Find(7), nullptr);
    OscarBytes out;
    ASSERT_TRUE(pack.Write(out, 0));
    EXPECT_EQ(ToHex(out), "00 01 00 01 01 00 02 00 01 02 00 01 00 01 03");
    TLVPack back;
    ASSERT_EQ(back.Read(out, 0), 1);
    ASSERT_EQ(back.fields.size(), 3u);
    // Order and duplicates survive the round trip, including the second type 1 field that Find
    // does not return.
    EXPECT_EQ(back.fields[2].data[0], 3);
}

TEST(TLVPackTest, OneOversizedFieldRefusesTheWholeList) {
    TLVPack pack;
    pack.fields.push_back(TLVField(std::uint8_t{1}, 1));
    pack.fields.push_back(TLVField(nullptr, 0, 2));
    // The valid field in front would fit by itself; the buffer must stay empty all the same, with
    // no partial list.
    pack.fields.back().data.assign(kTlvMaxData + 1, 0);
    OscarBytes out;
    EXPECT_FALSE(pack.Write(out, 0));
    EXPECT_TRUE(out.empty());
    SignOnPacket signOn;
    signOn.fields = pack.fields;
    EXPECT_FALSE(signOn.Write(out, 0));
    EXPECT_TRUE(out.empty());
}

TEST(SignOnPacketTest, VersionWordThenFields) {
    SignOnPacket packet;
    packet.fields.push_back(TLVField(std::string("12345"), 1));
    OscarBytes out;
    ASSERT_TRUE(packet.Write(out, 0));
    EXPECT_EQ(ToHex(out), "00 00 00 01 00 01 00 05 31 32 33 34 35");

    SignOnPacket back;
    ASSERT_EQ(back.Read(out, 0), 1);
    ASSERT_NE(back.Find(1), nullptr);

    SignOnPacket empty;
    EXPECT_EQ(empty.Read(Hex("00 00 00 01"), 0), 1);
    EXPECT_TRUE(empty.fields.empty());
    // A version word other than 1 is refused before the fields are touched, unlike TLVPack's Read,
    // which empties its list first.
    EXPECT_EQ(back.Read(Hex("00 00 00 02"), 0), 0);
    EXPECT_EQ(back.fields.size(), 1u);  // left as it was
    EXPECT_EQ(back.Read(Hex("00 00 01"), 0), 0);
}

TEST(SignOffPacketTest, FieldsAloneBothWays) {
    SignOffPacket packet;
    packet.fields.push_back(TLVField(std::uint16_t{0x0005}, 8));
    OscarBytes out;
    ASSERT_TRUE(packet.Write(out, 0));
    EXPECT_EQ(ToHex(out), "00 08 00 02 00 05");
    SignOffPacket back;
    ASSERT_EQ(back.Read(out, 0), 1);
    // Starts at 0 so that the 5 can only come from the field.
    std::uint16_t error = 0;
    ASSERT_EQ(back.Find(8)->ReadUInt16(&error), 1);
    EXPECT_EQ(error, 5);
}

TEST(SNACDataTest, HeaderBigEndianThenData) {
    // The header is ten bytes: family, subtype and flags of two each, then a four-byte request id.
    // No data length is written, so Read takes everything after the header as data.
    SNACData snac;
    snac.family = 0x0004;
    snac.subtype = 0x0006;
    snac.flags = 0x8001;
    snac.requestId = 0x01020304;
    snac.data = Hex("AA BB");
    OscarBytes out;
    snac.Write(out, 0);
    EXPECT_EQ(ToHex(out), "00 04 00 06 80 01 01 02 03 04 AA BB");

    SNACData back;
    ASSERT_EQ(back.Read(out, 0), 1);
    EXPECT_EQ(back.family, 4);
    EXPECT_EQ(back.subtype, 6);
    EXPECT_EQ(back.flags, 0x8001);
    EXPECT_EQ(back.requestId, 0x01020304u);
    EXPECT_EQ(ToHex(back.data), "AA BB");
}

TEST(SNACDataTest, TenBytesAreEnoughAndNineAreNot) {
    SNACData snac;
    EXPECT_EQ(snac.Read(Hex("00 01 00 02 00 00 00 00 00 07"), 0), 1);
    EXPECT_TRUE(snac.data.empty());
    EXPECT_EQ(snac.requestId, 7u);
    EXPECT_EQ(snac.Read(Hex("00 01 00 02 00 00 00 00 00"), 0), 0);
    // Offset 11 lies one past the end of these ten bytes.
    EXPECT_EQ(snac.Read(Hex("00 01 00 02 00 00 00 00 00 07"), 11), 0);
}

}  // namespace
