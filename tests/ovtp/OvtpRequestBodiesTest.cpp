// Every request body the client sends, compared with bytes written by hand.
#include <gtest/gtest.h>

#include "imcore/ChatMessage.h"
#include "ovtp/OvtpBodyRecords.h"
#include "tests/ovtp/OvtpTestBytes.h"
#include "tests/peers/OvtpRequests.h"

using namespace ovtp_test;

namespace {

// Runs one writer on a fresh buffer and returns the bytes it wrote, so each expectation covers
// exactly one body.
template <typename Build>
Bytes Body(Build build) {
    ZENTO_CReaderWriter out;
    build(out);
    return Written(out);
}

}  // namespace

// Text lengths count bytes, not characters: "Hi" is UTF-16 and has length 4, while the recipient
// takes one byte per character and has length 11. The final zero word is the length of the empty
// RTF.
TEST(OvtpRequestBodies, PlainChatMessage) {
    Bytes got = Body(
        [](auto& out) { WriteChatMessageBody(out, 0, u"bob@mail.ru", u"Hi", ZENTO_CString()); });
    EXPECT_EQ(got, Cat({Hex("00000000 0b000000"), Ascii("bob@mail.ru"), Hex("04000000 4800 6900"),
                        Hex("00000000")}));
}

// The recipient is written in Windows-1251, so the four letters take four bytes, while the message
// text stays UTF-16 with the low byte first: U+042F becomes 2f 04. The RTF is plain single-byte
// text of 15 characters, which is why its Cyrillic letter appears as a numeric escape.
TEST(OvtpRequestBodies, WakeUpWithRtfAndCyrillicRecipient) {
    Bytes got = Body(
        [](auto& out) { WriteChatMessageBody(out, 0x4080, u"Вася", u"Я", u"{\\rtf1 \\u1071?}"); });
    EXPECT_EQ(got, Cat({Hex("80400000 04000000 c2 e0 f1 ff"), Hex("02000000 2f04"), Hex("0f000000"),
                        Ascii("{\\rtf1 \\u1071?}")}));
}

// Empty text and RTF still write their length words. Leaving one out would shift the fields a
// reader expects after the recipient.
TEST(OvtpRequestBodies, TypingNoticeHasEmptyText) {
    Bytes got = Body([](auto& out) { WriteChatMessageBody(out, 0x400, u"a@b", u"", u""); });
    EXPECT_EQ(got, Cat({Hex("00040000 03000000"), Ascii("a@b"), Hex("00000000 00000000")}));
}

// Nick and text travel packed in the place of the message text. The length 0x20 counts the 32
// characters of the Base64 form, not the bytes inside it. An empty RTF length closes the body.
TEST(OvtpRequestBodies, AuthorizationRequest) {
    Bytes got =
        Body([](auto& out) { WriteAuthorizationRequestBody(out, u"a@b.c", u"Nik", u"Hi"); });
    EXPECT_EQ(got, Cat({Hex("0c000800 05000000"), Ascii("a@b.c"), Hex("20000000"),
                        Ascii("AgAAAAYAAABOAGkAawAEAAAASABpAA=="), Hex("00000000")}));
}

// Similar to a chat message, but the body ends with the text: no RTF length follows.
TEST(OvtpRequestBodies, Sms) {
    Bytes got = Body([](auto& out) { WriteSmsBody(out, u"+79001234567", u"ok"); });
    EXPECT_EQ(got,
              Cat({Hex("00000000 0c000000"), Ascii("+79001234567"), Hex("04000000 6f00 6b00")}));
}

// A conference uses the same layout as a contact, with 0x80 in the flag word and group 0. Its
// phones and authorization block are empty, so after the name come two zero lengths and the zero
// trailing word.
TEST(OvtpRequestBodies, AddContactAndConference) {
    Bytes contact = Body([](auto& out) {
        WriteAddContactBody(out, 0, 3, u"x@y.z", u"X", u"", u"me@mail.ru", u"Add me", 0);
    });
    EXPECT_EQ(contact, Cat({Hex("00000000 03000000 05000000"), Ascii("x@y.z"), Hex("02000000 5800"),
                            Hex("00000000 3c000000"),
                            Ascii("AgAAABQAAABtAGUAQABtAGEAaQBsAC4AcgB1AAwAAABBAGQAZAAgAG0AZQA="),
                            Hex("00000000")}));
    Bytes conference = Body([](auto& out) { WriteAddConferenceBody(out, u"c@chat", u"Ch"); });
    EXPECT_EQ(conference, Cat({Hex("80000000 00000000 06000000"), Ascii("c@chat"),
                               Hex("04000000 4300 6800 00000000 00000000 00000000")}));
}

// The id 17 goes out as 11 00 00 00, followed by the other two numbers in argument order. Here the
// nickname is UTF-16 and the phones are single-byte, so "N" has length 2 and "123" has length 3.
TEST(OvtpRequestBodies, ModifyAuthorizeStatusMicroblog) {
    EXPECT_EQ(Body([](auto& out) { WriteModifyContactBody(out, 17, 1, 2, u"a@b", u"N", u"123"); }),
              Cat({Hex("11000000 01000000 02000000 03000000"), Ascii("a@b"), Hex("02000000 4e00"),
                   Hex("03000000"), Ascii("123")}));
    EXPECT_EQ(Body([](auto& out) { WriteAuthorizeBody(out, u"a@b"); }),
              Cat({Hex("03000000"), Ascii("a@b")}));
    // The status value keeps its top bit, and the title is 12 bytes of UTF-16. The zero word
    // before it and the two words after it belong to the layout even though the caller passes only
    // the status.
    EXPECT_EQ(Body([](auto& out) { WriteStatusBody(out, 0x80000001); }),
              Hex("01000080 00000000 0c000000 4f006e006c0069006e006500 00000000 ffffffff"));
    EXPECT_EQ(Body([](auto& out) { WriteMicroblogBody(out, u"Й"); }),
              Hex("01000000 02000000 1904"));
}

// The fields don't follow the order of ClientInfoRecord: the client id comes first, then the
// language, and the client's name closes the body. These strings are single-byte, the password
// included.
TEST(OvtpRequestBodies, Login) {
    ClientInfoRecord client{u"Velotak 1.0", u"ru", u"client id"};
    Bytes got = Body([&](auto& out) { WriteLoginBody(out, u"me@mail.ru", u"pw", client); });
    EXPECT_EQ(got, Cat({Hex("0a000000"), Ascii("me@mail.ru"), Hex("02000000"), Ascii("pw"),
                        Hex("ffffffff 09000000"), Ascii("client id"), Hex("02000000"), Ascii("ru"),
                        Hex("10000000 01000000 08000000"), Ascii("geo-list"), Hex("0b000000"),
                        Ascii("Velotak 1.0")}));
}

TEST(OvtpRequestBodies, SearchLeavesOutEmptyFieldsButTheLast) {
    SearchQuery byAddress;
    // An address is split at the @: the part before it goes under key 0, the domain under key 1.
    // Key 9 with a single space ends the body although the query never set it.
    byAddress.fields[0] = u"ivan@mail.ru";
    EXPECT_EQ(Body([&](auto& out) { WriteSearchBody(out, byAddress); }),
              Cat({Hex("00000000 04000000"), Ascii("ivan"), Hex("01000000 07000000"),
                   Ascii("mail.ru"), Hex("09000000 01000000 20")}));

    // Without an @ the same text goes under both keys 0 and 1. Field positions are not the keys on
    // the wire: field 1 becomes key 2, field 4 key 5 and field 8 key 11. The value "?any" keeps
    // its key but is sent with length 0, unlike an unset field, which is left out.
    SearchQuery noAt;
    noAt.fields[0] = u"ivan";
    noAt.fields[1] = u"Ив";
    noAt.fields[4] = u"?any";
    noAt.fields[8] = u"5";
    EXPECT_EQ(Body([&](auto& out) { WriteSearchBody(out, noAt); }),
              Cat({Hex("00000000 04000000"), Ascii("ivan"), Hex("01000000 04000000"), Ascii("ivan"),
                   Hex("02000000 04000000 1804 3204"), Hex("05000000 00000000"),
                   Hex("0b000000 01000000"), Ascii("5"), Hex("09000000 01000000 20")}));

    // With field 7 set, field 8 is dropped: key 15 appears and key 11 doesn't. The keys are not in
    // ascending order either, as 15 precedes 12 and 9 comes last.
    SearchQuery cityOverCountry;
    cityOverCountry.fields[7] = u"7";
    cityOverCountry.fields[8] = u"5";
    cityOverCountry.fields[11] = u"1";
    EXPECT_EQ(Body([&](auto& out) { WriteSearchBody(out, cityOverCountry); }),
              Cat({Hex("0f000000 01000000"), Ascii("7"), Hex("0c000000 01000000"), Ascii("1"),
                   Hex("09000000 01000000 20")}));
}

TEST(OvtpRequestBodies, PackedListLimits) {
    ZENTO_CReaderWriter out;
    ZENTO_CReaderWriter entry;
    entry.WriteLps("a", 1);
    // 1001 is refused although the list holds one entry, so the number passed is checked on its
    // own. An empty list is refused too. Both refusals must leave the buffer untouched, or the
    // body under construction would be damaged.
    EXPECT_FALSE(WritePackedLpsList(out, kPackedListBase64, 1001, {&entry}));
    EXPECT_FALSE(WritePackedLpsList(out, kPackedListBase64, 1, {}));
    EXPECT_EQ(out.GetBufferSize(), 0);
    // With flags 0 the list is written raw instead of as Base64. The leading 9 covers the count
    // word (4 bytes) and the entry, a length word plus one character (5 bytes).
    ASSERT_TRUE(WritePackedLpsList(out, 0, 1, {&entry}));
    EXPECT_EQ(Written(out), Hex("09000000 01000000 01000000 61"));
}

// The fake server's own strict readers take every body the client builds.
TEST(OvtpRequestBodies, FakeServerReadsWhatTheClientBuilds) {
    namespace po = peers::ovtp;
    ClientInfoRecord client{u"Velotak", u"ru", u"id"};
    Bytes login = Body([&](auto& out) { WriteLoginBody(out, u"me@mail.ru", u"pw", client); });
    // A decoder's result converts to false on failure and carries the reason in error, so it is
    // asserted before the value is dereferenced.
    auto l = po::DecodeLogin(login);
    ASSERT_TRUE(l) << l.error;
    EXPECT_EQ(l->login, "me@mail.ru");
    EXPECT_EQ(l->displayName, u"Velotak");
    EXPECT_EQ(l->extension, "geo-list");

    auto chat = po::DecodeChatMessage(
        Body([](auto& out) { WriteChatMessageBody(out, 0x4080, u"a@b", u"Эй", u"{\\rtf1 x}"); }));
    ASSERT_TRUE(chat) << chat.error;
    EXPECT_EQ(chat->text, u"Эй");
    EXPECT_EQ(chat->rtf, u"{\\rtf1 x}");

    // Nick and text must survive packing and unpacking, which a comparison with fixed characters
    // alone would not show for Cyrillic.
    auto auth = po::DecodeChatMessage(
        Body([](auto& out) { WriteAuthorizationRequestBody(out, u"a@b", u"Ник", u"Добавь"); }));
    ASSERT_TRUE(auth) << auth.error;
    EXPECT_TRUE(auth->hasAuthBlock);
    EXPECT_EQ(auth->authNick, u"Ник");
    EXPECT_EQ(auth->authText, u"Добавь");

    auto add = po::DecodeAddContact(Body([](auto& out) {
        WriteAddContactBody(out, 0, 5, u"x@y", u"Икс", u"", u"me@mail.ru", u"Привет", 0);
    }));
    ASSERT_TRUE(add) << add.error;
    EXPECT_EQ(add->ownLogin, u"me@mail.ru");
    EXPECT_EQ(add->authText, u"Привет");
    // The conference's empty block must read as no authorization block at all, not as one with
    // empty texts.
    auto conf =
        po::DecodeAddContact(Body([](auto& out) { WriteAddConferenceBody(out, u"c@chat", u"Ч"); }));
    ASSERT_TRUE(conf) << conf.error;
    EXPECT_FALSE(conf->hasAuthBlock);

    auto modify = po::DecodeModifyContact(
        Body([](auto& out) { WriteModifyContactBody(out, 3, 0, 2, u"a@b", u"N", u"+7"); }));
    ASSERT_TRUE(modify) << modify.error;
    EXPECT_EQ(modify->phones, "+7");
    EXPECT_TRUE(po::DecodeAuthorize(Body([](auto& out) { WriteAuthorizeBody(out, u"a@b"); })));
    auto status = po::DecodeOwnStatus(Body([](auto& out) { WriteStatusBody(out, 2); }));
    ASSERT_TRUE(status) << status.error;
    EXPECT_EQ(status->title, u"Online");
    auto blog = po::DecodeMicroblog(Body([](auto& out) { WriteMicroblogBody(out, u"мысль"); }));
    ASSERT_TRUE(blog) << blog.error;
    EXPECT_EQ(*blog, u"мысль");
    auto sms = po::DecodeSms(Body([](auto& out) { WriteSmsBody(out, u"+7900", u"текст"); }));
    ASSERT_TRUE(sms) << sms.error;
    EXPECT_EQ(sms->text, u"текст");

    // The surname-like field 2 arrives under key 3, and the closing key 9 must be present exactly
    // once.
    SearchQuery q;
    q.fields[0] = u"ivan@mail.ru";
    q.fields[2] = u"Иванов";
    auto search = po::DecodeSearch(Body([&](auto& out) { WriteSearchBody(out, q); }));
    ASSERT_TRUE(search) << search.error;
    EXPECT_EQ(search->at(0), u"ivan");
    EXPECT_EQ(search->at(1), u"mail.ru");
    EXPECT_EQ(search->at(3), u"Иванов");
    EXPECT_EQ(search->count(9), 1u);
}
