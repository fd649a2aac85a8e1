/*
 * Checks how the message records turn into bytes and back: the outer envelope, the channel 1 and
 * channel 4 bodies that travel in TLVs, and the ICBM parameters. The bodies work on a TLV list and
 * not on a buffer, so two helpers convert between such lists and hex text. Writers must refuse
 * what overflows a length field and leave their target as it was. Readers get well-formed TLVs
 * whose contents are cut or carry wrong lengths, and must refuse those too.
 */
#include <gtest/gtest.h>

#include <string>

#include "icq/oscar/Channel1Message.h"
#include "icq/oscar/Channel4Message.h"
#include "icq/oscar/ICBMParameters.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/TLVPack.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

// A typo in the hex is reported with its text, but the test goes on, with the fields that were
// parsed.
ZENTO_CVector<TLVField> Tlvs(const std::string& hex) {
    TLVPack pack;
    EXPECT_EQ(pack.Read(Hex(hex), 0), 1) << hex;
    return pack.fields;
}

OscarBytes WrittenTlvs(const ZENTO_CVector<TLVField>& tlvs) {
    OscarBytes out;
    EXPECT_TRUE(WriteTlvRun(tlvs, out, 0));
    return out;
}

// The envelope is an 8-byte cookie, the channel in 16 bits, the UIN behind a one-byte length, then
// the TLVs to the end with no count. Writing at offset 1 must keep the byte EE before it.
TEST(BaseOutgoingMsgTest, CookieChannelUinThenTlvs) {
    BaseOutgoingMsg msg;
    for (int i = 0; i < 8; ++i) {
        msg.cookie[i] = static_cast<unsigned char>(i + 1);
    }
    msg.channel = 1;
    msg.uin = "123";
    msg.tlvs.push_back(TLVField(nullptr, 0, 6));
    OscarBytes out = Hex("EE");
    ASSERT_TRUE(msg.Write(out, 1));
    EXPECT_EQ(ToHex(out), "EE 01 02 03 04 05 06 07 08 00 01 03 31 32 33 00 06 00 00");
}

TEST(BaseOutgoingMsgTest, UinOverOneByteOrTlvOverSixteenBitsIsRefused) {
    BaseOutgoingMsg msg;
    msg.channel = 1;
    msg.uin.assign(255, '7');
    OscarBytes out;
    ASSERT_TRUE(msg.Write(out, 0));
    // The UIN length sits at 10, behind 8 bytes of cookie and 2 of channel; 255 is the most it can
    // hold.
    EXPECT_EQ(out[10], 255);

    msg.uin.assign(256, '7');
    out.clear();
    EXPECT_FALSE(msg.Write(out, 0));
    EXPECT_TRUE(out.empty());

    msg.uin = "1";
    msg.tlvs.push_back(TLVField(nullptr, 0, 2));
    // The UIN is short again here, so the oversized TLV alone causes the refusal.
    msg.tlvs.back().data.assign(kTlvMaxData + 1, 0);
    EXPECT_FALSE(msg.Write(out, 0));
    EXPECT_TRUE(out.empty());
}

// cookie 11.., channel 2, uin "42", warning 0, then the sender TLVs and the message TLVs.
TEST(BaseIncomingMsgTest, SenderInformationIsDroppedMessageTlvsKept) {
    struct Case {
        const char* name;
        const char* body;
        int result;
        std::size_t messageTlvs;
    } cases[] = {
        {"no TLVs at all", "11 11 11 11 11 11 11 11 00 02 02 34 32 00 00 00 00", 1, 0},
        {"two sender TLVs, two message TLVs",
         "11 11 11 11 11 11 11 11 00 02 02 34 32 00 00 00 02 00 01 00 02 00 50 "
         "00 06 00 00 00 05 00 01 AA 00 0B 00 00",
         1, 2},
        {"uin cut", "11 11 11 11 11 11 11 11 00 02 05 34 32 00 00 00", 0, 0},
        {"count cut", "11 11 11 11 11 11 11 11 00 02 02 34 32 00 00 00", 0, 0},
        {"sender TLV cut", "11 11 11 11 11 11 11 11 00 02 02 34 32 00 00 00 01 00 01 00 02 00", 0,
         0},
        {"second message TLV cut",
         "11 11 11 11 11 11 11 11 00 02 02 34 32 00 00 00 00 00 05 00 01 AA 00 0B 00 09", 0, 1},
        {"head cut", "11 11 11 11 11 11 11 11 00 02", 0, 0},
    };
    for (const Case& c : cases) {
        BaseIncomingMsg msg;
        EXPECT_EQ(msg.Read(Hex(c.body), 0), c.result) << c.name;
        // Message TLVs read before a cut stay in the record: with the second one cut, one is kept
        // though the result is 0.
        EXPECT_EQ(msg.tlvs.size(), c.messageTlvs) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(msg.channel, 2) << c.name;
            EXPECT_EQ(msg.uin, "42") << c.name;
            EXPECT_EQ(msg.cookie[7], 0x11) << c.name;
        }
    }
}

// The body becomes two TLVs: an empty TLV 6, then TLV 2 with a features fragment (05 01) and a
// text fragment (01 01). The text fragment's length 6 covers charset, subset and the two letters.
// What the list held before is dropped.
TEST(Channel1MessageTest, WriteBuildsStoredFlagAndFragments) {
    Channel1Message msg;
    msg.charset = 2;
    msg.subset = 0;
    msg.text = "Hi";
    ZENTO_CVector<TLVField> tlvs = Tlvs("00 09 00 00");  // replaced
    ASSERT_TRUE(msg.WriteTLV(&tlvs));
    EXPECT_EQ(ToHex(WrittenTlvs(tlvs)),
              "00 06 00 00 00 02 00 10 05 01 00 02 01 06 01 01 00 06 00 02 00 00 48 69");
}

TEST(Channel1MessageTest, TextThatDoesNotFitIsRefused) {
    Channel1Message msg;
    ZENTO_CVector<TLVField> tlvs = Tlvs("00 09 00 00");
    // The text shares TLV 2 with 14 other bytes: 6 of features fragment, 4 of text fragment head
    // and 4 of charset and subset. This length therefore fills the TLV exactly, and one more
    // letter is too much.
    msg.text.assign(kTlvMaxData - 14, 'x');
    ASSERT_TRUE(msg.WriteTLV(&tlvs));
    EXPECT_EQ(tlvs[1].data.size(), kTlvMaxData);
    msg.text.push_back('x');
    EXPECT_FALSE(msg.WriteTLV(&tlvs));
    EXPECT_EQ(tlvs[1].data.size(), kTlvMaxData);  // list left as it was
}

// Twelve bytes are the least a TLV 2 can have: two fragment heads of 4, and charset and subset.
// The text fragment's length includes those last 4, so 3 is refused and 5 leaves the single letter
// "A". Bytes behind the text fragment are not looked at.
TEST(Channel1MessageTest, ReadChecksEveryFragmentLength) {
    struct Case {
        const char* name;
        const char* tlvs;
        int result;
        const char* text;
    } cases[] = {
        {"own writer's shape", "00 02 00 10 05 01 00 02 01 06 01 01 00 06 00 02 00 00 48 69", 1,
         "Hi"},
        {"empty features, later fragments ignored",
         "00 02 00 0F 05 01 00 00 01 01 00 05 00 00 00 00 41 01 01", 1, "A"},
        {"no TLV 2", "00 06 00 00", 0, ""},
        {"TLV 2 under 12 bytes", "00 02 00 0B 05 01 00 00 01 01 00 04 00 00 00", 0, ""},
        {"features run past", "00 02 00 0C 05 01 00 09 01 01 00 04 00 00 00 00", 0, ""},
        {"text length under 4", "00 02 00 0C 05 01 00 00 01 01 00 03 00 00 00 00", 0, ""},
        {"text runs past", "00 02 00 0D 05 01 00 00 01 01 00 06 00 00 00 00 41", 0, ""},
    };
    for (const Case& c : cases) {
        Channel1Message msg;
        ZENTO_CVector<TLVField> tlvs = Tlvs(c.tlvs);
        EXPECT_EQ(msg.Read(&tlvs), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(msg.text, c.text) << c.name;
        }
    }
}

// TLV 0x16 counts as the send time only when TLV 6 is there as well. Without it, Read leaves the
// record's time alone, so a value set before the call survives.
TEST(Channel1MessageTest, SendTimeOnlyWithTheStoredFlag) {
    const char* fragments = "00 02 00 0E 05 01 00 00 01 01 00 06 00 03 00 01 48 69";
    Channel1Message stored;
    ZENTO_CVector<TLVField> tlvs =
        Tlvs(std::string("00 06 00 00 00 16 00 04 5F 00 00 01 ") + fragments);
    ASSERT_EQ(stored.Read(&tlvs), 1);
    EXPECT_EQ(stored.time, 0x5F000001u);
    EXPECT_EQ(stored.charset, 3);
    EXPECT_EQ(stored.subset, 1);

    Channel1Message live;
    live.time = 1234;
    tlvs = Tlvs(std::string("00 16 00 04 5F 00 00 01 ") + fragments);
    ASSERT_EQ(live.Read(&tlvs), 1);
    EXPECT_EQ(live.time, 1234u);
}

TEST(Channel4MessageTest, LittleEndianBodyInTlv5) {
    Channel4Message msg;
    msg.uin = 12345678;
    msg.text = "Hi";
    ZENTO_CVector<TLVField> tlvs;
    ASSERT_TRUE(msg.WriteTLV(&tlvs));
    // The number 12345678 is 0x00BC614E, hence 4E 61 BC 00. The text length 03 00 includes the
    // closing zero byte, and the whole is 4 + 1 + 1 + 2 + 3 = 11 bytes.
    EXPECT_EQ(ToHex(WrittenTlvs(tlvs)), "00 05 00 0B 4E 61 BC 00 01 01 03 00 48 69 00");

    Channel4Message back;
    ASSERT_EQ(back.Read(&tlvs), 1);
    EXPECT_EQ(back.uin, 12345678u);
    EXPECT_EQ(back.text, "Hi");

    // Eight bytes of head, this text and its closing zero come to one over the limit. The list
    // keeps the 11-byte TLV from the first write.
    msg.text.assign(kTlvMaxData - 8, 'x');
    EXPECT_FALSE(msg.WriteTLV(&tlvs));
    EXPECT_EQ(tlvs[0].data.size(), 11u);
}

// The length counts the closing zero, so 1 is an empty text, 0 is invalid, and nine bytes are the
// least that can be read. With two TLVs 5 the first one decides: the empty second would fail if it
// were used.
TEST(Channel4MessageTest, ReadCases) {
    struct Case {
        const char* name;
        const char* tlvs;
        int result;
        const char* text;
    } cases[] = {
        {"length 1 is an empty text", "00 05 00 09 01 00 00 00 04 00 01 00 00", 1, ""},
        {"length 0", "00 05 00 09 01 00 00 00 04 00 00 00 00", 0, ""},
        {"eight bytes only", "00 05 00 08 01 00 00 00 04 00 01 00", 0, ""},
        {"text runs past", "00 05 00 0A 01 00 00 00 04 00 04 00 41 42", 0, ""},
        {"no TLV 5", "00 06 00 00", 0, ""},
        {"first TLV 5 counts", "00 05 00 0B 01 00 00 00 01 01 03 00 41 42 00 00 05 00 00", 1, "AB"},
    };
    for (const Case& c : cases) {
        Channel4Message msg;
        ZENTO_CVector<TLVField> tlvs = Tlvs(c.tlvs);
        EXPECT_EQ(msg.Read(&tlvs), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(msg.text, c.text) << c.name;
        }
    }
}

TEST(ICBMParametersTest, SixteenBytesBigEndian) {
    ICBMParameters p{};
    p.channel = 1;
    p.flags = 0x0000000B;
    p.maxMessageSize = 0x1F40;
    p.maxSenderWarning = 999;
    p.maxReceiverWarning = 999;
    p.minMessageInterval = 0;
    // The record takes 16 bytes: 2 + 4 + 2 + 2 + 2 + 4. The seventeenth FF shows that Write goes
    // no further.
    OscarBytes out = Hex("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
    p.Write(out, 0);
    EXPECT_EQ(ToHex(out), "00 01 00 00 00 0B 1F 40 03 E7 03 E7 00 00 00 00 FF");

    ICBMParameters back{};
    ASSERT_EQ(back.Read(out, 0), 1);
    EXPECT_EQ(back.flags, 0x0Bu);
    EXPECT_EQ(back.maxMessageSize, 0x1F40);
    EXPECT_EQ(back.maxReceiverWarning, 999);
    // From offset 2 only 15 of the 17 bytes remain, one too few.
    EXPECT_EQ(back.Read(out, 2), 0);
}

}  // namespace
