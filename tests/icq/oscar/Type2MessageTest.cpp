/*
 * Checks the byte layout and the parsing of ICQ type-2 messages, and of the rendezvous block that
 * carries one, by comparing written bytes with hex literals and by reading them back. PlainText,
 * Plugin and Block build valid samples, and Written turns a message into bytes that the tests then
 * cut, patch or parse. The block tests wrap the plain-text sample in a TLV 5, so a change to that
 * sample also shifts lengths and offsets spelled out there. The tests share constants and builders
 * but no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "icq/oscar/ICQType2Message.h"
#include "icq/oscar/RendezvousBlock.h"
#include "icq/oscar/TLVPack.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

// Bytes 0-44 as the writer lays them for version 9.
const char kHead[] =
    "1B 00 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 03 00 00 00 04 00 00 0E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
// The trailing space matters because the expected strings are joined end to end. These bytes have
// to equal kStatusPluginId, which Plugin copies into its message, or the plugin row of the write
// table fails.
const char kStatusPlugin[] = "3B 60 B3 EF D8 2A 6C 45 A4 E0 9C 5A 5E 67 E8 65 ";

// Serialises to 64 bytes: 45 of header, 8 from the type through the text length, 3 for "Hi" with
// its null and 8 for the two colours. Several tests count on these sizes. The background is left
// at its default, which the write table expects on the wire as FF FF FF 00.
ICQType2Message PlainText() {
    ICQType2Message msg;
    msg.version = 9;
    msg.sequence = 0x4444;  // never written
    msg.type = IcqMessageType::PlainText;
    msg.flags = 0;
    msg.status = 0;
    msg.priority = 1;
    msg.text = "Hi";
    return msg;
}

ICQType2Message Plugin(const std::string& name, const std::string& text) {
    ICQType2Message msg;
    msg.version = 9;
    msg.type = IcqMessageType::Plugin;
    msg.priority = 2;
    std::copy_n(kStatusPluginId, kPluginIdSize, msg.pluginId);
    msg.functionId = kStatusPluginFunction;
    msg.pluginName = name;
    msg.pluginText = text;
    return msg;
}

OscarBytes Written(const ICQType2Message& msg) {
    OscarBytes out;
    // EXPECT_TRUE, since the ASSERT_ macros return without a value and so cannot be used in a
    // function that returns one. After a failure the test goes on with whatever the buffer holds.
    EXPECT_TRUE(msg.Write(out, 0));
    return out;
}

TEST(ICQType2MessageTest, WriteTablesByType) {
    ICQType2Message withCapability = PlainText();
    // Colours go out as little-endian 32-bit values, so 0x00112233 becomes 33 22 11 00. The
    // capability follows them with a 32-bit length and no closing null: 04 00 00 00, then the four
    // characters.
    withCapability.foreground = 0x00112233;
    withCapability.capability = "{AB}";
    ICQType2Message autoRequest = PlainText();
    // For this type the message ends after the text: an empty text is still written as length 1
    // and a null, and no colours follow.
    autoRequest.type = 0xE8;
    autoRequest.text = "";
    // In the plugin row 26 00 is 38, the size of the block behind it: 16 bytes of id, 2 of
    // function, 4 of name length, 1 for "P" and 15 fixed bytes. The 05 00 00 00 after it is the
    // 4-byte text length plus the single byte of "T".
    struct Case {
        const char* name;
        ICQType2Message msg;
        std::string wire;
    } cases[] = {
        {"plain text", PlainText(),
         std::string(kHead) + "01 00 00 00 01 00 03 00 48 69 00 00 00 00 00 FF FF FF 00"},
        {"plain text with capability", withCapability,
         std::string(kHead) +
             "01 00 00 00 01 00 03 00 48 69 00 33 22 11 00 FF FF FF 00 04 00 00 00 7B 41 42 7D"},
        {"automatic-message request", autoRequest,
         std::string(kHead) + "E8 00 00 00 01 00 01 00 00"},
        {"plugin", Plugin("P", "T"),
         std::string(kHead) + "1A 00 00 00 02 00 01 00 00 26 00 " + kStatusPlugin +
             "08 00 01 00 00 00 50 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 "
             "05 00 00 00 01 00 00 00 54"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(Written(c.msg)), ToHex(Hex(c.wire))) << c.name;
    }
}

TEST(ICQType2MessageTest, WriteCutsWhatStoodBehindAndKeepsWhatStoodBefore) {
    // The buffer is longer than the result, so the size check shows that old bytes behind the
    // message are dropped, while out[2] shows that those before the offset survive.
    OscarBytes out(200, 0xEE);
    ASSERT_TRUE(PlainText().Write(out, 3));
    // Offset, header, type through text length, text with its null, colours: 67 bytes.
    EXPECT_EQ(out.size(), 3 + 45 + 8 + 3 + 8u);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(out[3], 0x1B);
}

TEST(ICQType2MessageTest, TextsThatDoNotFitTheirLengthsAreRefused) {
    ICQType2Message msg = PlainText();
    // The 16-bit text length counts the closing null, so 0xFFFE characters give 0xFFFF, the
    // largest value that fits. One more character has to be refused.
    msg.text.assign(0xFFFE, 'x');
    OscarBytes out;
    ASSERT_TRUE(msg.Write(out, 0));
    msg.text.push_back('x');
    out.assign(3, 0xEE);
    EXPECT_FALSE(msg.Write(out, 0));
    // A refused write leaves the caller's buffer as it was, contents and size.
    EXPECT_EQ(ToHex(out), "EE EE EE");

    // The plugin block has 37 fixed bytes besides the name and its own 16-bit length, so the
    // longest name is 0xFFFF - 37. The test starts one above that and then removes one character.
    ICQType2Message plugin = Plugin(std::string(0xFFFF - 37 + 1, 'n'), "t");
    EXPECT_FALSE(plugin.Write(out, 0));
    plugin.pluginName.pop_back();
    EXPECT_TRUE(plugin.Write(out, 0));
}

TEST(ICQType2MessageTest, ReadBackWhatWasWritten) {
    ICQType2Message coloured = PlainText();
    coloured.foreground = 7;
    coloured.background = 8;
    coloured.capability = "cap";
    ICQType2Message back;
    ASSERT_EQ(back.Read(Written(coloured), 0), 1);
    EXPECT_EQ(back.version, 9);
    // The 0x4444 set by PlainText does not reach the wire, so it cannot come back.
    EXPECT_EQ(back.sequence, 0);
    EXPECT_EQ(back.priority, 1);
    EXPECT_EQ(back.text, "Hi");
    EXPECT_EQ(back.foreground, 7u);
    EXPECT_EQ(back.background, 8u);
    EXPECT_EQ(back.capability, "cap");

    std::string query = std::string(kStatusQueryHead) + "777" + kStatusQueryTail;
    ICQType2Message plugin;
    ASSERT_EQ(plugin.Read(Written(Plugin(kStatusPluginName, query)), 0), 1);
    EXPECT_EQ(plugin.pluginName, kStatusPluginName);
    EXPECT_EQ(plugin.pluginText, query);
    // ParseStatusQuery works on the pluginText that Read has just filled in, so it has to come
    // second.
    ASSERT_EQ(plugin.ParseStatusQuery(), 1);
    EXPECT_EQ(plugin.uin, "777");
}

TEST(ICQType2MessageTest, ReadRefusals) {
    OscarBytes good = Written(PlainText());
    // Patches a fresh copy each time, so one row's damage does not carry over into the next.
    auto patched = [&](std::size_t at, unsigned char value) {
        OscarBytes b = good;
        b[at] = value;
        return b;
    };
    OscarBytes plugin = Written(Plugin("P", "T"));
    OscarBytes wrongFunction = plugin;
    wrongFunction[45 + 8 + 3 + 2 + 16] = 9;
    OscarBytes wrongPlugin = plugin;
    wrongPlugin[45 + 8 + 3 + 2] ^= 1;
    // Offsets follow the plain-text layout: the type is at 45 and the text length at 51 and 52.
    // Behind the length stand 11 bytes, 3 of text and 8 of colours, so 12 is the smallest length
    // that runs past the end. Keeping 52 bytes leaves only half of the length field.
    struct Case {
        const char* name;
        OscarBytes bytes;
    } cases[] = {
        {"header length 26", patched(0, 26)},
        {"non-zero plugin id", patched(10, 1)},
        {"type 2", patched(45, 2)},
        {"length 0", patched(51, 0)},
        {"text runs past", patched(51, 12)},
        {"cut inside the header", Head(good, 40)},
        {"cut before the length", Head(good, 52)},
        {"plugin function 9", wrongFunction},
        {"another plugin", wrongPlugin},
        {"plugin tail cut", Head(plugin, plugin.size() - 1)},
        {"nothing", OscarBytes()},
    };
    for (const Case& c : cases) {
        ICQType2Message msg;
        EXPECT_EQ(msg.Read(c.bytes, 0), 0) << c.name;
    }
}

TEST(ICQType2MessageTest, PlainTextTailIsOptional) {
    OscarBytes bytes = Written(PlainText());
    ICQType2Message bare;
    // Cut right behind the text's null. Read still succeeds, and the colours show their defaults,
    // black on white.
    ASSERT_EQ(bare.Read(Head(bytes, 45 + 8 + 3), 0), 1);
    EXPECT_EQ(bare.text, "Hi");
    EXPECT_EQ(bare.foreground, 0u);
    EXPECT_EQ(bare.background, 0x00FFFFFFu);

    OscarBytes withRoom = Hex("00 00 00 00 00 00");
    // Puts the message between three zero bytes on each side. Read has to start at the offset it
    // is given and accept three leftover bytes, too few for a capability length.
    withRoom.insert(withRoom.begin() + 3, bytes.begin(), bytes.end());
    ICQType2Message atOffset;
    EXPECT_EQ(atOffset.Read(withRoom, 3), 1);
}

TEST(ICQType2MessageTest, StatusReplyFieldsInOrder) {
    // The tags inside RES are matched in their escaped form and the values are taken as they
    // stand: the description keeps its doubly escaped ampersand. The index "7x" yields 7, so
    // reading the number stops at the first character that is no digit.
    const std::string full =
        "<NR><RES>&lt;ret event='OnRemoteNotification'&gt;&lt;srv&gt;&lt;id&gt;cAwaySrv&lt;/"
        "id&gt;&lt;val srv_id='cAwaySrv'&gt;&lt;Root&gt;&lt;CASXtraSetAwayMessage&gt;&lt;/"
        "CASXtraSetAwayMessage&gt;&lt;uin&gt;12345&lt;/uin&gt;&lt;index&gt;7x&lt;/"
        "index&gt;&lt;title&gt;Away&lt;/title&gt;&lt;desc&gt;out &amp;amp; about&lt;/"
        "desc&gt;&lt;/Root&gt;</RES></NR>";
    ICQType2Message msg;
    msg.pluginText = full;
    ASSERT_EQ(msg.ParseStatusReply(), 1);
    EXPECT_EQ(msg.uin, "12345");
    EXPECT_EQ(msg.index, 7);
    EXPECT_EQ(msg.title, "Away");
    EXPECT_EQ(msg.description, "out &amp;amp; about");

    // Fields are filled in as they are found: the missing index makes the parse return 0, yet the
    // uin read before it stays set. Callers have to look at the result before using the fields.
    ICQType2Message noIndex;
    noIndex.pluginText = "<NR><RES>&lt;uin&gt;55&lt;/uin&gt;</RES></NR>";
    EXPECT_EQ(noIndex.ParseStatusReply(), 0);
    EXPECT_EQ(noIndex.uin, "55");

    // Without the RES marker the parse stops before any field, so the uin stays empty.
    ICQType2Message noMarkers;
    noMarkers.pluginText = "<NR>&lt;uin&gt;55&lt;/uin&gt;</NR>";
    EXPECT_EQ(noMarkers.ParseStatusReply(), 0);
    EXPECT_EQ(noMarkers.uin, "");

    // The markers only have to be present; the fields may stand outside them. Empty values are
    // accepted, and an index without digits becomes 0.
    ICQType2Message noDigits;
    noDigits.pluginText =
        "<RES></RES><NR></NR>&lt;uin&gt;1&lt;/uin&gt;&lt;index&gt;&lt;/index&gt;&lt;title&gt;&lt;/"
        "title&gt;&lt;desc&gt;&lt;/desc&gt;";
    EXPECT_EQ(noDigits.ParseStatusReply(), 1);
    EXPECT_EQ(noDigits.index, 0);
}

TEST(ICQType2MessageTest, StatusQueryNeedsItsExactShape) {
    std::string good = std::string(kStatusQueryHead) + "42" + kStatusQueryTail;
    // The text to replace has to occur in the good query: find would otherwise return npos and
    // replace would throw std::out_of_range, so a stale pattern cannot pass unnoticed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    ICQType2Message msg;
    msg.pluginText = good;
    ASSERT_EQ(msg.ParseStatusQuery(), 1);
    EXPECT_EQ(msg.uin, "42");
    for (const std::string& bad :
         {replaced("srvMng", "srvMnx"), replaced("cAwaySrv", "cAway"),
          replaced("AwayStat", "AwayStatX"), replaced("<QUERY>", "<QUERX>"),
          replaced("&lt;/senderId&gt;", "")}) {
        ICQType2Message refused;
        // Parsing before any text has been assigned has to be refused too.
        EXPECT_EQ(refused.ParseStatusQuery(), 0);
        refused.pluginText = bad;
        EXPECT_EQ(refused.ParseStatusQuery(), 0) << bad;
    }
}

// Cookie and capability bytes count up from different starts, so a swapped or shifted field shows
// in the hex. Port 5190 is 0x1446 and goes out as 14 46.
RendezvousBlock Block() {
    RendezvousBlock block;
    block.data.messageType = 0;
    for (int i = 0; i < 8; ++i) {
        block.data.cookie[i] = static_cast<unsigned char>(0xC0 + i);
    }
    for (int i = 0; i < 16; ++i) {
        block.data.capability[i] = static_cast<unsigned char>(0x10 + i);
    }
    block.data.address = 0x7F000001;
    block.data.port = 5190;
    block.data.message = PlainText();
    return block;
}

TEST(RendezvousBlockTest, WriteEmitsOneTlv5WithTheInnerTlvsInOrder) {
    ZENTO_CVector<TLVField> tlvs;
    // An unrelated TLV already in the list; the single TLV 5 expected afterwards shows that a
    // successful write replaces the list's contents.
    tlvs.push_back(TLVField(std::uint8_t{1}, 9));
    ASSERT_TRUE(Block().WriteTLV(&tlvs));
    ASSERT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].type, 5);
    OscarBytes message = Written(PlainText());
    // The first 26 bytes are the message type (2), cookie (8) and capability (16). Inner TLVs 3,
    // 5, 0x0A, an empty 0x0F and 0x2711 follow in big-endian form, the last with the message as
    // its value.
    OscarBytes expected =
        Hex("00 00 C0 C1 C2 C3 C4 C5 C6 C7 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
            "00 03 00 04 7F 00 00 01 00 05 00 02 14 46 00 0A 00 02 00 01 00 0F 00 00 27 11 00 40");
    // The literal above ends with 0x2711's length, 00 40, so the sample has to stay 64 bytes long.
    ASSERT_EQ(message.size(), 0x40u);
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(ToHex(tlvs[0].data), ToHex(expected));
}

TEST(RendezvousBlockTest, ReadTakesAddressFromTlv4AndTheFourValues) {
    ZENTO_CVector<TLVField> tlvs;
    ASSERT_TRUE(Block().WriteTLV(&tlvs));
    // Inserted in front, which moves the TLV 5 to index 1, where the end of this test picks it up.
    // The integer's width sets the length of the TLV's data.
    tlvs.insert(tlvs.begin(), TLVField(std::uint16_t{0x0050}, 1));
    tlvs.push_back(TLVField(std::uint32_t{0x00010002}, 6));
    tlvs.push_back(TLVField(std::uint32_t{77}, 0x0F));
    tlvs.push_back(TLVField(std::uint32_t{88}, 3));
    RendezvousBlock back;
    // A marker value that the read must leave in place.
    back.data.address = 0xAAAAAAAA;
    ASSERT_EQ(back.Read(&tlvs), 1);
    EXPECT_EQ(back.userClass, 0x50);
    EXPECT_EQ(back.userStatus, 0x00010002u);
    EXPECT_EQ(back.onlineTime, 77u);
    EXPECT_EQ(back.signOnTime, 88u);
    EXPECT_EQ(back.data.address, 0xAAAAAAAAu);  // the writer's TLV 3 is not read
    EXPECT_EQ(back.data.port, 5190);
    EXPECT_EQ(back.data.cookie[7], 0xC7);
    EXPECT_EQ(back.data.capability[15], 0x1F);
    EXPECT_EQ(back.data.message.text, "Hi");

    // an inner TLV 4 gives the address
    RendezvousData inner;
    OscarBytes data = tlvs[1].data;
    // Appended behind the message TLV, so the reader must not depend on the address coming early.
    TLVField(std::uint32_t{0x0A000002}, 4).Write(data, data.size());
    ASSERT_EQ(inner.Read(data), 1);
    EXPECT_EQ(inner.address, 0x0A000002u);
}

TEST(RendezvousBlockTest, ReadRefusals) {
    ZENTO_CVector<TLVField> good;
    ASSERT_TRUE(Block().WriteTLV(&good));
    OscarBytes data = good[0].data;
    auto withTlv = [&](const TLVField& extra) {
        ZENTO_CVector<TLVField> tlvs = good;
        tlvs.push_back(extra);
        return tlvs;
    };
    auto withData = [&](const OscarBytes& d) {
        ZENTO_CVector<TLVField> tlvs;
        tlvs.push_back(TLVField(&d, 5));
        return tlvs;
    };
    OscarBytes noMessage = Head(data, 26);
    OscarBytes badMessage = data;
    // Skips the 26-byte head, the address (8), port (6), 0x0A (6) and 0x0F (4) TLVs and the 4-byte
    // header of 0x2711, reaching the message's first byte at 54.
    badMessage[26 + 8 + 6 + 6 + 4 + 4] = 26;  // the inner message's header length
    OscarBytes shortAddress = data;
    TLVField(std::uint16_t{1}, 4).Write(shortAddress, shortAddress.size());
    // The first three rows keep a valid TLV 5, so a wrong size in an outer TLV is enough to refuse
    // the whole block. A head of 25 bytes is one short of the 26 it needs.
    struct Case {
        const char* name;
        ZENTO_CVector<TLVField> tlvs;
    } cases[] = {
        {"TLV 6 of 2 bytes", withTlv(TLVField(std::uint16_t{1}, 6))},
        {"TLV 1 of 1 byte", withTlv(TLVField(std::uint8_t{1}, 1))},
        {"TLV 3 of 2 bytes", withTlv(TLVField(std::uint16_t{1}, 3))},
        {"no TLV 5", ZENTO_CVector<TLVField>()},
        {"head cut", withData(Head(data, 25))},
        {"inner TLVs cut", withData(Head(data, data.size() - 1))},
        {"no inner message", withData(noMessage)},
        {"inner message refused", withData(badMessage)},
        {"inner address of 2 bytes", withData(shortAddress)},
    };
    for (const Case& c : cases) {
        RendezvousBlock block;
        EXPECT_EQ(block.Read(&c.tlvs), 0) << c.name;
    }
}

TEST(RendezvousBlockTest, InnerMessageOverItsTlvIsRefused) {
    RendezvousBlock block = Block();
    // The text fits its own length field at 0xFFF1 with the null, but 61 more bytes of message
    // bring the total to 65582, above the 65535 a TLV can hold. Both writers have to refuse and
    // leave their output alone.
    block.data.message.text.assign(0xFFF0, 'x');
    ZENTO_CVector<TLVField> tlvs;
    tlvs.push_back(TLVField(std::uint8_t{1}, 9));
    EXPECT_FALSE(block.WriteTLV(&tlvs));
    EXPECT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].type, 9);
    OscarBytes out = Hex("AB");
    EXPECT_FALSE(block.data.Write(out));
    EXPECT_EQ(ToHex(out), "AB");
}

}  // namespace
