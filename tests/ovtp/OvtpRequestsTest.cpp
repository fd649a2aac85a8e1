// Requests the screens send through the session, checked with the fake
// server's strict readers of each layout.
#include "imcore/ChatMessage.h"
#include "ovtp/RtfBuilder.h"
#include "platform/Config.h"
#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

using namespace peers::ovtp;

// Serves by being a non-null callback: the test takes the awaited entry out itself and compares
// its target.
int IgnoreAnswer(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t) {
    return 0;
}

class OvtpRequestsTest : public OvtpOpsTest {
protected:
    // A body that can't be decoded is reported as a failure and replaced by an empty request, so
    // the remaining expectations still run and show what else differs.
    ChatRequest SentChat(size_t index) {
        EXPECT_LT(index, im.sent.size());
        EXPECT_EQ(im.sent[index]->messageCode, code::kChatMessage);
        auto chat = DecodeChatMessage(BodyOf(*im.sent[index]));
        EXPECT_TRUE(chat) << chat.error;
        return chat ? *chat : ChatRequest{};
    }
    // Doesn't look at the message code, so tests compare SentCodes first. A missing index throws
    // from at() and fails the test.
    AddContactRequest SentAdd(size_t index) {
        auto add = DecodeAddContact(BodyOf(*im.sent.at(index)));
        EXPECT_TRUE(add) << add.error;
        return add ? *add : AddContactRequest{};
    }
    ModifyContactRequest SentModify(size_t index) {
        auto modify = DecodeModifyContact(BodyOf(*im.sent.at(index)));
        EXPECT_TRUE(modify) << modify.error;
        return modify ? *modify : ModifyContactRequest{};
    }
    static ChatMessage To(std::u16string to, std::u16string text) {
        ChatMessage m;
        m.to = std::move(to);
        m.text = std::move(text);
        return m;
    }
};

TEST_F(OvtpRequestsTest, ChatMessagesOfEveryKindInTheirLayouts) {
    ChatMessage plain = To(u"ivan@example.ru", u"Привет");
    ChatMessage typing = To(u"ivan@example.ru", u"");
    typing.fTyping = true;
    ChatMessage sms = To(u"+79001234567", u"смс");
    sms.fSms = true;
    sms.fTyping = true;  // whatever else it has, an SMS goes as an SMS
    for (ChatMessage* m : {&plain, &typing, &sms}) EXPECT_EQ(im.SendMessage(m, nullptr), 0);

    // Asserted, not just expected, because the lines below index three sent messages.
    ASSERT_EQ(SentCodes(),
              (std::vector<uint32_t>{code::kChatMessage, code::kChatMessage, code::kSms}));
    ChatRequest p = SentChat(0);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.recipient, u"ivan@example.ru");
    EXPECT_EQ(p.text, u"Привет");
    // The typing notice is a chat message with flag 0x400 and no text, not a request with a code
    // of its own.
    ChatRequest t = SentChat(1);
    EXPECT_EQ(t.flags, 0x400u);
    EXPECT_EQ(t.text, u"");
    auto s = DecodeSms(BodyOf(*im.sent[2]));
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(s->phone, u"+79001234567");
    EXPECT_EQ(s->text, u"смс");
    // Each takes the request counter, never 0.
    EXPECT_EQ(im.sent[0]->presetSequence, 1u);
    EXPECT_EQ(im.sent[1]->presetSequence, 2u);
    EXPECT_EQ(im.sent[2]->presetSequence, 3u);
}

// Pairs the SMS flag with one other flag at a time through pointers to members. A new message flag
// has to be added to the list to be covered.
TEST_F(OvtpRequestsTest, AnSmsGoesAsAnSmsWhateverItsOtherFlags) {
    using Flag = bool ChatMessage::*;
    const Flag others[] = {&ChatMessage::fTyping, &ChatMessage::fWakeup, &ChatMessage::fAuthRequest,
                           &ChatMessage::fRtf};
    for (Flag other : others) {
        // The reference points into the array, so the subtraction gives the index of the failing
        // flag.
        SCOPED_TRACE(static_cast<int>(&other - others));
        // Without clearing, the second pass would find two codes and compare the wrong body.
        im.sent.clear();
        ChatMessage sms = To(u"+79001234567", u"смс");
        sms.fSms = true;
        sms.*other = true;
        EXPECT_EQ(im.SendMessage(&sms, nullptr), 0);
        ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kSms}));
        auto decoded = DecodeSms(BodyOf(*im.sent[0]));
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(decoded->phone, u"+79001234567");
        EXPECT_EQ(decoded->text, u"смс");
    }
}

TEST_F(OvtpRequestsTest, WakeUpCarriesRtfAndMarksTheMessage) {
    ChatMessage wake = To(u"anna@example.ru", u"Проснись");
    wake.fWakeup = true;
    im.SendMessage(&wake, nullptr);
    ChatRequest w = SentChat(0);
    EXPECT_EQ(w.flags, 0x4080u);
    EXPECT_EQ(w.text, u"Проснись");
    // Sending writes the generated RTF back into the caller's message and sets its flag, so the
    // message keeps what went out. The letter U+041F appears in it as its decimal code, 1055.
    EXPECT_TRUE(wake.fRtf);
    EXPECT_EQ(w.rtf, wake.rtf);
    EXPECT_NE(w.rtf.find(u"\\u1055?"), std::u16string::npos);
}

// The request reaches the other side in the packed form it reads as a
// request, like the one of adding a contact; the caller's message stays.
TEST_F(OvtpRequestsTest, AuthorizationRequestGoesPackedAndLeavesTheMessage) {
    ChatMessage ask = To(u"anna@example.ru", u"Добавь меня");
    ask.fAuthRequest = true;
    // Compares the whole message afterwards: unlike a wake-up, this request must not write flags
    // or RTF back.
    const ChatMessage before = ask;
    im.SendMessage(&ask, nullptr);
    EXPECT_EQ(ask, before);
    ChatRequest a = SentChat(0);
    EXPECT_EQ(a.flags, 0x0008000Cu);
    EXPECT_TRUE(a.hasAuthBlock);
    // The nick is the login from SetUp, since the message itself names none.
    EXPECT_EQ(a.authNick, u"me@example.ru");
    EXPECT_EQ(a.authText, u"Добавь меня");
}

// The answer is awaited under the number the packet goes out with, also
// while the counter is still at 0.
TEST_F(OvtpRequestsTest, PendingAnswerUsesThePacketsSequence) {
    AnswerTarget target;
    target.callback = &IgnoreAnswer;
    ChatMessage m = To(u"ivan@example.ru", u"x");
    im.SendMessage(&m, &target);
    ASSERT_EQ(im.sent.size(), 1u);
    // The number is fixed when the request is made. If it were chosen later, the awaited entry
    // could be filed under a different number from the packet's and the answer would never be
    // matched.
    const uint32_t sequence = im.sent[0]->presetSequence;
    EXPECT_NE(sequence, 0u);
    auto entry = im.TakeAnswer(sequence);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(dynamic_cast<CVelotakAwaitingResult*>(entry.get()), nullptr);
    EXPECT_EQ(entry->target, target);

    // A target without a callback still lets the packet go out, but registers nothing under its
    // number.
    AnswerTarget none;  // no callback: nothing awaited
    im.SendMessage(&m, &none);
    EXPECT_EQ(im.TakeAnswer(im.sent[1]->presetSequence), nullptr);
}

TEST_F(OvtpRequestsTest, RtfEscapesLineBreaksAndNonAscii) {
    const std::u16string rtf =
        BuildRtfMessage(ZENTO_CString(u"Привет\r\né{a}\\b\nc"), ZENTO_CString(kRtfMessagePrefix))
            .ToStdString();
    const std::u16string head =
        u"{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset1 "
        u"Tahoma;}}\r\n{\\colortbl;";
    EXPECT_EQ(rtf.substr(0, head.size()), head);
    // CRLF becomes \par, while a lone line feed passes unchanged. Braces and the backslash get a
    // backslash in front. The code of é is 233, padded to four digits.
    const std::u16string body =
        std::u16string(kRtfMessagePrefix) + u"\r\n" +
        u"\\u1055?\\u1088?\\u1080?\\u1074?\\u1077?\\u1090?\\par \\u0233?\\{a\\}\\\\b\nc\r\n}";
    // Without this check the subtraction below would wrap for an output shorter than the expected
    // ending.
    ASSERT_GE(rtf.size(), body.size());
    EXPECT_EQ(rtf.substr(rtf.size() - body.size()), body);
    EXPECT_NE(rtf.find(u"\\red00\\green70\\blue140;}\r\n"), std::u16string::npos);

    // Only CRLF pairs are replaced and counted: of this text two become \par, while the lone line
    // feed and the final carriage return remain. The string is changed in place.
    ZENTO_CString text(u"a\r\nb\r\n\nc\r");
    EXPECT_EQ(RtfReplaceLineBreaks(text), 2);
    EXPECT_EQ(text.ToStdString(), u"a\\par b\\par \nc\r");
    ZENTO_CString none(u"plain");
    EXPECT_EQ(RtfReplaceLineBreaks(none), 0);
    EXPECT_EQ(none.ToStdString(), u"plain");
}

TEST_F(OvtpRequestsTest, RtfLanguageFollowsTheConfiguredLocale) {
    struct Case {
        const char* locale;  // null: not configured
        const char16_t* language;
    };
    const Case cases[] = {{"1033", u"1033"}, {"1058", u"1058"}, {nullptr, u"1049"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale != nullptr ? c.locale : "unset");
        if (c.locale != nullptr) {
            platform::SetConfigOverride("LOCALE", c.locale);
        } else {
            platform::ClearConfigOverride("LOCALE");
        }
        const std::u16string rtf =
            BuildRtfMessage(ZENTO_CString(u"x"), ZENTO_CString(kRtfMessagePrefix)).ToStdString();
        // The closing brace makes the match cover the whole number, so a longer one starting with
        // the same digits fails.
        const std::u16string expected = u"\\deff0\\deflang" + std::u16string(c.language) + u"{";
        EXPECT_NE(rtf.find(expected), std::u16string::npos);
    }
    // The override doesn't belong to the fixture, so it is removed here to keep it from tests that
    // run later in the same process.
    platform::ClearConfigOverride("LOCALE");
}

// The contact appears locally as soon as the request is made: no server reply is delivered before
// it is looked up. The addition goes out before the authorization for the same address.
TEST_F(OvtpRequestsTest, AddingANewContactMakesItNotAuthorised) {
    DeliverList(SampleContactList());
    im.AddContact(u"olga@example.ru", u"Ольга", 1, u"Привет, добавь");
    CVelotakContact* olga = Contact(u"olga@example.ru");
    ASSERT_NE(olga, nullptr);
    EXPECT_TRUE(olga->IsNotAuthorized());
    EXPECT_EQ(olga->statusId, ImStatusNotAuthorized);
    EXPECT_EQ(olga->nickname, u"Ольга");
    EXPECT_EQ(olga->group, Group(1));

    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kAddContact, code::kAuthorize}));
    AddContactRequest add = SentAdd(0);
    EXPECT_EQ(add.flags, 0u);
    EXPECT_EQ(add.groupId, 1u);
    EXPECT_EQ(add.address, "olga@example.ru");
    EXPECT_EQ(add.nickname, u"Ольга");
    EXPECT_EQ(add.phones, "");
    EXPECT_EQ(add.ownLogin, u"me@example.ru");
    EXPECT_EQ(add.authText, u"Привет, добавь");
    EXPECT_EQ(add.trailing, 0u);
    auto authorize = DecodeAuthorize(BodyOf(*im.sent[1]));
    ASSERT_TRUE(authorize) << authorize.error;
    EXPECT_EQ(*authorize, "olga@example.ru");
}

// Re-adding a contact the server already lists sends the flag word 0, whatever
// flags the contact had.
TEST_F(OvtpRequestsTest, ReAddingAContactSendsFlagsZero) {
    DeliverList(SampleContactList());
    // Because the contact is already listed, a modification with its id 21 is sent instead of an
    // addition. The local nickname and group change at once.
    im.AddContact(u"anna@example.ru", u"Аня", 0, u"");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact, code::kAuthorize}));
    ModifyContactRequest m = SentModify(0);
    EXPECT_EQ(m.contactId, 21u);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.groupId, 0u);
    EXPECT_EQ(m.nickname, u"Аня");
    EXPECT_EQ(Contact(u"anna@example.ru")->nickname, u"Аня");
    EXPECT_EQ(Contact(u"anna@example.ru")->group, Group(0));

    // A removed, not authorised contact is added again and asked for.
    im.sent.clear();
    CVelotakContact* ivan = Contact(u"ivan@example.ru");
    // Sets the state by hand: removed from the list, and still waiting for authorization. Now the
    // same call sends an addition, and the second request is a plea for authorization instead of
    // an authorization.
    ivan->contactFlags |= VelotakContactFlag::Removed | VelotakContactFlag::Flag20;
    ivan->serverFlags |= VelotakServerFlag::NotAuthorized;
    im.AddContact(u"ivan@example.ru", u"Иван", 1, u"");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kAddContact, code::kChatMessage}));
    EXPECT_FALSE(ivan->IsRemoved());
    EXPECT_EQ(ivan->group, Group(1));
    EXPECT_EQ(SentAdd(0).flags, 0u);
    ChatRequest plea = SentChat(1);
    EXPECT_TRUE(plea.hasAuthBlock);
    // The plea uses the nickname just given to the contact, while a request sent through
    // SendMessage carried the login. The empty text is replaced by a standard wording.
    EXPECT_EQ(plea.authNick, u"Иван");
    EXPECT_EQ(plea.authText,
              u"Здравствуйте. \nПожалуйста, добавьте меня \nв список ваших контактов.");
    // A preset of 0 means that no number has been chosen; TakeSequence turns it into the counter's
    // next value.
    EXPECT_EQ(im.sent[1]->presetSequence, 0u);

    // A temporary contact (made by a message from outside the list).
    im.sent.clear();
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(PlainMessage(1, u"guest@example.ru", u"hi")));
    // Drops whatever the session sent in response to the delivery, so that the codes below come
    // from AddContact alone.
    im.sent.clear();
    im.AddContact(u"guest@example.ru", u"Гость", 0, u"");
    // The guest is already known locally, yet must be added, not modified as a listed contact
    // would be.
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kAddContact, code::kAuthorize}));
    EXPECT_EQ(SentAdd(0).flags, 0u);
}

TEST_F(OvtpRequestsTest, ModifyAndAuthorize) {
    DeliverList(SampleContactList());
    im.ModifyContact(u"hidden@example.ru", u"Скрытый", 0, u"+7111");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact}));
    ModifyContactRequest m = SentModify(0);
    EXPECT_EQ(m.contactId, 23u);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.groupId, 0u);
    EXPECT_EQ(m.address, "hidden@example.ru");
    EXPECT_EQ(m.phones, "+7111");
    CVelotakContact* hidden = Contact(u"hidden@example.ru");
    // The local contact takes the new phones and group without waiting for an answer.
    EXPECT_EQ(hidden->phones, u"+7111");
    EXPECT_EQ(hidden->group, Group(0));

    // An address that isn't in the list sends nothing, so the count stays at 1.
    im.ModifyContact(u"nobody@example.ru", u"x", 0, u"");
    EXPECT_EQ(im.sent.size(), 1u);

    // Authorizing needs no contact in the list, unlike modifying. Its number must still be higher
    // than that of the earlier request.
    im.AuthorizeContact(u"new@example.ru");
    ASSERT_EQ(im.sent.size(), 2u);
    EXPECT_EQ(im.sent[1]->messageCode, code::kAuthorize);
    EXPECT_EQ(*DecodeAuthorize(BodyOf(*im.sent[1])), "new@example.ru");
    EXPECT_GT(im.sent[1]->presetSequence, im.sent[0]->presetSequence);
}

}  // namespace
