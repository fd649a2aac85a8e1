// The whole road over loopback: the session logs in to the fake OVTP
// server, receives its contact list and messages of every kind, and sends
// its receipts and requests, which the server checks byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Config.h"
#include "tests/ovtp/OvtpLoopbackFixture.h"
#include "tests/peers/FakeOvtpServer.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;

using ovtploopback::WaitUntil;

class OvtpIncomingEndToEnd : public ovtploopback::OvtpLoopback {
protected:
    // Whether the server sends its list right after the login.
    virtual bool SendsList() const { return true; }

    void SetUp() override {
        ov::Scenario scenario;
        if (SendsList()) {
            scenario.contactList = ov::SampleContactList();
        }
        scenario.smsServiceAddress = "sms@service.test";
        platform::SetConfigOverride("OVTP_SMS_SERVICE", "sms@service.test");
        LogIn(std::move(scenario), SendsList() ? ImStageListReceived : ImStageLoggedIn);
    }
    void TearDown() override {
        OvtpLoopback::TearDown();
        platform::ClearConfigOverride("OVTP_SMS_SERVICE");
    }

    CVelotakContact* Contact(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        if (list == nullptr) {
            return nullptr;
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return dynamic_cast<CVelotakContact*>(list->FindContact(uid));
    }
    std::unique_ptr<ChatMessage> NextMessage() {
        std::unique_ptr<ChatMessage> m;
        WaitUntil([&] { return (m = session->PopIncomingMessage()) != nullptr; });
        return m;
    }
};

TEST_F(OvtpIncomingEndToEnd, ListFillsTheModelWithGroupsAndPresence) {
    CCntList* list = session->GetContactList();
    ASSERT_NE(list, nullptr);
    // The stage is set just before the list's event is raised.
    EXPECT_TRUE(
        WaitUntil([&] { return session->events[ImEventContactListChanged]->IsSet() != 0; }));
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (int32_t id : {0, 1, 1000001, 1000003, 1000004}) {
            EXPECT_EQ(list->groups.count(id), 1u) << id;
        }
        EXPECT_EQ(list->groups.size(), 5u);
        EXPECT_EQ(list->contacts.size(), 9u);
    }
    EXPECT_EQ(Contact(u"ivan@example.ru")->statusId, ImStatusOnline);
    EXPECT_EQ(Contact(u"anna@example.ru")->statusId, ImStatusAway);
    EXPECT_EQ(Contact(u"new@example.ru")->statusId, ImStatusNotAuthorized);
    EXPECT_EQ(Contact(u"+79001234567")->group->id, 1000003);
}

// Messages of each kind reach the queue with the right peer; receipts go
// back with the message ids (the server matches them to what it sent).
TEST_F(OvtpIncomingEndToEnd, MessagesOfEveryKindReachTheQueue) {
    ASSERT_TRUE(connection->Send(
        ov::code::kIncomingMessage,
        ov::BuildIncomingMessage(ov::PlainMessage(11, u"ivan@example.ru", u"Привет"))));
    auto plain = NextMessage();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->peer, Contact(u"ivan@example.ru"));
    EXPECT_EQ(plain->text, u"Привет");

    connection->Send(ov::code::kIncomingMessage,
                     ov::BuildIncomingMessage(ov::TypingNotice(12, u"anna@example.ru")));
    auto typing = NextMessage();
    ASSERT_NE(typing, nullptr);
    EXPECT_TRUE(typing->fTyping);

    connection->Send(ov::code::kIncomingMessage,
                     ov::BuildIncomingMessage(ov::WakeUpMessage(13, u"anna@example.ru", u"Эй")));
    auto wake = NextMessage();
    ASSERT_NE(wake, nullptr);
    EXPECT_TRUE(wake->fWakeup && wake->fRtf);

    connection->Send(ov::code::kIncomingMessage,
                     ov::BuildIncomingMessage(ov::SmsMessage(14, u"+79001234567", u"смс")));
    auto sms = NextMessage();
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(sms->fSms);
    EXPECT_EQ(sms->peer, Contact(u"+79001234567"));

    connection->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(ov::PlainMessage(
                                                     15, u"stranger@example.ru", u"Кто я?")));
    auto stranger = NextMessage();
    ASSERT_NE(stranger, nullptr);
    ASSERT_NE(Contact(u"stranger@example.ru"), nullptr);
    EXPECT_EQ(stranger->peer, Contact(u"stranger@example.ru"));
    EXPECT_TRUE(Contact(u"stranger@example.ru")->IsTemporary());

    connection->Send(ov::code::kIncomingMessage,
                     ov::BuildIncomingMessage(ov::MultichatMessage(
                         16, u"room2@conf.example.ru", u"Обед", "petr@example.ru", u"Идём")));
    auto conference = NextMessage();
    ASSERT_NE(conference, nullptr);
    EXPECT_EQ(conference->peer, Contact(u"room2@conf.example.ru"));
    EXPECT_EQ(conference->extra, u"petr@example.ru");
    ASSERT_TRUE(server->WaitForPacket(ov::code::kAddContact, 2s).has_value());

    ASSERT_TRUE(WaitUntil([&] { return server->PacketsWithCode(ov::code::kReceipt).size() == 6; }));
    // An offline letter the client cannot read is still acknowledged.
    connection->Send(ov::code::kOfflineLetter, ov::BuildOfflineLetter(0xABCDEFull, "x"));
    ASSERT_TRUE(WaitUntil([&] { return server->AcknowledgedLetters().size() == 1; }));
    EXPECT_EQ(server->AcknowledgedLetters()[0], 0xABCDEFull);
}

// Requests reach the server in their layouts (its strict readers report any
// byte out of place as a violation, checked at tear-down).
TEST_F(OvtpIncomingEndToEnd, RequestsReachTheServer) {
    ChatMessage text;
    text.to = u"ivan@example.ru";
    text.text = u"Здравствуй";
    session->SendMessage(&text, nullptr);
    ChatMessage typing;
    typing.to = u"ivan@example.ru";
    typing.fTyping = true;
    session->SendMessage(&typing, nullptr);
    ChatMessage wake;
    wake.to = u"anna@example.ru";
    wake.text = u"Проснись";
    wake.fWakeup = true;
    session->SendMessage(&wake, nullptr);
    ChatMessage sms;
    sms.to = u"+79001234567";
    sms.text = u"смс";
    sms.fSms = true;
    session->SendMessage(&sms, nullptr);
    ChatMessage ask;
    ask.to = u"anna@example.ru";
    ask.text = u"Добавь меня";
    ask.fAuthRequest = true;
    session->SendMessage(&ask, nullptr);
    session->AddContact(u"olga@example.ru", u"Ольга", 1, u"Добавь");
    session->ModifyContact(u"anna@example.ru", u"Аня", 0, u"+7222");
    session->AuthorizeContact(u"new@example.ru");
    session->DeleteContact(u"hidden@example.ru");

    ASSERT_TRUE(
        WaitUntil([&] { return server->PacketsWithCode(ov::code::kChatMessage).size() == 4; }));
    ASSERT_TRUE(
        WaitUntil([&] { return server->PacketsWithCode(ov::code::kModifyContact).size() == 2; }));
    ASSERT_TRUE(
        WaitUntil([&] { return server->PacketsWithCode(ov::code::kAuthorize).size() == 2; }));
    ASSERT_EQ(server->PacketsWithCode(ov::code::kSms).size(), 1u);
    ASSERT_EQ(server->PacketsWithCode(ov::code::kAddContact).size(), 1u);
    for (const auto& p : server->Packets()) EXPECT_EQ(p.bodyError, "") << std::hex << p.header.code;

    auto chats = server->PacketsWithCode(ov::code::kChatMessage);
    EXPECT_EQ(ov::DecodeChatMessage(chats[0].body)->text, u"Здравствуй");
    EXPECT_EQ(ov::DecodeChatMessage(chats[1].body)->flags, 0x400u);
    EXPECT_EQ(ov::DecodeChatMessage(chats[2].body)->flags, 0x4080u);
    auto asked = ov::DecodeChatMessage(chats[3].body);
    EXPECT_TRUE(asked->hasAuthBlock);
    EXPECT_EQ(asked->authNick, u"me@example.ru");
    EXPECT_EQ(asked->authText, u"Добавь меня");
    auto add = ov::DecodeAddContact(server->PacketsWithCode(ov::code::kAddContact)[0].body);
    EXPECT_EQ(add->ownLogin, u"me@example.ru");
    EXPECT_EQ(add->authText, u"Добавь");
    auto removal =
        ov::DecodeModifyContact(server->PacketsWithCode(ov::code::kModifyContact)[1].body);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->address, "hidden@example.ru");
    EXPECT_EQ(removal->flags, 0x11u);
    EXPECT_EQ(Contact(u"hidden@example.ru"), nullptr);
}

// The list is sent by the test, cut inside a record.
class OvtpIncomingEndToEndCutList : public OvtpIncomingEndToEnd {
protected:
    bool SendsList() const override { return false; }
};

// A record that ends early stops the merge: what came before it stays, the
// stage and the list event do not follow, and the connection goes on.
TEST_F(OvtpIncomingEndToEndCutList, ShortRecordAbortsTheMerge) {
    ov::ContactList list = ov::SampleContactList();
    ov::ContactList head = list;
    head.contacts.resize(2);
    ov::Bytes body = ov::BuildContactList(list);
    body.resize(ov::BuildContactList(head).size() + 9);
    ASSERT_TRUE(connection->Send(ov::code::kContactList, body));
    ASSERT_TRUE(WaitUntil([&] { return Contact(u"anna@example.ru") != nullptr; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Contact(u"new@example.ru"), nullptr);
    EXPECT_EQ(session->GetConnectionStage(), ImStageLoggedIn);
    EXPECT_EQ(session->events[ImEventContactListChanged]->IsSet(), 0);

    // The whole list afterwards is merged as usual.
    ASSERT_TRUE(connection->Send(ov::code::kContactList, ov::BuildContactList(list)));
    ASSERT_TRUE(WaitUntil([&] { return session->GetConnectionStage() == ImStageListReceived; }));
    EXPECT_NE(Contact(u"new@example.ru"), nullptr);
}

// With no contact in the list the not-in-list group does not exist yet: a
// status about a stranger makes it, as a message from one does.
TEST_F(OvtpIncomingEndToEndCutList, StatusOfAStrangerLandsInTheNotInListGroup) {
    ov::ContactList groupsOnly;
    groupsOnly.groups = {{0, u"Друзья"}};
    ASSERT_TRUE(connection->Send(ov::code::kContactList, ov::BuildContactList(groupsOnly)));
    ASSERT_TRUE(WaitUntil([&] { return session->GetConnectionStage() == ImStageListReceived; }));
    ov::StatusChange change;
    change.status = 1;
    change.address = u"stranger@example.ru";
    ASSERT_TRUE(connection->Send(ov::code::kStatusChange, ov::BuildStatusChange(change)));
    ASSERT_TRUE(WaitUntil([&] { return Contact(u"stranger@example.ru") != nullptr; }));
    CCntList* list = session->GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    CVelotakContact* stranger = Contact(u"stranger@example.ru");
    EXPECT_TRUE(stranger->IsTemporary());
    auto group = list->groups.find(kNoGroupId);
    ASSERT_NE(group, list->groups.end());
    EXPECT_EQ(group->second->nickname, u"Без группы");
    EXPECT_EQ(stranger->group, group->second);
}

}  // namespace
