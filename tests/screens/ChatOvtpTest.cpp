// A chat both ways with the real OVTP session against the fake server: a
// message of a listed contact opens its chat, a sent one reaches the server.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/CCntListWidget.h"
#include "app/CGroupWidject.h"
#include "imcore/ChatMessage.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "tests/peers/OvtpRequests.h"
#include "tools/localnet/DemoNetwork.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "ui/CListWidget.h"
#include "ui/CWidgetRef.h"

namespace {

namespace ov = peers::ovtp;

class ChatOvtp : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        RegisterOvtpProtocolFactory();
        m_server = std::make_unique<ov::FakeOvtpServer>(ov::MakeScenario("contact-list"));
        ASSERT_TRUE(m_server->Start());
        testsupport::PointRedirectAt(*m_server);
    }
    void TearDown() override {
        ChatTest::TearDown();
        testsupport::ClearRedirect();
        m_server.reset();
    }

    // The account signed in, with the server's list shown; its connection.
    std::shared_ptr<ov::Connection> SignIn() {
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        Start();
        EXPECT_TRUE(TurnUntil([&] { return !Win().GetContactList()->GetUids().empty(); }));
        return m_server->WaitForLogin("me@example.ru", std::chrono::seconds(5));
    }
    // A message of Иван opens his chat, parked.
    bool IvanWrites(ov::Connection& connection) {
        return connection.Send(ov::code::kIncomingMessage,
                               ov::BuildIncomingMessage(
                                   ov::PlainMessage(21, u"ivan@example.ru", u"Привет из сети"))) &&
               TurnUntil([&] { return Page().GetChatCount() == 1; });
    }

    std::unique_ptr<ov::FakeOvtpServer> m_server;
};

TEST_F(ChatOvtp, AListedContactsMessageOpensItsChatAndTheAnswerReachesTheServer) {
    auto connection = SignIn();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(IvanWrites(*connection));
    CMessageDlg* chat = Chat();
    EXPECT_EQ(chat->GetContact()->uid, u"ivan@example.ru");
    EXPECT_NE(Shown(chat).find(u"Привет из сети"), std::u16string::npos);
    EXPECT_EQ(Badge(), u"1");

    Page().OpenDialog(chat->GetContact());
    chat->GetInput()->SetText(u"Ответ");
    Choose(chat->GetMenuStrip(), u"Отправить");
    std::optional<ov::ClientPacket> sent;
    ASSERT_TRUE(TurnUntil([&] {
        for (const ov::ClientPacket& packet : m_server->PacketsWithCode(ov::code::kChatMessage)) {
            ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(packet.body);
            if (request && (request->flags & ov::flag::kTyping) == 0) {
                sent = packet;
            }
        }
        return sent.has_value();
    }));
    ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(sent->body);
    ASSERT_TRUE(request) << request.error;
    EXPECT_EQ(request->recipient, u"ivan@example.ru");
    EXPECT_EQ(request->text, u"Ответ");
    EXPECT_TRUE(m_server->Violations().empty());
}

// The server's list comes again without a contact: its row leaves the
// list and its group's count, its chat and the chat's row close as when the
// user deletes it, and what was said with it stays stored.
TEST_F(ChatOvtp, AContactTheServerDropsLeavesTheListAndItsChatCloses) {
    auto connection = SignIn();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(IvanWrites(*connection));
    const auto friends = [&] {
        return Find<CGroupWidject>(
            [](CGroupWidject& g) { return g.GetGroup()->nickname == u"Друзья"; });
    };
    ASSERT_NE(friends(), nullptr);
    const int total = friends()->GetTotalCount();
    ASSERT_NE(Win().GetContactList()->FindRow(u"ivan@example.ru"), nullptr);
    ASSERT_EQ(Page().GetRowList()->m_items.size(), 1u);
    CWidgetRef<CMessageDlg> chat(Chat());

    ov::ContactList list = ov::SampleContactList();
    list.contacts.erase(list.contacts.begin());
    ASSERT_TRUE(connection->Send(ov::code::kContactList, ov::BuildContactList(list)));
    ASSERT_TRUE(TurnUntil([&] { return Page().GetChatCount() == 0; }, std::chrono::seconds(10)));
    Paint();
    EXPECT_EQ(chat.Get(), nullptr);
    EXPECT_TRUE(Page().GetRowList()->m_items.empty());
    EXPECT_EQ(Badge(), u"");
    EXPECT_EQ(Win().GetContactList()->FindRow(u"ivan@example.ru"), nullptr);
    ASSERT_NE(friends(), nullptr);
    EXPECT_EQ(friends()->GetTotalCount(), total - 1);
    EXPECT_FALSE(Stored(u"ivan@example.ru").empty());
    EXPECT_NE(Win().GetContactList()->FindRow(u"anna@example.ru"), nullptr);
}

// The chats read their contacts' addresses and sessions while the session's
// thread writes them again with every list the server sends.
TEST_F(ChatOvtp, ChatsReadTheirContactsWhileTheSessionRewritesThem) {
    auto connection = SignIn();
    ASSERT_NE(connection, nullptr);
    IIm* session = CAccounts::GetInstance()->sessions.begin()->second;
    std::vector<CContact*> contacts;
    {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (const char16_t* uid : {u"ivan@example.ru", u"anna@example.ru"}) {
            contacts.push_back(list->FindContact(uid));
            ASSERT_NE(contacts.back(), nullptr);
        }
    }
    for (CContact* contact : contacts) {
        Open(contact);
    }
    // The server sends its list again and again while the chats look their
    // contacts up.
    const ov::Bytes again = ov::BuildContactList(ov::SampleContactList());
    std::atomic<bool> looking{true};
    std::thread server([&] {
        while (looking && connection->Send(ov::code::kContactList, again)) {
        }
    });
    // Without the badge, whose every update repaints the tab at once.
    Page().SetShield(nullptr);
    for (int look = 0; look < 1000; ++look) {
        for (CContact* contact : contacts) {
            Page().OpenDialog(contact);
        }
        if (look % 100 == 0) {
            Page().CloseDialogsOfRemovedContacts(session->GetContactList());
        }
    }
    looking = false;
    server.join();
    Page().SetShield(Win().GetShield());
    Deliver();
    EXPECT_EQ(Page().GetChatCount(), contacts.size());
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// The demo network of `make run`: its echo contact answers a chat.
class ChatLocalnet : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        RegisterOvtpProtocolFactory();
        localnet::DemoOptions options;
        options.presenceEvery = 0ms;
        options.typingEvery = 0ms;
        options.replyDelay = 10ms;
        m_network = std::make_unique<localnet::DemoNetwork>(options);
        ASSERT_TRUE(m_network->Start());
        platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
        platform::SetConfigOverride("OVTP_REDIRECT_PORTS",
                                    std::to_string(m_network->redirectPort()));
    }
    void TearDown() override {
        ChatTest::TearDown();
        platform::ClearConfigOverride("OVTP_REDIRECT_HOST");
        platform::ClearConfigOverride("OVTP_REDIRECT_PORTS");
        m_network.reset();
    }

    std::unique_ptr<localnet::DemoNetwork> m_network;
};

TEST_F(ChatLocalnet, TheEchoContactAnswersInItsChat) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    const std::u16string echo = u"echo@velotak.demo";
    CContact* contact = nullptr;
    ASSERT_TRUE(TurnUntil([&] {
        IIm* session = CAccounts::GetInstance()->sessions.begin()->second;
        CCntList* list = session->GetContactList();
        if (list == nullptr) {
            return false;
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        contact = list->FindContact(echo);
        return contact != nullptr && session->IsConnected();
    }));
    // The network's asker wants an answer at every login; its box goes first.
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    TapOn(Button(u"Нет", Find<CAskDlg>()));
    ASSERT_EQ(Find<CAskDlg>(), nullptr);
    CMessageDlg* chat = Open(contact);
    TypeInto(chat, u"Привет");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_TRUE(
        TurnUntil([&] { return Shown(chat).find(u"Эхо: Привет") != std::u16string::npos; }));
    EXPECT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Badge(), u"");
}

}  // namespace
