// The own status and status text, and what the dispatch makes of the
// contacts' presence notices and automatic replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/icq/oscar/MessagingTestSupport.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using namespace oscartest;

// Exercises presence in both directions over a signed-on connection to the fake server. For the
// own status, tests call the engine and then take apart the (1,0x1E) blocks the server recorded.
// For contacts, they push notices from the server, pump the dispatch and compare the callback log,
// or pass bytes straight to a parser. The roster entry set up for 200001 is shared state: the
// engine compares news with it and updates it, whereas 300003 is a stranger without an entry.
OscarBytes Data(const peer::SnacOut& snac) {
    return OscarBytes(snac.data.data(), snac.data.data() + snac.data.size());
}

// Big-endian. The first byte is widened before the shift, since a promoted int could not hold a
// value of 0x80 or more shifted by 24. The caller must make sure that four bytes follow at.
std::uint32_t U32(const peer::Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

class Presence : public MessagingFixture {
protected:
    void SetUp() override {
        MessagingFixture::SetUp();
        // The one contact starts as occupied, 0x0010, which the first presence row relies on.
        SSIUINEntry known = Contact("200001");
        known.status = 0x0010;
        engine.roster.push_back(known);
    }

    // The TLVs of the index-th (1,0x1E).
    std::vector<peer::Tlv> StatusTlvs(std::size_t index) {
        // The index counts all (1,0x1E) blocks since the connection began, status texts included.
        // Sent waits up to five seconds and gives no bytes if the block never comes.
        std::vector<peer::Tlv> tlvs;
        EXPECT_TRUE(peer::ParseTlvs(Sent(1, 0x1E, index), 0, tlvs));
        return tlvs;
    }
};

TEST_F(Presence, TheStatusCarriesItsFlagsAndSetsThePrivacyModeItNeeds) {
    // Mode 4 does not suit status 0x0100, so SendStatus must switch to 3 and send the edit
    // (0x13,9) ahead of the status; the lower sequence number proves that order.
    engine.privacyMode = 4;
    engine.privacyItemId = 77;
    ASSERT_EQ(engine.SendStatus(0x0100, 0), 1);
    EXPECT_EQ(engine.GetPrivacyMode(), 3);
    auto edit = service->Server().WaitForSnac(0x13, 9, 5s);
    ASSERT_TRUE(edit);
    auto status = service->Server().WaitForSnac(1, 0x1E, 5s);
    ASSERT_TRUE(status);
    EXPECT_LT(edit->sequence, status->sequence);
    std::vector<peer::Tlv> tlvs = StatusTlvs(0);
    ASSERT_EQ(tlvs.size(), 2u);
    EXPECT_EQ(tlvs[0].type, 6);
    // The lower half is the status passed in, 0x0100, and the upper half is 0x1002 in all the
    // statuses checked here.
    EXPECT_EQ(U32(tlvs[0].value, 0), 0x10020100u);
    EXPECT_EQ(tlvs[1].type, 0x0C);
    ASSERT_EQ(tlvs[1].value.size(), 37u);
    EXPECT_EQ(tlvs[1].value[8], 4);
    EXPECT_EQ(U32(tlvs[1].value, 15), 0x0BF5u);
    EXPECT_EQ(U32(tlvs[1].value, 19), 3u);

    // Back to 4, since the first call left 3. Status 0 is content with 4, so the number of edits
    // must stay the same.
    engine.privacyMode = 4;
    std::size_t edits = service->Server().SnacsOf(0x13, 9).size();
    ASSERT_EQ(engine.SendStatus(0, 0), 1);
    std::vector<peer::Tlv> second = StatusTlvs(1);
    EXPECT_EQ(U32(second[0].value, 0), 0x10020000u);
    // The direct-connection cookie is the same in every status.
    EXPECT_EQ(second[1].value, tlvs[1].value);
    // Safe to count without another wait: an edit would go out before its status, and
    // StatusTlvs(1) has already seen that status arrive.
    EXPECT_EQ(service->Server().SnacsOf(0x13, 9).size(), edits);
    EXPECT_EQ(engine.statusFlags, 0x1000u);  // only a change of status keeps the flags

    // With 1 as the second argument the block grows from two TLVs to four, with type 8 second and
    // 0x1F last.
    ASSERT_EQ(engine.SendStatus(0, 1), 1);
    std::vector<peer::Tlv> extra = StatusTlvs(2);
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_EQ(extra[1].type, 8);
    EXPECT_EQ(extra[3].type, 0x1F);
}

TEST_F(Presence, TheOfflineMarkerNeverGoesOnTheWire) {
    engine.privacyMode = 4;
    // The marker is removed both from the word sent and from the remembered m_sentStatusFlags; the
    // 0x0001 beside it survives in both.
    ASSERT_EQ(engine.SendStatus(kOfflineStatusFlags | 0x0001, 0), 1);
    std::vector<peer::Tlv> tlvs = StatusTlvs(0);
    ASSERT_FALSE(tlvs.empty());
    EXPECT_EQ(U32(tlvs[0].value, 0), 0x10020001u);
    EXPECT_EQ(engine.m_sentStatusFlags.load(), 0x0001u);
}

TEST_F(Presence, AChangeOfStatusIsKeptOnlyWhenItWentOut) {
    engine.privacyMode = 4;
    ASSERT_EQ(engine.ChangeStatus(0x0001), 1);
    EXPECT_EQ(engine.statusFlags, 0x0001u);
    // With the session closed the send fails, and statusFlags must still hold the last status that
    // went out.
    engine.CloseSession();
    EXPECT_EQ(engine.ChangeStatus(0x0010), 0);
    EXPECT_EQ(engine.statusFlags, 0x0001u);
}

TEST_F(Presence, TheStatusTextIsCutWithinTwoHundredFiftyBytesOnACharacter) {
    struct Case {
        const char* what;
        std::string mood, title, text;
        std::string sent;
    };
    const std::string cyrillic = "\xD0\x96";  // one character, two bytes
    // Title, one blank and text are joined and then cut. 200 + 1 + 49 makes exactly 250. After 248
    // + 1 the two-byte character would end at 251, so it goes whole, and the x behind it too;
    // after 247 + 1 it ends at 250 and stays. Empty parts still leave the blank.
    const Case cases[] = {
        {"bytes past 250 go", "icqmood3", std::string(200, 'a'), std::string(100, 'b'),
         std::string(200, 'a') + " " + std::string(49, 'b')},
        {"a character is not split", "", std::string(248, 'a'), cyrillic + "x",
         std::string(248, 'a') + " "},
        {"a character that fits stays", "", std::string(247, 'a'), cyrillic + "x",
         std::string(247, 'a') + " " + cyrillic},
        {"empty title and text", "m", "", "", " "},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.SendStatusMessage(c.mood, c.title, c.text), 1);
        // One call sends one block, so index keeps step with the rows.
        std::vector<peer::Tlv> tlvs = StatusTlvs(index++);
        ASSERT_EQ(tlvs.size(), 1u);
        ASSERT_EQ(tlvs[0].type, 0x1D);
        const peer::Bytes& v = tlvs[0].value;
        std::size_t n = c.sent.size();
        // The 12 bytes are six before the text and six between text and mood. In the first row
        // that makes 250 + 12 + 8 = 270.
        ASSERT_EQ(v.size(), n + 12 + c.mood.size());
        // The item's length byte counts the two-byte text length, the text and two closing zeros,
        // hence n + 4, at most 254. Then comes item 0x000E with the mood and its own length byte.
        EXPECT_EQ(peer::Bytes(v.begin(), v.begin() + 4),
                  (peer::Bytes{0, 2, 4, std::uint8_t(n + 4)}));
        EXPECT_EQ(std::size_t(v[4] << 8 | v[5]), n);
        EXPECT_EQ(std::string(v.begin() + 6, v.begin() + 6 + n), c.sent);
        EXPECT_EQ(peer::Bytes(v.begin() + 6 + n, v.begin() + 12 + n),
                  (peer::Bytes{0, 0, 0, 0x0E, 0, std::uint8_t(c.mood.size())}));
        EXPECT_EQ(std::string(v.begin() + 12 + n, v.end()), c.mood);
    }
    // A mood of 256 bytes does not fit its one-byte length, and the call is refused.
    EXPECT_EQ(engine.SendStatusMessage(std::string(256, 'm'), "", ""), 0);
}

TEST_F(Presence, ContactsAreReportedOnlyWhenTheirPresenceChanges) {
    struct Case {
        const char* what;
        peer::SnacOut push;
        std::string reported;  // empty: nothing
    };
    // The rows build on each other, as a contact is compared with the status the row before left,
    // so their order matters. 0x20000100 splits into flags 0x20000000, which is 536870912, and
    // 0x0100, which becomes invisible 1 with status 0. Off line is 0x1000, logged as 4096. A
    // stranger has no stored status to compare with, so a repeated notice is reported again.
    const Case cases[] = {
        {"0x0011 counts as the occupied status held", peer::UserOnline("200001", 0x0011), ""},
        {"upper half as flags, invisible bit cleared", peer::UserOnline("200001", 0x20000100),
         "status 200001 536870912 0 1"},
        {"the same again", peer::UserOnline("200001", 0x20000100), ""},
        {"0x0013 is away", peer::UserOnline("200001", 0x0013), "status 200001 0 2 0"},
        {"0x0005 is not available", peer::UserOnline("200001", 0x0005), "status 200001 0 4 0"},
        {"off line", peer::UserOffline("200001"), "status 200001 0 4096 0"},
        {"off line again", peer::UserOffline("200001"), ""},
        {"a stranger comes", peer::UserOnline("300003", 0x0001), "status 300003 0 1 0"},
        {"and comes again", peer::UserOnline("300003", 0x0001), "status 300003 0 1 0"},
        {"a stranger leaves", peer::UserOffline("300003"), "status 300003 0 4096 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.log.clear();
        ASSERT_TRUE(Push(c.push));
        // The typing notice is a marker that always reaches the log. A row that reports nothing
        // thus ends as soon as it arrives instead of waiting out the pump's five seconds, and an
        // unwanted report would stand before it.
        ASSERT_TRUE(Push(peer::TypingNotice("200001", 0)));
        Pump(c.reported.empty() ? 1 : 2);
        std::vector<std::string> expected;
        if (!c.reported.empty()) {
            expected.push_back(c.reported);
        }
        expected.push_back("typing 200001 0");
        EXPECT_EQ(engine.log, expected);
    }
    EXPECT_EQ(engine.roster[0].status, 0x1000u);
    // Reporting a stranger must not add it to the roster.
    EXPECT_EQ(engine.FindContactIndexByUIN("300003"), -1);
}

TEST_F(Presence, TheOfflineNoticeNeedsAWholeValidUin) {
    std::string uin;
    EXPECT_EQ(engine.ParseUserOffline(&uin, Hex("")), 0);
    // The first byte is the UIN's length: 7 with three bytes behind it is cut short. The next
    // input is whole, but "12" is too short for a UIN, while "123" passes.
    EXPECT_EQ(engine.ParseUserOffline(&uin, Hex("07 313233")), 0);
    EXPECT_EQ(engine.ParseUserOffline(&uin, Hex("02 3132")), 0);
    EXPECT_EQ(engine.ParseUserOffline(&uin, Hex("03 313233")), 1);
    EXPECT_EQ(uin, "123");
}

TEST_F(Presence, AutomaticRepliesAreReadFromTheirRelayedAnswer) {
    ICQLib::ICQLibMsg m;
    std::uint8_t type = 0;
    EXPECT_EQ(engine.ParseAutoMessageReply(&m, &type,
                                           Data(peer::AutoMessageReply("200001", 0xE8, "x", 1))),
              0);
    EXPECT_EQ(engine.ParseAutoMessageReply(&m, &type,
                                           Data(peer::AutoMessageReply("200001", 0xE8, "x", 2, 2))),
              0);
    EXPECT_EQ(
        engine.ParseAutoMessageReply(&m, &type, Data(peer::AutoMessageReply("20", 0xE8, "x"))), 0);
    EXPECT_EQ(
        engine.ParseAutoMessageReply(&m, &type, Data(peer::AutoMessageReply("200001", 0x1A, "x"))),
        0);
    EXPECT_EQ(engine.ParseAutoMessageReply(&m, &type, Hex("0102")), 0);
    // The refused calls above used the same m and type, so the values below must come from this
    // one.
    ASSERT_EQ(engine.ParseAutoMessageReply(&m, &type,
                                           Data(peer::AutoMessageReply("200001", 0xEA, "busy"))),
              1);
    EXPECT_EQ(type, 0xEA);
    EXPECT_EQ(m.uin, "200001");
    EXPECT_EQ(m.text, "busy");
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.foregroundColour, 0u);
    EXPECT_EQ(m.backgroundColour, 0x00FFFFFFu);
}

TEST_F(Presence, AContactsAutomaticReplyIsReportedWhenItsTextChanges) {
    const std::pair<std::string, std::string> replies[] = {
        {"200001", "gone"}, {"200001", "gone"}, {"300003", "out"},
        {"300003", "out"},  {"200001", "back"},
    };
    for (const auto& [from, text] : replies) {
        ASSERT_TRUE(Push(peer::AutoMessageReply(from, 0xE8, text)));
    }
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 0)));
    // Six notices give five entries, because the second "gone" equals the text kept for the
    // contact. The stranger's repeated "out" is reported both times, as nothing is kept for it.
    Pump(5);
    EXPECT_EQ(engine.log, (std::vector<std::string>{"auto 200001 232 gone", "auto 300003 232 out",
                                                    "auto 300003 232 out", "auto 200001 232 back",
                                                    "typing 200001 0"}));
    EXPECT_EQ(engine.roster[0].awayMessages[0], "back");
}

TEST_F(Presence, TheUserInfoBlockSetsTheContactsTexts) {
    std::string uin;
    // Starts at 7 so that the 0 below proves that the call wrote it, even without a TLV to read it
    // from.
    std::uint32_t word = 7;
    EXPECT_EQ(engine.ReadUserInfo(&uin, &word, Hex("06 323030303031 0000 0000")), 1);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(engine.ReadUserInfo(&uin, &word, Hex("06 323030303031 0000 0001 000A 0003 010203")),
              0);
    EXPECT_EQ(engine.ReadUserInfo(&uin, &word, Hex("06 323030303031 0000 0002 0006 0004 00000001")),
              0);  // a second TLV announced but missing
    EXPECT_EQ(engine.ReadUserInfo(&uin, &word, Hex("02 3230 0000 0000")), 0);
    EXPECT_TRUE(engine.log.empty());

    // Old texts that must vanish: the block below has a 0x1D TLV with just an empty mood, and what
    // it does not mention is cleared as well.
    engine.roster[0].moodText = "m";
    engine.roster[0].statusNote = "n";
    engine.roster[0].statusExtraText = "e";
    ASSERT_EQ(engine.ReadUserInfo(&uin, &word,
                                  Hex("06 323030303031 0000 0002 0006 0004 20000001"
                                      "001D 0004 000E 0000")),
              1);
    EXPECT_EQ(word, 0x20000001u);
    EXPECT_EQ(engine.log, std::vector<std::string>{"texts 200001 [] [] []"});

    engine.log.clear();
    // A mood, then a note whose text runs past the value: what is there counts.
    ASSERT_EQ(engine.ReadUserInfo(&uin, &word,
                                  Hex("06 323030303031 0000 0001"
                                      "001D 000E 000E 0002 6869 0002 0004 0009 6F6B")),
              1);
    EXPECT_EQ(engine.log, std::vector<std::string>{"texts 200001 [hi] [ok] []"});
    EXPECT_EQ(engine.roster[0].statusNote, "ok");

    engine.log.clear();
    ASSERT_EQ(
        engine.ReadUserInfo(&uin, &word, Hex("06 333030303033 0000 0001 001D 0004 000E 0000")), 1);
    EXPECT_TRUE(engine.log.empty());  // texts are kept for roster contacts only
}

}  // namespace
