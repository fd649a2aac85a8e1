// Screens that take nothing while a contact floods the user with long
// texts: the session stops reading its socket once what waits for them is
// over its bound, so TCP holds the server back; the user's own message
// still goes; the time it withheld reading is not held against the server;
// and once the screens take what waits, every text arrives once.
#include <iostream>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

// 2,000 texts of 6,000 bytes: 12 MB on the wire, more than the socket
// buffers of both ends and the bound hold together.
constexpr int kTexts = 2000;
constexpr std::size_t kTextBytes = 6000;
// One message past the bound may be queued before the session looks.
constexpr std::size_t kOneMessage = sizeof(ChatMessage) + 2 * 8192;

std::string Numbered(int number) {
    std::string text = "Long text " + std::to_string(number);
    while (text.size() < kTextBytes) {
        text += " and so on";
    }
    return text;
}

class IcqSessionScreensBehind : public IcqSession {
protected:
    void TearDown() override {
        session.reset();  // a push held back by TCP fails once the link goes
        if (m_pusher.joinable()) {
            m_pusher.join();
        }
        IcqSession::TearDown();
    }

    void StartFlood(std::uint64_t connection) {
        m_pusher = std::thread([this, connection] {
            for (int i = 1; i <= kTexts; ++i) {
                if (!server->Push(connection, peer::Channel1Message("100001", Numbered(i)))) {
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
    // Until the flood has stopped moving for a while: TCP holds it back.
    bool HeldBack() {
        int last = -1;
        auto still = std::chrono::steady_clock::now();
        return WaitUntil(
            [&] {
                const int now = m_pushed.load();
                if (now != last) {
                    last = now;
                    still = std::chrono::steady_clock::now();
                }
                return now < kTexts && std::chrono::steady_clock::now() - still > 500ms;
            },
            30s);
    }

    std::atomic<int> m_pushed{0};
    std::thread m_pusher;
};

TEST_F(IcqSessionScreensBehind, TheSessionHoldsTheServerBackAndLosesNothing) {
    Start();
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    StartFlood(ready);
    ASSERT_TRUE(HeldBack()) << "all " << m_pushed.load() << " texts went in";
    const std::size_t queued = Queued();
    std::cout << m_pushed.load() << " of " << kTexts << " texts sent before TCP held the server"
              << " back; " << queued / 1024 << " KiB wait for the screens\n";
    EXPECT_LE(queued, CImProtocol::kScreensBacklogBytes + kOneMessage);

    // The user's own message goes at once, and a stretch past every limit
    // of the link while the session reads nothing raises no doubt of it.
    server->ClearRecords();
    Send(u"100001", u"Не так быстро", 7);
    // Gone: the server's own thread may be held up writing the flood.
    EXPECT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }, 5s));
    clock.Advance(CICQConnectionThread::kAnswerLimitMs + CICQConnectionThread::kProbeLimitMs);
    std::this_thread::sleep_for(200ms);  // turns of the withheld loop

    // The screens take everything: each text once, in order.
    int taken = 0;
    int outOfOrder = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
                // Not the demo contact's answer to the user's message.
                if (message->text.rfind(u"Long text", 0) != 0) {
                    continue;
                }
                ++taken;
                const std::string want = Numbered(taken);
                outOfOrder += message->text != std::u16string(want.begin(), want.end()) ? 1 : 0;
            }
            return taken >= kTexts;
        },
        60s));
    EXPECT_EQ(taken, kTexts);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(session->IsConnected());
    EXPECT_TRUE(server->SnacsOf(0x0001, 0x000E).empty()) << "the server's answers were doubted";
}

}  // namespace
}  // namespace icqsessiontest
