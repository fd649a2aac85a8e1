// A chat both ways with the real OVTP session against the fake server: a
// message of a listed contact opens its chat, a sent one reaches the server.
#include <chrono>

#include "ovtp/OvtpProtocolFactory.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/OvtpLoopbackSession.h"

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

    bool TurnUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            m_win->RunTurn();
            std::vector<platform::HANDLE> handles = m_win->GetWaiter().GetHandles();
            const platform::DWORD got = platform::WaitForMultipleObjects(
                static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 50);
            if (got < handles.size()) {
                m_win->GetWaiter().Dispatch(handles[got]);
            }
        }
        return true;
    }

    std::unique_ptr<ov::FakeOvtpServer> m_server;
};

TEST_F(ChatOvtp, AListedContactsMessageOpensItsChatAndTheAnswerReachesTheServer) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    ASSERT_TRUE(TurnUntil([&] { return !Win().GetContactList()->GetUids().empty(); }));
    auto connection = m_server->WaitForLogin("me@example.ru", std::chrono::seconds(5));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->Send(
        ov::code::kIncomingMessage,
        ov::BuildIncomingMessage(ov::PlainMessage(21, u"ivan@example.ru", u"Привет из сети"))));
    ASSERT_TRUE(TurnUntil([&] { return Page().GetChatCount() == 1; }));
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

}  // namespace
