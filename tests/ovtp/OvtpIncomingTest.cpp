// Incoming messages, offline letters and server notices as the dispatcher
// hands them to the session.
#include <cstring>
#include <string>

#include "imcore/ChatMessage.h"
#include "platform/Config.h"
#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

using namespace peers::ovtp;

class OvtpIncomingTest : public OvtpOpsTest {
protected:
    void SetUp() override {
        OvtpOpsTest::SetUp();
        platform::SetConfigOverride("OVTP_SMS_SERVICE", "sms@service.test");
    }
    void TearDown() override { platform::ClearConfigOverride("OVTP_SMS_SERVICE"); }

    void WithList() {
        DeliverList(SampleContactList());
        EventSet(ImEventContactListChanged);
    }
    std::vector<ReceiptRequest> Receipts() {
        std::vector<ReceiptRequest> out;
        for (auto& m : im.sent) {
            if (m->messageCode != code::kReceipt) {
                continue;
            }
            auto r = DecodeReceipt(BodyOf(*m));
            EXPECT_TRUE(r) << r.error;
            if (r) {
                out.push_back(*r);
            }
        }
        return out;
    }
};

TEST_F(OvtpIncomingTest, KnownContactPlainMessageGetsPeerAndReceipt) {
    WithList();
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(PlainMessage(41, u"ivan@example.ru", u"Привет")));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const ChatMessage& m = *messages[0];
    EXPECT_EQ(m.peer, Contact(u"ivan@example.ru"));
    EXPECT_EQ(m.from, u"ivan@example.ru");
    EXPECT_EQ(m.text, u"Привет");
    ChatMessage flagsOnly = m;
    flagsOnly.peer = nullptr;
    flagsOnly.from = flagsOnly.text = u"";
    flagsOnly.time = 0;
    EXPECT_EQ(flagsOnly, ChatMessage());  // every flag false
    EXPECT_NE(m.time, 0u);
    EXPECT_TRUE(EventSet(ImEventMessageReceived));

    auto receipts = Receipts();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].sender, "ivan@example.ru");
    EXPECT_EQ(receipts[0].messageId, 41u);
    EXPECT_EQ(im.requestCounter.load(), 1u);
}

// One message of each kind: its flags and its peer.
TEST_F(OvtpIncomingTest, EveryKindReachesTheQueueWithItsFlags) {
    WithList();
    struct Case {
        const char* name;
        IncomingMessage message;
        std::u16string peer;
        bool ChatMessage::*flag;
    };
    const Case cases[] = {
        {"typing", TypingNotice(1, u"ivan@example.ru"), u"ivan@example.ru", &ChatMessage::fTyping},
        {"wake-up", WakeUpMessage(2, u"anna@example.ru", u"Проснись"), u"anna@example.ru",
         &ChatMessage::fWakeup},
        {"sms", SmsMessage(3, u"+79001234567", u"смс"), u"+79001234567", &ChatMessage::fSms},
        {"auth", AuthRequestMessage(4, u"ivan@example.ru", u"Ваня", u"Добавь"), u"ivan@example.ru",
         &ChatMessage::fAuthRequest},
        {"system", SystemMessage(5, u"ivan@example.ru", u"Сервер"), u"ivan@example.ru",
         &ChatMessage::fSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deliver(code::kIncomingMessage, BuildIncomingMessage(c.message));
        auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->peer, Contact(c.peer));
        EXPECT_TRUE((*messages[0]).*(c.flag));
    }
    // The wake-up carries its rich text; the authorisation request its text.
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(WakeUpMessage(6, u"anna@example.ru", u"Эй")));
    auto wake = TakeMessages();
    ASSERT_EQ(wake.size(), 1u);
    EXPECT_TRUE(wake[0]->fRtf);
    EXPECT_NE(wake[0]->rtf.find(u"Эй"), std::u16string::npos);
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(AuthRequestMessage(7, u"anna@example.ru", u"A", u"Пусти")));
    auto auth = TakeMessages();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]->text, u"Пусти");

    // Every message but none was receipted, the SMS naming the service.
    auto receipts = Receipts();
    ASSERT_EQ(receipts.size(), 7u);
    EXPECT_EQ(receipts[2].sender, "sms@service.test");
    EXPECT_EQ(receipts[2].messageId, 3u);
}

TEST_F(OvtpIncomingTest, NoReceiptFlagSendsNoReceipt) {
    WithList();
    IncomingMessage m = PlainMessage(9, u"ivan@example.ru", u"тихо");
    m.flags = flag::kNoReceipt;
    Deliver(code::kIncomingMessage, BuildIncomingMessage(m));
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_TRUE(Receipts().empty());
}

TEST_F(OvtpIncomingTest, UnknownSenderBecomesTemporaryContactWithoutGroup) {
    WithList();
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(PlainMessage(1, u"stranger@example.ru", u"hi")));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    CVelotakContact* stranger = Contact(u"stranger@example.ru");
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(messages[0]->peer, stranger);
    EXPECT_TRUE(stranger->IsTemporary());
    EXPECT_TRUE(stranger->IsNotInList());
    EXPECT_EQ(stranger->statusId, ImStatusNotAuthorized);
    EXPECT_EQ(stranger->group, Group(1000001));
    EXPECT_EQ(stranger->id, -1);
}

// The conference is made and announced to the server, as the protocol needs.
TEST_F(OvtpIncomingTest, ConferenceFromUnknownAddressMakesTheConference) {
    WithList();
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(MultichatMessage(1, u"new-room@conf.example.ru", u"Обед",
                                                  "petr@example.ru", u"Идём?")));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    CVelotakContact* room = Contact(u"new-room@conf.example.ru");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(messages[0]->peer, room);
    EXPECT_EQ(messages[0]->extra, u"petr@example.ru");
    EXPECT_EQ(room->nickname, u"Обед");
    EXPECT_EQ(room->group, Group(1000004));
    std::vector<AddContactRequest> adds;
    for (auto& s : im.sent) {
        if (s->messageCode != code::kAddContact) {
            continue;
        }
        auto a = DecodeAddContact(BodyOf(*s));
        ASSERT_TRUE(a) << a.error;
        adds.push_back(*a);
        EXPECT_EQ(s->presetSequence, 0u);
    }
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].flags, 0x80u);
    EXPECT_EQ(adds[0].address, "new-room@conf.example.ru");
    EXPECT_EQ(adds[0].nickname, u"Обед");
}

// A number matches only whole: a short number is not the contact whose
// number merely contains it.
TEST_F(OvtpIncomingTest, SmsMatchesWholeNumbersOnly) {
    WithList();
    im.ModifyContact(u"ivan@example.ru", u"Иван", 0, u"84951112233,+79165554433");
    im.sent.clear();
    struct Case {
        std::u16string from;
        std::u16string peer;  // empty: not queued
    };
    const Case cases[] = {
        {u"+79001234567", u"+79001234567"},
        {u"79001234567", u"+79001234567"},
        {u"+79165554433", u"ivan@example.ru"},
        {u"84951112233", u"ivan@example.ru"},
        {u"+7900123", u""},
        {u"4567", u""},
        {u"+", u""},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from.begin(), c.from.end()));
        Deliver(code::kIncomingMessage, BuildIncomingMessage(SmsMessage(++id, c.from, u"текст")));
        auto messages = TakeMessages();
        if (c.peer.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]->peer, Contact(c.peer));
        }
    }
    // Each one, matched or not, was receipted in the service's name.
    auto receipts = Receipts();
    ASSERT_EQ(receipts.size(), std::size(cases));
    for (const auto& r : receipts) EXPECT_EQ(r.sender, "sms@service.test");
}

TEST_F(OvtpIncomingTest, SmsMarkWithoutConferenceMakesAnSms) {
    WithList();
    IncomingMessage m = PlainMessage(1, u"+79001234567", u"по смс");
    m.flags = flag::kSmsMark;
    Deliver(code::kIncomingMessage, BuildIncomingMessage(m));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]->fSms);
    EXPECT_TRUE(messages[0]->fSmsMark);
    EXPECT_EQ(messages[0]->peer, Contact(u"+79001234567"));
}

// Before the first list nothing can be matched; the message waits for it.
TEST_F(OvtpIncomingTest, MessageBeforeTheListIsKeptUntilTheListArrives) {
    Deliver(code::kIncomingMessage,
            BuildIncomingMessage(PlainMessage(1, u"ivan@example.ru", u"рано")));
    EXPECT_EQ(Receipts().size(), 1u);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(im.contactList, nullptr);
    WithList();
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->text, u"рано");
    EXPECT_EQ(messages[0]->peer, Contact(u"ivan@example.ru"));
    EXPECT_FALSE(Contact(u"ivan@example.ru")->IsTemporary());
}

// An 8-bit address ends at its first zero byte, in the list as in a message:
// a contact whose address holds one gets its messages, no temporary twin.
TEST_F(OvtpIncomingTest, AddressWithAZeroByteNamesTheSameContactInListAndMessage) {
    using namespace std::string_literals;
    struct Case {
        std::u16string address;  // as the server sends it, in the list and as the sender
        std::u16string uid;
    };
    const Case cases[] = {
        {u"ab\0cd"s, u"ab"},
        {u"friend@example.ru\0tail"s, u"friend@example.ru"},  // past the first eight bytes
        {u"petr@example.ru\0Пётр"s, u"petr@example.ru"},      // not ASCII behind the zero
    };
    ContactList list = SampleContactList();
    for (const Case& c : cases) {
        ClContact contact;
        contact.address = c.address;
        contact.nickname = u"Ноль";
        list.contacts.push_back(contact);
    }
    DeliverList(list);
    const size_t listed = im.contactList->contacts.size();
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid.begin(), c.uid.end()));
        CVelotakContact* contact = Contact(c.uid);
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(Contact(c.address), nullptr);
        Deliver(code::kIncomingMessage, BuildIncomingMessage(PlainMessage(++id, c.address, u"hi")));
        auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->peer, contact);
        EXPECT_EQ(messages[0]->from, c.uid);
        EXPECT_FALSE(contact->IsTemporary());
        EXPECT_EQ(im.contactList->contacts.size(), listed);
    }
}

// Every cut of a good body is refused without reading past it: no message,
// no receipt.
TEST_F(OvtpIncomingTest, ShortBodiesAreRefused) {
    WithList();
    const Bytes whole = BuildIncomingMessage(PlainMessage(5, u"ivan@example.ru", u"целиком"));
    for (size_t n = 0; n + 4 < whole.size();
         ++n) {  // the last four bytes are the empty rich-text slot
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        Deliver(code::kIncomingMessage, part);
    }
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(Receipts().empty());
    EXPECT_EQ(im.requestCounter.load(), 0u);
}

// The server deletes a letter it has an acknowledgement for: a refused one
// is acknowledged at once, a read one only once the screens have stored it.
TEST_F(OvtpIncomingTest, OfflineLettersAreAcknowledgedByTheirIdOnceStored) {
    WithList();
    const uint64_t letterId = 0x1122334455667788ull;
    // No reader: refused, still acknowledged so that it is not sent again.
    Deliver(code::kOfflineLetter, BuildOfflineLetter(letterId, "junk"));
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kLetterAck}));
    auto ack = DecodeLetterAck(BodyOf(*im.sent[0]));
    ASSERT_TRUE(ack) << ack.error;
    EXPECT_EQ(*ack, letterId);
    EXPECT_TRUE(TakeMessages().empty());

    // Too short to hold its id: nothing to acknowledge.
    im.sent.clear();
    Deliver(code::kOfflineLetter, Bytes{1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(im.sent.empty());

    // A reader that accepts: the message with the offline flag, and the ack.
    im.ops.readOfflineLetter = [](ZENTO_CIMMessage& record) {
        record.packet.fromText.reset(static_cast<char16_t*>(std::calloc(32, sizeof(char16_t))));
        std::memcpy(record.packet.fromText.get(), u"anna@example.ru", 15 * sizeof(char16_t));
        record.packet.messageFlags = 0x1;
        return true;
    };
    Deliver(code::kOfflineLetter, BuildOfflineLetter(7, "letter"));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]->fOffline);
    EXPECT_EQ(messages[0]->peer, Contact(u"anna@example.ru"));
    EXPECT_EQ(im.requestCounter.load(), 1u);
    EXPECT_TRUE(im.sent.empty()) << "acknowledged before it was stored";
    ASSERT_NE(messages[0]->m_release, 0u);
    im.ops.LettersStored({messages[0]->m_release});
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kLetterAck}));
    EXPECT_EQ(*DecodeLetterAck(BodyOf(*im.sent[0])), 7u);
    // Told again, or of a number never given: nothing more.
    im.ops.LettersStored({messages[0]->m_release, messages[0]->m_release + 1});
    EXPECT_EQ(im.sent.size(), 1u);

    // Read, but nobody to show it to (an SMS from a number no contact has):
    // nothing of it is left to store, so it is acknowledged at once.
    im.sent.clear();
    im.ops.readOfflineLetter = [](ZENTO_CIMMessage& record) {
        record.packet.fromText.reset(static_cast<char16_t*>(std::calloc(32, sizeof(char16_t))));
        std::memcpy(record.packet.fromText.get(), u"+70000000000", 12 * sizeof(char16_t));
        record.packet.messageFlags = 0x1 | 0x800;
        return true;
    };
    Deliver(code::kOfflineLetter, BuildOfflineLetter(8, "sms"));
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kLetterAck}));
    EXPECT_EQ(*DecodeLetterAck(BodyOf(*im.sent[0])), 8u);
}

TEST_F(OvtpIncomingTest, BothServerNoticeCodesQueueOneNoticeEach) {
    Deliver(code::kServerNotice1, BuildServerNotice(0x0807060504030201ull));
    EXPECT_TRUE(EventSet(ImEventServerNoticeReceived));
    Deliver(code::kServerNotice2, BuildServerNotice(42));
    EXPECT_TRUE(EventSet(ImEventServerNoticeReceived));
    Deliver(code::kServerNotice2, Bytes{});  // nothing in it: dropped
    EXPECT_FALSE(EventSet(ImEventServerNoticeReceived));

    auto second = im.PopServerNotice();  // newest first
    auto first = im.PopServerNotice();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(im.PopServerNotice(), nullptr);
    EXPECT_EQ(first->letterId, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(second->letterId[0], 42);
    EXPECT_TRUE(first->sender.empty() && first->subject.empty());
    EXPECT_FALSE(first->reservedFlag);
    EXPECT_TRUE(first->noSubject);
}

TEST_F(OvtpIncomingTest, RowsWithoutEffectAreTakenAndOthersLeft) {
    for (uint32_t c : {0x1012u, 0x1015u, 0x101Au, 0x101Cu, 0x1044u, 0x1063u}) {
        EXPECT_TRUE(Deliver(c, Bytes{0, 0, 0, 0})) << std::hex << c;
    }
    EXPECT_FALSE(Deliver(0x1004, Bytes{}));
    EXPECT_FALSE(Deliver(0x7777, Bytes{}));
    EXPECT_TRUE(im.sent.empty());

    int statusBodies = 0;
    im.ops.onStatusChange = [&](OpsProtocol::COvtpMessage& record) {
        ++statusBodies;
        EXPECT_EQ(record.kind, 6);
        EXPECT_EQ(record.body.GetBufferSize(), 4);
    };
    Deliver(0x100F, Bytes{});  // empty: not handed on
    Deliver(0x100F, Bytes{1, 0, 0, 0});
    EXPECT_EQ(statusBodies, 1);
}

}  // namespace
