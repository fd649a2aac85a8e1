// Screens that take nothing while a contact floods the user with long
// texts over OVTP: the session stops reading its socket once what waits for
// the screens is over its bound, so TCP holds the server back; the user's
// own message still goes; and once the screens take what waits, every text
// arrives once, in order, each with its receipt. A connection made again
// while the screens are still behind reads until its login is answered. At
// a stop the session reads on what the server had written, past the
// screens' bound, for the store at the end, each text with its receipt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "tests/ovtp/OvtpLoopbackFixture.h"
#include "tests/peers/FakeOvtpServer.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;

// 2,000 texts of 6,000 characters: far more than the socket buffers of
// both ends and the bound hold together.
constexpr int kTexts = 2000;
constexpr std::size_t kTextChars = 6000;
// One message past the bound may be queued before the session looks.
constexpr std::size_t kOneMessage = sizeof(ChatMessage) + 2 * (kTextChars + 64);

std::u16string Numbered(int number) {
    const std::string head = "Long text " + std::to_string(number);
    std::u16string text(head.begin(), head.end());
    while (text.size() < kTextChars) {
        text += u" и так далее";
    }
    return text;
}

using ovtploopback::WaitUntil;

class OvtpScreensBehind : public ovtploopback::OvtpLoopback {
protected:
    void SetUp() override {
        ov::Scenario scenario;
        scenario.contactList = ov::SampleContactList();
        LogIn(std::move(scenario));
    }
    void TearDown() override {
        session.reset();  // a push held back by TCP fails once the link goes
        if (server) {
            server->Stop();
        }
        if (m_pusher.joinable()) {
            m_pusher.join();
        }
        OvtpLoopback::TearDown();
    }

    void StartFlood() {
        m_pusher = std::thread([this] {
            for (int i = 1; i <= kTexts; ++i) {
                const auto text =
                    ov::PlainMessage(static_cast<uint32_t>(i), u"ivan@example.ru", Numbered(i));
                if (!connection->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(text))) {
                    return;
                }
                ++m_pushed;
            }
        });
    }
    std::size_t Queued() {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return session->m_queuedBytes.load();
    }
    // Until the flood has stopped moving for a while (TCP holds it back),
    // or has all gone in.
    bool HeldBack() {
        int last = -1;
        auto still = std::chrono::steady_clock::now();
        WaitUntil(
            [&] {
                const int now = m_pushed.load();
                if (now != last) {
                    last = now;
                    still = std::chrono::steady_clock::now();
                }
                return now == kTexts || std::chrono::steady_clock::now() - still > 500ms;
            },
            30s);
        return m_pushed.load() < kTexts;
    }

    std::atomic<int> m_pushed{0};
    std::thread m_pusher;
};

TEST_F(OvtpScreensBehind, TheSessionHoldsTheServerBackAndLosesNothing) {
    StartFlood();
    ASSERT_TRUE(HeldBack()) << "all " << m_pushed.load() << " texts went in";
    const std::size_t queued = Queued();
    std::cout << m_pushed.load() << " of " << kTexts << " texts sent before TCP held the server"
              << " back; " << queued / 1024 << " KiB wait for the screens\n";
    EXPECT_LE(queued, CImProtocol::kScreensBacklogBytes + kOneMessage);

    // The user's own message goes while the session reads nothing.
    ChatMessage own;
    own.to = u"ivan@example.ru";
    own.text = u"Не так быстро";
    session->SendMessage(&own, nullptr);
    const auto sent = server->WaitForPacket(ov::code::kChatMessage, 5s);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(ov::DecodeChatMessage(sent->body)->text, u"Не так быстро");

    // The screens take everything: each text once, in order.
    int taken = 0;
    int outOfOrder = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
                ++taken;
                outOfOrder += message->text != Numbered(taken) ? 1 : 0;
            }
            return taken >= kTexts;
        },
        60s));
    EXPECT_EQ(taken, kTexts);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return server->PacketsWithCode(ov::code::kReceipt).size() ==
                   static_cast<std::size_t>(kTexts);
        },
        10s));
    EXPECT_EQ(session->GetConnectionStage(), ImStageListReceived);
}

// The screens take nothing, and the server has written texts it held back
// (some 3 MB once queued, within the stop's bound): the stop reads every one
// of them, in order, and the server gets a receipt for each.
TEST_F(OvtpScreensBehind, AStopReadsOnEveryTextTheServerHadWritten) {
    constexpr int kWritten = 1000;
    constexpr std::size_t kWrittenChars = 1500;
    std::atomic<bool> written{false};
    m_pusher = std::thread([&] {
        for (int i = 1; i <= kWritten; ++i) {
            const auto text = ov::PlainMessage(static_cast<uint32_t>(i), u"ivan@example.ru",
                                               Numbered(i).substr(0, kWrittenChars));
            if (!connection->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(text))) {
                return;
            }
        }
        written = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return written.load(); }, 30s));
    // The writer may finish into the sockets' buffers before the session has
    // read as far as its bound: the stop is to find the screens behind.
    ASSERT_TRUE(WaitUntil([&] { return session->ScreensBacklogged(); }, 30s));
    const auto asked = std::chrono::steady_clock::now();
    session->RequestStop();
    session->WaitUntilStopped();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    int taken = 0;
    int outOfOrder = 0;
    while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
        ++taken;
        outOfOrder += message->text != Numbered(taken).substr(0, kWrittenChars) ? 1 : 0;
    }
    std::cout << "stopped after " << took.count() << " ms; " << taken << " of " << kWritten
              << " texts read\n";
    // Within the stop's read of 2 s, with room for a sanitizer build on a
    // busy machine.
    EXPECT_LT(took, 3s);
    EXPECT_EQ(taken, kWritten);
    EXPECT_EQ(outOfOrder, 0);
    // The server has read all the session wrote once the link is closed.
    EXPECT_TRUE(WaitUntil([&] {
        return server->PacketsWithCode(ov::code::kReceipt).size() ==
               static_cast<std::size_t>(kWritten);
    }));
}

// "Отключен" while the screens are behind and the server writes on: the
// caller goes on at once, the session offline, while the stop reads on;
// "В сети" then shows as connecting and logs in again once the stop is over.
TEST_F(OvtpScreensBehind, GoingOfflineReturnsAtOnceAndOnlineFollowsTheStop) {
    StartFlood();
    ASSERT_TRUE(WaitUntil([&] { return session->ScreensBacklogged(); }, 30s));
    const auto asked = std::chrono::steady_clock::now();
    session->SetStatus({StatusEntry(ImStatusOffline)});
    const auto returned = std::chrono::steady_clock::now() - asked;
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    EXPECT_LT(returned, 1s) << "the caller waited for the stop";
    session->SetStatus({StatusEntry(ImStatusOnline)});
    EXPECT_EQ(session->GetConnectionStage(), ImStageConnecting);
    // A second login, once the first connection's stop is over.
    EXPECT_TRUE(
        WaitUntil([&] { return server->PacketsWithCode(ov::code::kLogin).size() == 2; }, 10s));
    // Once the screens take what waits, the new connection's list comes.
    EXPECT_TRUE(WaitUntil([&] {
        while (session->PopIncomingMessage() != nullptr) {
        }
        return session->GetConnectionStage() == ImStageListReceived;
    }));
}

// The link goes while the screens are behind; the user's messages find it
// gone and the session connects again, the screens still behind. Reading is
// not held back before the login is answered, whose limit runs meanwhile:
// the new connection logs in at once.
TEST_F(OvtpScreensBehind, AConnectionMadeWhileTheScreensAreBehindLogsIn) {
    StartFlood();
    ASSERT_TRUE(WaitUntil([&] { return Queued() > CImProtocol::kScreensBacklogBytes; }, 30s));
    // Every text read has its receipt on the server: none is left to go on
    // the next connection.
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return server->PacketsWithCode(ov::code::kReceipt).size() >= session->messageQueue.size();
    }));
    connection->Close();
    ASSERT_TRUE(WaitUntil(
        [&] {
            ChatMessage own;
            own.to = u"ivan@example.ru";
            own.text = u"Ты здесь?";
            session->SendMessage(&own, nullptr);
            return server->ConnectionCount() >= 2;
        },
        30s));
    const bool loggedIn = WaitUntil([&] {
        const std::shared_ptr<ov::Connection> latest = server->Latest();
        return latest != connection && latest->loggedIn() &&
               session->GetConnectionStage() >= ImStageLoggedIn;
    });
    std::cout << server->ConnectionCount() << " connections, stage "
              << session->GetConnectionStage() << ", " << Queued() / 1024
              << " KiB wait for the screens\n";
    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(server->ConnectionCount(), 2u) << "a login given up as unanswered";
    EXPECT_GT(Queued(), CImProtocol::kScreensBacklogBytes) << "the screens were not behind";
}

}  // namespace
