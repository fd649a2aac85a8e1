// Chat messages against the fake service server: what goes out for each
// text kind, what an arriving message becomes, and which type-2 messages
// are answered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/icq/oscar/MessagingTestSupport.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using namespace oscartest;

// Expected at bytes 10 to 25 of TLV 5 in a channel 2 message, behind the message type and the
// cookie.
const peer::Bytes kServerRelay = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                                  0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// A message as the client sent it with (4,6).
struct SentMessage {
    // Eight bytes in the data, with no length in front.
    peer::Bytes cookie;
    std::uint16_t channel = 0;
    std::string uin;
    std::vector<peer::Tlv> tlvs;
};

// A malformed message is reported as a failure, but the test runs on with whatever fields were
// filled.
SentMessage ReadSent(const peer::Bytes& data) {
    SentMessage m;
    peer::Reader r(data);
    EXPECT_TRUE(r.Raw(8, m.cookie) && r.U16(m.channel) && r.ByteString(m.uin));
    EXPECT_TRUE(peer::ParseTlvs(data, r.Position(), m.tlvs));
    return m;
}

// The fields of a type-2 message (little-endian) that starts at offset.
struct Type2 {
    std::uint16_t version = 0;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint16_t priority = 0;
    std::string text;
    // All that follows the text: colours and capability in a text message, other data in a status
    // message query.
    peer::Bytes tail;
};

// Offsets count from the start of the message. The fixed part is 53 bytes long and ends with the
// text length at 51, so anything shorter is reported and comes back as an empty record.
// ADD_FAILURE is used because the ASSERT macros can't return a value.
Type2 ReadType2(const peer::Bytes& d, std::size_t at) {
    Type2 t;
    if (d.size() < at + 53) {
        ADD_FAILURE() << "type-2 message cut short";
        return t;
    }
    auto le16 = [&](std::size_t i) { return std::uint16_t(d[at + i] | d[at + i + 1] << 8); };
    t.version = le16(2);
    t.type = d[at + 45];
    t.flags = d[at + 46];
    t.priority = le16(49);
    std::size_t n = le16(51);
    EXPECT_GE(d.size(), at + 53 + n);
    // The length includes the closing zero, which is left out here: a length of 1 gives an empty
    // text.
    t.text.assign(d.begin() + at + 53, d.begin() + at + 53 + n - 1);
    t.tail.assign(d.begin() + at + 53 + n, d.end());
    return t;
}

// The answer (4,0x0B) to a type-2 message: channel, UIN, reason and message.
struct Answer {
    std::string uin;
    std::uint16_t reason = 0;
    Type2 message;
};

// The type-2 message starts directly behind the reason, with no TLV around it, unlike in a message
// sent with (4,6).
Answer ReadAnswer(const peer::Bytes& d) {
    Answer a;
    peer::Reader r(d);
    peer::Bytes cookie;
    std::uint16_t channel = 0;
    EXPECT_TRUE(r.Raw(8, cookie) && r.U16(channel) && r.ByteString(a.uin) && r.U16(a.reason));
    EXPECT_EQ(channel, 2);
    a.message = ReadType2(d, r.Position());
    return a;
}

class Messages : public MessagingFixture {
protected:
    void SetUp() override {
        MessagingFixture::SetUp();
        // This is the only contact the tests add to the roster; 300003 and 400004 stay outside it,
        // and several cases depend on that.
        engine.roster.push_back(Contact("200001"));
        for (int i = 0; i < kAwayMessageKinds; ++i) {
            // Each away text carries its index, so an answer shows which one was picked.
            engine.awayMessages[i] = "away " + std::to_string(i);
        }
    }

    ICQLib::ICQLibMsg Outgoing(const std::string& to, std::int32_t kind, const std::string& text) {
        ICQLib::ICQLibMsg m;
        m.uin = to;
        m.kind = kind;
        m.text = text;
        // 7 is a value no other step here produces, so a test can tell whether the subset was
        // passed on or replaced.
        m.subset = 7;
        return m;
    }
};

// All these cases go by channel 1. Kind 3 does so only because its receiver is outside the roster;
// the same kind to a contact goes by channel 2, as tested below. Kind 2 ignores the record's
// subset and sends 0x0020.
TEST_F(Messages, EachKindGoesOutOnItsChannelAndCharset) {
    struct Case {
        const char* what;
        std::string to;
        std::int32_t kind;
        std::uint16_t charset;
        std::uint16_t subset;
    };
    const Case cases[] = {
        {"system code page", "200001", 0, 0, 7},
        {"kind 1 as charset 3", "200001", 1, 3, 7},
        {"UTF-16 takes its own subset", "200001", 2, 2, 0x0020},
        {"outside the roster, code page", "300003", 0, 0, 7},
        {"outside the roster, UTF-16", "300003", 2, 2, 0x0020},
        {"outside the roster, UTF-8 on channel 1", "300003", 3, 3, 7},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.SendICBMMessage(Outgoing(c.to, c.kind, "Hi!")), 1);
        // The index moves on with each case, since the server keeps all the messages it has
        // received.
        SentMessage m = ReadSent(Sent(4, 6, index++));
        EXPECT_EQ(m.cookie, peer::Bytes(8, 0xAB));
        EXPECT_EQ(m.channel, 1);
        EXPECT_EQ(m.uin, c.to);
        ASSERT_EQ(m.tlvs.size(), 2u);
        EXPECT_EQ(m.tlvs[0].type, 6);
        EXPECT_TRUE(m.tlvs[0].value.empty());
        const peer::Bytes& f = m.tlvs[1].value;
        ASSERT_EQ(m.tlvs[1].type, 2);
        // Fourteen bytes of fragment heads and charset words and the three of "Hi!". The text is
        // not converted: it stays three bytes even when sent as UTF-16.
        ASSERT_EQ(f.size(), 17u);
        // The length 7 covers charset, subset and text: 2 + 2 + 3.
        EXPECT_EQ(f[8] << 8 | f[9], 7);  // the text and its charset words
        EXPECT_EQ(f[10] << 8 | f[11], c.charset);
        EXPECT_EQ(f[12] << 8 | f[13], c.subset);
        EXPECT_EQ(std::string(f.begin() + 14, f.end()), "Hi!");
    }
}

// A message may ask for the server's acknowledgement with an empty TLV 3
// behind its own; the server answers under the message's request id, and
// every SNAC read reaches the owner's hook before a wait takes it.
TEST_F(Messages, AMessageCanAskTheServerToAcknowledgeIt) {
    std::uint32_t id = 0;
    ASSERT_EQ(engine.SendAcknowledgedMessage(Outgoing("200001", 2, "Hi!"), &id), 1);
    const auto recorded = service->Server().WaitForSnac(4, 6, 5s);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->requestId, id);
    SentMessage m = ReadSent(recorded->data);
    ASSERT_EQ(m.tlvs.size(), 3u);
    EXPECT_EQ(m.tlvs[1].type, 2);
    EXPECT_EQ(m.tlvs[2].type, 3);
    EXPECT_TRUE(m.tlvs[2].value.empty());
    // The id given back by the send is what ties the acknowledgement to this message, so the wait
    // is for (4,0x0C) under just that id.
    SNACData ack = Pattern(4, 0x0C, id);
    ASSERT_EQ(engine.WaitSnac(&ack, 5000), OscarResult::Ok);
    EXPECT_EQ(engine.arrived.back(), (MessagingEngine::Arrival{4, 0x0C, id}));

    ASSERT_EQ(engine.SendICBMMessage(Outgoing("200001", 2, "Hi!")), 1);
    EXPECT_EQ(ReadSent(Sent(4, 6, 1)).tlvs.size(), 2u) << "a plain message asks for nothing";
}

// The layers are unpacked from the outside in: TLV 5 of the message, the TLVs inside it, and in
// TLV 0x2711 the type-2 message itself.
TEST_F(Messages, UnicodeToARosterContactGoesAsARelayedType2Message) {
    ICQLib::ICQLibMsg m = Outgoing("200001", 3, "Привет");
    m.foregroundColour = 0x00112233;
    m.backgroundColour = 0x00445566;
    ASSERT_EQ(engine.SendICBMMessage(m), 1);
    SentMessage sent = ReadSent(Sent(4, 6));
    EXPECT_EQ(sent.channel, 2);
    ASSERT_EQ(sent.tlvs.size(), 1u);
    ASSERT_EQ(sent.tlvs[0].type, 5);
    const peer::Bytes& rv = sent.tlvs[0].value;
    // 2 bytes of type, 8 of cookie and 16 of capability stand before the inner TLVs, which is why
    // parsing starts at 26 below.
    ASSERT_GE(rv.size(), 26u);
    EXPECT_EQ(rv[0] << 8 | rv[1], 0);
    EXPECT_EQ(peer::Bytes(rv.begin() + 2, rv.begin() + 10), peer::Bytes(8, 0x59));
    EXPECT_EQ(peer::Bytes(rv.begin() + 10, rv.begin() + 26), kServerRelay);
    std::vector<peer::Tlv> inner;
    ASSERT_TRUE(peer::ParseTlvs(rv, 26, inner));
    ASSERT_NE(peer::FindTlv(inner, 3), nullptr);
    EXPECT_EQ(peer::FindTlv(inner, 3)->value, (peer::Bytes{0x01, 0x00, 0x00, 0x7F}));
    EXPECT_EQ(peer::FindTlv(inner, 5)->value, (peer::Bytes{0x22, 0x0C}));
    const peer::Tlv* carried = peer::FindTlv(inner, 0x2711);
    ASSERT_NE(carried, nullptr);
    Type2 t = ReadType2(carried->value, 0);
    // A text goes out with version 8, while automatic-message requests and answers carry 9.
    EXPECT_EQ(t.version, 8);
    EXPECT_EQ(t.type, 1);
    EXPECT_EQ(t.flags, 0);
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.text, "Привет");
    // The capability text at the end marks the message as UTF-8. Behind the text come both colours
    // and the capability's length, each as 32 bits with the low byte first.
    std::string capability = peer::kUtf8Capability;
    peer::Writer tail;
    tail.Le32(0x00112233).Le32(0x00445566).Le32(std::uint32_t(capability.size())).Raw(capability);
    EXPECT_EQ(t.tail, tail.bytes());
}

// The long texts each break a 16-bit length. On channel 1, 65522 letters and the 14 other bytes of
// TLV 2 make 65536, one too many. On channel 2, 65535 letters and the closing zero make the same
// sum. Kinds 2 and 3 also need a valid UIN.
TEST_F(Messages, WhatCannotGoOutWholeIsRefusedAndNotSent) {
    struct Case {
        const char* what;
        ICQLib::ICQLibMsg message;
    };
    const Case cases[] = {
        {"UTF-16 to no valid UIN", Outgoing("12", 2, "x")},
        {"UTF-8 to no valid UIN", Outgoing("12a", 3, "x")},
        {"no such kind", Outgoing("200001", 4, "x")},
        {"text over the 16-bit length, channel 1", Outgoing("200001", 2, std::string(70000, 'a'))},
        {"text just over the fragment length", Outgoing("300003", 0, std::string(65522, 'a'))},
        {"text over the 16-bit length, channel 2", Outgoing("200001", 3, std::string(65535, 'a'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engine.SendICBMMessage(c.message), 0);
    }
    // Something that is not sent can't be waited for, so the connection is given time to settle
    // before the count.
    Settle();
    EXPECT_EQ(CountSent(4, 6), 0u);
}

TEST_F(Messages, TypingNoticesGoOutAndComeIn) {
    ASSERT_EQ(engine.SendTypingNotification("200001", 2), 1);
    peer::Bytes sent = Sent(4, 0x14);
    // A zero cookie, channel 1, the UIN behind its one-byte length, and the state in 16 bits.
    EXPECT_EQ(ToHex(OscarBytes(sent.data(), sent.data() + sent.size())),
              "00 00 00 00 00 00 00 00 00 01 06 32 30 30 30 30 31 00 02");
    EXPECT_EQ(engine.SendTypingNotification(std::string(256, '1'), 0), 0);

    std::string uin;
    std::uint16_t state = 0;
    OscarBytes twelve = Hex("00 00 00 00 00 00 00 00 00 01 03 31");
    EXPECT_EQ(engine.ParseTypingNotification(&uin, &state, twelve), 0);
    // This notice is complete; it is refused for its two-digit UIN. The one before ends inside the
    // UIN, and the one after inside the state.
    OscarBytes twoDigits = Hex("00 00 00 00 00 00 00 00 00 01 02 3131 0002");
    EXPECT_EQ(engine.ParseTypingNotification(&uin, &state, twoDigits), 0);
    OscarBytes cut = Hex("00 00 00 00 00 00 00 00 00 01 03 313131 00");
    EXPECT_EQ(engine.ParseTypingNotification(&uin, &state, cut), 0);

    ASSERT_TRUE(Push(peer::TypingNotice("200001", 2)));
    Pump(1);
    EXPECT_EQ(engine.log, std::vector<std::string>{"typing 200001 2"});
}

// On channel 1 the charset gives the kind. On channel 2 the capability text does: with the UTF-8
// one, in upper or lower case, the kind is 3, without it 1. Channel 4 messages get kind 1.
TEST_F(Messages, ArrivingMessagesBecomeRecordsOfTheirKind) {
    const std::string lower = "{0946134e-4c7f-11d1-8222-444553540000}";
    struct Case {
        const char* what;
        peer::SnacOut push;
        std::string text;
        std::int32_t kind;
    };
    // The channel 4 texts are split behind each \xFE because a hex escape takes in all the hex
    // digits that follow it: "\xFEb" would be read as one number.
    const Case cases[] = {
        {"channel 1, charset 3", peer::Channel1Message("200001", "one", 3), "one", 3},
        {"channel 1, charset 0", peer::Channel1Message("200001", "zero", 0), "zero", 0},
        {"channel 2 with the UTF-8 text in lower case",
         peer::Channel2Typed("200001", 1, "two", lower), "two", 3},
        {"channel 2 without a capability text", peer::Channel2Message("200001", "plain", false),
         "plain", 1},
        {"channel 4 type 4 shows its last field",
         peer::Channel4Message("200001", 4,
                               "a\xFE"
                               "b\xFE"
                               "c"),
         "c", 1},
        {"channel 4 type 1 keeps its separators",
         peer::Channel4Message("200001", 1,
                               "a\xFE"
                               "b\xFE"
                               "c"),
         "a\xFE"
         "b\xFE"
         "c",
         1},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Push(c.push));
        // Nothing is cleared between the cases, so the number grows with every message.
        Pump(++count);
        ASSERT_EQ(engine.messages.size(), count);
        const ICQLib::ICQLibMsg& m = engine.messages.back();
        EXPECT_EQ(m.uin, "200001");
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.offline, 0);
    }
}

// A live message carries no send time of its own: it is stamped when it
// arrives.
TEST_F(Messages, ALiveMessageIsStampedOnArrival) {
    // The stamp can't be foretold, so it is held between two readings of the same clock.
    std::uint32_t before = EngineClock::System().Now();
    ASSERT_TRUE(Push(peer::Channel1Message("200001", "now", 3)));
    Pump(1);
    std::uint32_t after = EngineClock::System().Now();
    ASSERT_EQ(engine.messages.size(), 1u);
    EXPECT_GE(engine.messages[0].time, before);
    EXPECT_LE(engine.messages[0].time, after);
}

// In order: charset 4, a two-digit UIN, data shorter than the cookie, and a message of type 0x1A
// without text. The typing notice comes last on the same connection, so once it is logged the
// others have been handled, and a log with nothing else shows that they were dropped.
TEST_F(Messages, UnreadableOrUnknownMessagesAreDropped) {
    ASSERT_TRUE(Push(peer::Channel1Message("200001", "four", 4)));
    ASSERT_TRUE(Push(peer::Channel1Message("20", "short uin", 0)));
    ASSERT_TRUE(Push({4, 7, 0, 0, {1, 2, 3}}));
    ASSERT_TRUE(Push(peer::Channel2Typed("200001", 0x1A, "plugin", "")));
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 0)));
    Pump(1);
    EXPECT_EQ(engine.log, std::vector<std::string>{"typing 200001 0"});
}

// Types 6, 7, 8 and 12 arrive as request, refusal, consent and notice of being added. The final 0
// or 1 of a reply tells refusal from consent. Of the request's two fields only the last is passed
// on, and none of the four becomes a message.
TEST_F(Messages, OldStyleAuthorisationNoticesReachTheirCallbacks) {
    ASSERT_TRUE(Push(peer::Channel4Message("200001", 6, "nick\xFEplease")));
    ASSERT_TRUE(Push(peer::Channel4Message("200001", 7, "no")));
    ASSERT_TRUE(Push(peer::Channel4Message("200001", 8, "")));
    ASSERT_TRUE(Push(peer::Channel4Message("300003", 12, "")));
    Pump(4);
    EXPECT_EQ(engine.log,
              (std::vector<std::string>{"auth-request 200001 please", "auth-reply 200001 no 0",
                                        "auth-reply 200001  1", "added 300003"}));
    EXPECT_TRUE(engine.messages.empty());
}

// Acknowledging a text or answering an automatic-message request tells the
// sender that the user is on line: only those allowed to see the user get it.
TEST_F(Messages, Type2MessagesAreAnsweredOnlyToThoseWhoMaySeeTheUser) {
    // Not on the roster, so any request it gets answered is due to the visible list alone.
    engine.visibleList.push_back(Contact("400004", 9));
    struct Case {
        const char* what;
        bool invisible;
        std::string from;
        std::uint8_t type;
        bool answered;
    };
    // While the user is visible, a text is answered to anyone, but a request only to a contact or
    // someone on the visible list. While invisible, the visible list alone decides, and being on
    // the roster does not help.
    const Case cases[] = {
        {"text from a contact", false, "200001", 1, true},
        {"text from a stranger", false, "300003", 1, true},
        {"text while invisible, sender not on the visible list", true, "200001", 1, false},
        {"text while invisible, sender on the visible list", true, "400004", 1, true},
        {"request from a contact", false, "200001", 0xEA, true},
        {"request from the visible list", false, "400004", 0xE8, true},
        {"request from a stranger", false, "300003", 0xE8, false},
        {"request while invisible from a contact", true, "200001", 0xE9, false},
        {"request while invisible from the visible list", true, "400004", 0xEC, true},
    };
    std::size_t answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is set directly, without sending a new status, so each case starts from a known
        // state.
        engine.m_sentStatusFlags = c.invisible ? 0x0100 : 0;
        engine.log.clear();
        ASSERT_TRUE(Push(peer::Channel2Typed(c.from, c.type, c.type == 1 ? "hello" : "",
                                             peer::kUtf8Capability)));
        // The notice follows the message and marks its end: when it is logged, the message before
        // it has been dealt with, whether or not it left an entry.
        ASSERT_TRUE(Push(peer::TypingNotice("200001", 1)));
        Pump(c.type == 1 ? 2 : 1);
        EXPECT_EQ(engine.log.back(), "typing 200001 1");
        EXPECT_EQ(engine.log.size(), c.type == 1 ? 2u : 1u);  // a request is no message
        Settle();
        // The count is compared in the cases without an answer too, so one that was sent wrongly
        // shows up at its own case.
        ASSERT_EQ(CountSent(4, 0x0B), answers + (c.answered ? 1 : 0));
        if (!c.answered) {
            continue;
        }
        // Only answered cases get this far, so the index always names the newest answer.
        Answer a = ReadAnswer(Sent(4, 0x0B, answers++));
        EXPECT_EQ(a.uin, c.from);
        EXPECT_EQ(a.reason, 3);
        EXPECT_EQ(a.message.version, 9);
        EXPECT_EQ(a.message.type, c.type);
        if (c.type == 1) {
            EXPECT_EQ(a.message.flags, 0);
            EXPECT_EQ(a.message.text, "");
            // A black foreground and 0x00FFFFFF as background, low byte first: the same defaults a
            // record gets when no colours are given.
            EXPECT_EQ(a.message.tail, peer::Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
        } else {
            EXPECT_EQ(a.message.flags, 3);
            // The request type picks the away text by its distance from 0xE8: 0xEA gets "away 2"
            // and 0xEC gets "away 4".
            EXPECT_EQ(a.message.text, "away " + std::to_string(c.type - 0xE8));
        }
    }
}

// The status flag is not set here, and the sender is the contact whose text is answered in the
// test above. Mode 3 alone holds back the answer, while the message still reaches the owner.
TEST_F(Messages, APrivacyModeOfVisibleListOnlyCountsAsInvisible) {
    engine.privacyMode = 3;
    ASSERT_TRUE(Push(peer::Channel2Message("200001", "hello")));
    Pump(1);
    ASSERT_EQ(engine.messages.size(), 1u);
    Settle();
    EXPECT_EQ(CountSent(4, 0x0B), 0u);
}

TEST_F(Messages, AnAutomaticMessageRequestGoesToValidUinsOnly) {
    EXPECT_EQ(engine.RequestAutoMessage("", 0xE8), 0);
    EXPECT_EQ(engine.RequestAutoMessage("12", 0xE8), 0);
    ASSERT_EQ(engine.RequestAutoMessage("200001", 0xEB), 1);
    SentMessage m = ReadSent(Sent(4, 6));
    EXPECT_EQ(m.channel, 2);
    const peer::Bytes& rv = peer::FindTlv(m.tlvs, 5)->value;
    // The request's inner cookie is 0xAB throughout, where a text message has 0x59 in this place.
    EXPECT_EQ(peer::Bytes(rv.begin() + 2, rv.begin() + 10), peer::Bytes(8, 0xAB));
    std::vector<peer::Tlv> inner;
    ASSERT_TRUE(peer::ParseTlvs(rv, 26, inner));
    Type2 t = ReadType2(peer::FindTlv(inner, 0x2711)->value, 0);
    EXPECT_EQ(t.version, 9);
    EXPECT_EQ(t.type, 0xEB);
    EXPECT_EQ(t.flags, 3);
    EXPECT_EQ(t.text, "");
    Settle();
    // One message in total: the two refused calls sent nothing.
    EXPECT_EQ(CountSent(4, 6), 1u);
}

TEST(MessageRecord, ColoursAreReadInMemoryOrderAndDefaultWhenAbsent) {
    const unsigned char fg[4] = {0x11, 0x22, 0x33, 0x00};
    std::uint32_t inMemory = 0;
    // Copying the bytes gives the expected number in the machine's own byte order, so the check
    // does not depend on which order that is.
    std::memcpy(&inMemory, fg, 4);
    ICQLib::ICQLibMsg m("200001", "t", 3, 5, 1, fg, nullptr);
    EXPECT_EQ(m.foregroundColour, inMemory);
    // A missing background becomes 0x00FFFFFF and a missing foreground 0; each is decided
    // separately, as the second record shows with the pointers swapped.
    EXPECT_EQ(m.backgroundColour, 0x00FFFFFFu);
    EXPECT_EQ(m.kind, 3);
    EXPECT_EQ(m.subset, 5);
    EXPECT_EQ(m.offline, 1);
    ICQLib::ICQLibMsg plain("200001", "t", 1, 0, 0, nullptr, fg);
    EXPECT_EQ(plain.foregroundColour, 0u);
    EXPECT_EQ(plain.backgroundColour, inMemory);
}

// The message is addressed to the contact, but the sender named inside the query is the account
// that asks, 111111.
TEST_F(Messages, AStatusMessageQueryNamesTheOwnUin) {
    engine.RequestStatusMessage("200001");
    SentMessage m = ReadSent(Sent(4, 6));
    EXPECT_EQ(m.channel, 2);
    EXPECT_EQ(m.uin, "200001");
    const peer::Tlv* rendezvous = peer::FindTlv(m.tlvs, 5);
    ASSERT_NE(rendezvous, nullptr);
    std::vector<peer::Tlv> inner;
    ASSERT_TRUE(peer::ParseTlvs(rendezvous->value, 26, inner));
    Type2 t = ReadType2(peer::FindTlv(inner, 0x2711)->value, 0);
    EXPECT_EQ(t.type, 0x1A);
    EXPECT_EQ(t.version, 9);
    // Built from both ends of the range, the string keeps any zero bytes, so the search covers the
    // whole tail.
    std::string tail(t.tail.begin(), t.tail.end());
    EXPECT_NE(tail.find("Script Plug-in: Remote Notification Arrive"), std::string::npos);
    // The inner markup is itself escaped, so its angle brackets arrive as &lt; and &gt;.
    EXPECT_NE(tail.find("&lt;senderId&gt;111111&lt;/senderId&gt;"), std::string::npos);
}

}  // namespace
