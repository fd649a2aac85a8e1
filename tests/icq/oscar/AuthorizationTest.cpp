// Authorisation requests and replies through the server-side list family:
// the three that go out and the three notices that come in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/icq/oscar/MessagingTestSupport.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using namespace oscartest;

class Authorization : public MessagingFixture {};

// The layout checked here is one length byte, the UIN's digits, a two-byte count with the high
// byte first, the reason and two closing zeros.
TEST_F(Authorization, EachSendCarriesTheUinAndTheCountedReason) {
    ASSERT_EQ(engine.RequestAuthorization("200001", "please"), 1);
    // The literals are split after \x06 because a hex escape would swallow the digits behind it.
    // The size is passed since the text holds zeros, at which a plain std::string would stop: 1 +
    // 6 + 2 + 6 + 2 = 17.
    EXPECT_EQ(Sent(0x13, 0x18), peer::ToBytes(std::string("\x06"
                                                          "200001\x00\x06"
                                                          "please\x00\x00",
                                                          17)));
    ASSERT_EQ(engine.ReplyAuthorization("200001", "", 1), 1);
    // A reply has its flag between the UIN and the count, so an empty reason gives 1 + 6 + 1 + 2 +
    // 0 + 2 = 12 bytes.
    EXPECT_EQ(Sent(0x13, 0x1A), peer::ToBytes(std::string("\x06"
                                                          "200001\x01\x00\x00\x00\x00",
                                                          12)));
    ASSERT_EQ(engine.GrantFutureAuthorization("200001", "ok"), 1);
    EXPECT_EQ(Sent(0x13, 0x14), peer::ToBytes(std::string("\x06"
                                                          "200001\x00\x02"
                                                          "ok\x00\x00",
                                                          13)));
    ASSERT_EQ(engine.SendAuthorizationReply("200001", "no", 0), 1);
    // Byte 7 is the flag, behind the length byte and six digits. ReplyAuthorization has already
    // sent a 0x1A with flag 1, hence the index 1 for this later one.
    EXPECT_EQ(Sent(0x13, 0x1A, 1)[7], 0);
}

TEST_F(Authorization, NothingGoesOutForABadUinOrAnOverlongReason) {
    EXPECT_EQ(engine.RequestAuthorization("12", "x"), 0);
    EXPECT_EQ(engine.ReplyAuthorization("1a3", "x", 1), 0);
    EXPECT_EQ(engine.GrantFutureAuthorization("", "x"), 0);
    EXPECT_EQ(engine.SendAuthorizationRequest("12", "x"), 0);
    EXPECT_EQ(engine.SendAuthorizationReply("12", "x", 1), 0);
    EXPECT_EQ(engine.SendFutureAuthorization("12", "x"), 0);
    // 65536 bytes are one more than the two-byte count can express, and 256 digits one more than
    // the single length byte can; cut to size, both would be written as 0.
    EXPECT_EQ(engine.RequestAuthorization("200001", std::string(65536, 'r')), 0);
    EXPECT_EQ(engine.RequestAuthorization(std::string(256, '1'), "x"), 0);
    // Waits before counting, as a zero read at once could just mean that nothing had arrived yet.
    Settle();
    for (std::uint16_t subtype : {0x14, 0x18, 0x1A}) {
        EXPECT_EQ(CountSent(0x13, subtype), 0u);
    }
    engine.CloseSession();
    // The arguments are good here, so the 0 comes from the closed session.
    EXPECT_EQ(engine.RequestAuthorization("200001", "x"), 0);
}

TEST_F(Authorization, NoticesReachTheirCallbacks) {
    ASSERT_TRUE(Push(peer::AuthorizationRequest("200001", "let me in")));
    ASSERT_TRUE(Push(peer::AuthorizationReply("200001", 0, "")));
    ASSERT_TRUE(Push(peer::AuthorizationReply("200001", 2, "odd")));
    ASSERT_TRUE(Push({0x13, 0x1C, 0, 0,
                      peer::ToBytes("\x06"
                                    "300003")}));
    Pump(4);
    EXPECT_EQ(engine.log,
              (std::vector<std::string>{"auth-request 200001 let me in", "auth-reply 200001  0",
                                        "auth-reply 200001 odd 2", "added 300003"}));
}

TEST_F(Authorization, MalformedNoticesAreDropped) {
    struct Case {
        const char* what;
        std::uint16_t subtype;
        OscarBytes data;
    };
    // The first row names UIN 123 and counts 5 reason bytes where 2 follow; the sixth counts 3
    // where 1 follows; the last has the letter a as its third digit.
    const Case cases[] = {
        {"request: reason past the end", 0x19, Hex("03 313233 0005 6162")},
        {"request: no reason length", 0x19, Hex("03 313233 00")},
        {"request: two-digit UIN", 0x19, Hex("02 3132 0000")},
        {"request: empty", 0x19, Hex("")},
        {"reply: no flag", 0x1B, Hex("03 313233")},
        {"reply: reason past the end", 0x1B, Hex("03 313233 01 0003 61")},
        {"added: UIN past the end", 0x1C, Hex("05 313233")},
        {"added: letters", 0x1C, Hex("03 3132 61")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string uin, reason;
        std::uint8_t flag = 0;
        if (c.subtype == 0x19) {
            EXPECT_EQ(engine.ParseAuthorizationRequest(&uin, &reason, c.data), 0);
        } else if (c.subtype == 0x1B) {
            EXPECT_EQ(engine.ParseAuthorizationReply(&uin, &reason, &flag, c.data), 0);
        } else {
            EXPECT_EQ(engine.ParseAddedNotice(&uin, c.data), 0);
        }
        ASSERT_TRUE(Push(
            {0x13, c.subtype, 0, 0, peer::Bytes(c.data.data(), c.data.data() + c.data.size())}));
    }
    // A good notice behind the eight bad ones: once it is in the log, they have been read, and any
    // line of theirs would stand before it.
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 1)));
    Pump(1);
    EXPECT_EQ(engine.log, std::vector<std::string>{"typing 200001 1"});
}

}  // namespace

namespace {

using namespace oscartest;

class StrangersTexts : public MessagingFixture {};

// What a stranger may send far longer than any message (a reason kept to
// ask again with, an automatic reply kept with the contact's entry) is cut
// where a message is, on a whole character.
TEST_F(StrangersTexts, ReasonsAndAutomaticRepliesAreCutWhereAMessageIs) {
    std::string cyrillic;
    for (int i = 0; i < 32000; ++i) {
        // The letter takes two bytes in UTF-8, so the text is 64000 bytes long, still within a
        // two-byte count, and 8000 bytes hold 4000 whole letters.
        cyrillic += "я";
    }
    const std::string latin(60000, 'x');
    struct Case {
        const char* what;
        peer::SnacOut snac;
        std::string prefix;  // of the log entry, before the text
        std::string suffix;  // after it
        std::string kept;    // the text as the callback must see it
    };
    // A type 6 message on channel 4 ends in the same callback as a request of the list family. The
    // automatic reply's type 0xE8 is logged in decimal as 232.
    const Case cases[] = {
        {"request", peer::AuthorizationRequest("200001", cyrillic), "auth-request 200001 ", "",
         cyrillic.substr(0, 8000)},
        {"reply", peer::AuthorizationReply("200001", 1, cyrillic), "auth-reply 200001 ", " 1",
         cyrillic.substr(0, 8000)},
        {"old-style request", peer::Channel4Message("200001", 6, latin), "auth-request 200001 ", "",
         latin.substr(0, 8000)},
        {"automatic reply", peer::AutoMessageReply("200001", 0xE8, latin), "auto 200001 232 ", "",
         latin.substr(0, 8000)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Push(c.snac)) << c.what;
    }
    Pump(std::size(cases));
    ASSERT_EQ(engine.log.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(engine.log[i], cases[i].prefix + cases[i].kept + cases[i].suffix);
    }
}

}  // namespace
