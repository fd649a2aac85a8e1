// "Не в сети" while the server streams without pause and holds back the
// acknowledgement of the user's message: the stop ends within its read of
// what arrives, and "В сети" right after it signs on again.
#include <iostream>

#include "tests/icq/session/IcqSessionFixture.h"

namespace icqsessiontest {
namespace {

using Clock = std::chrono::steady_clock;

// The stop reads what arrives for 2 s at most; room for a sanitizer build on
// a busy machine on top.
constexpr auto kStopWithin = 3s;

class IcqSessionStop : public IcqSession {
protected:
    void TearDown() override {
        StopStream();
        IcqSession::TearDown();
    }

    // Typing notices from the demo contact without pause.
    void StartStream(std::uint64_t connection) {
        m_streaming = true;
        m_stream = std::thread([this, connection] {
            while (m_streaming && server->Push(connection, peer::TypingNotice("100001", 2))) {
                ++m_pushed;
            }
        });
    }
    void StopStream() {
        m_streaming = false;
        if (m_stream.joinable()) {
            m_stream.join();
        }
    }

    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_pushed{0};
    std::thread m_stream;
};

TEST_F(IcqSessionStop, GoingOfflineEndsOnTimeWhileTheServerStreams) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.replies.push_back({0x0004, 0x0006, {}, 0});  // never acknowledged
    Start(std::move(scenario));
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    Send(u"100001", u"Ответь", 1);
    ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());
    StartStream(ready);
    ASSERT_TRUE(WaitUntil([&] { return m_pushed.load() >= 1000; }));

    const Clock::time_point tapped = Clock::now();
    session->SetStatus(Status(ImStatusOffline));
    const auto took = Clock::now() - tapped;
    std::cout << "offline after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
              << m_pushed.load() << " notices streamed\n";
    EXPECT_LE(took, kStopWithin);
    EXPECT_EQ(session->ZENTO_CIMConnectionThread::IsRunning(), 0);
    EXPECT_FALSE(session->IsConnected());
    StopStream();

    // Tapped at once: the session signs on again.
    session->SetStatus(Status(ImStatusOnline));
    EXPECT_TRUE(Online());
}

}  // namespace
}  // namespace icqsessiontest
