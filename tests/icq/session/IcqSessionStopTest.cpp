// "Не в сети" while the server streams without pause and holds back the
// acknowledgement of the user's message: the stop ends within its read of
// what arrives, and "В сети" right after it signs on again. With nothing
// owed, or once a refusal has settled what was owed, the stop reads only
// what had arrived by then, and what waits for the screens stays within
// their bound.
#include <iostream>
#include <optional>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"

namespace icqsessiontest {
namespace {

using Clock = std::chrono::steady_clock;

// The stop reads what arrives for 2 s at most; room for a sanitizer build on
// a busy machine on top.
constexpr auto kStopWithin = 3s;
// A stop that owes nothing reads what had arrived, within the screens'
// bound: tens of milliseconds. Half the read's limit still tells it from
// one that reads the stream to its limit.
constexpr auto kStopOwingNothingWithin = 1s;
// One message may go past the bound before the session looks.
constexpr std::size_t kOneMessage = sizeof(ChatMessage) + 64;
constexpr int kBurst = 64;

class IcqSessionStop : public IcqSession {
protected:
    void TearDown() override {
        StopStream();
        IcqSession::TearDown();
    }

    // Typing notices from the demo contact without pause, one a write.
    void StartStream(std::uint64_t connection) {
        StartStreamOf(connection, peer::TypingNotice("100001", 2), false);
    }
    // Without pause, one a write, or in bursts of many a write, which no
    // reader of one frame at a time keeps up with.
    void StartStreamOf(std::uint64_t connection, const peer::SnacOut& notice, bool bursts) {
        m_streaming = true;
        m_stream = std::thread([this, connection, notice, bursts] {
            const peer::Bytes frame = peer::BuildFlap(
                2, 0, peer::EncodeSnac({notice.family, notice.subtype, 0, 0, notice.data}));
            peer::Bytes burst;
            for (int i = 0; i < kBurst; ++i) {
                burst.insert(burst.end(), frame.begin(), frame.end());
            }
            while (m_streaming && (bursts ? server->SendRaw(connection, burst)
                                          : server->Push(connection, notice))) {
                m_pushed += bursts ? kBurst : 1;
            }
        });
    }
    void StopStream() {
        m_streaming = false;
        if (m_stream.joinable()) {
            m_stream.join();
        }
    }

    std::size_t Queued() {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return session->m_queuedBytes.load();
    }
    // Asks the stop, then acts (on the server) while the session stops: the
    // time until the thread is gone.
    std::chrono::milliseconds StopWhile(const std::function<void()>& act) {
        const Clock::time_point asked = Clock::now();
        session->RequestStop();
        act();
        session->WaitUntilStopped();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    }

    // Signed on to a server that never acknowledges a message, with the
    // user's message sent: the message as the server read it.
    std::optional<peer::RecordedSnac> SignOnOwingAnAnswer(std::uint64_t& ready) {
        peer::Scenario scenario = peer::MakeScenario("demo");
        scenario.replies.push_back({0x0004, 0x0006, {}, 0});
        Start(std::move(scenario));
        ready = SignOnLooping();
        if (ready == 0) {
            return std::nullopt;
        }
        Send(u"100001", u"Ответь", 1);
        return server->WaitForSnac(0x0004, 0x0006, 5s);
    }

    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_pushed{0};
    std::thread m_stream;
};

TEST_F(IcqSessionStop, GoingOfflineEndsOnTimeWhileTheServerStreams) {
    std::uint64_t ready = 0;
    ASSERT_TRUE(SignOnOwingAnAnswer(ready).has_value());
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

// Nothing owed, the server streaming faster than anyone reads and screens
// that keep up, also while the session stops: the stop reads what had
// arrived by then, not the stream.
TEST_F(IcqSessionStop, AStopOwingNothingReadsOnlyWhatHadArrived) {
    Start();
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    std::atomic<bool> taking{true};
    std::thread screens([&] {
        while (taking) {
            while (session->PopIncomingMessage()) {
            }
            std::this_thread::yield();
        }
    });
    // Messages of the day, which nothing shows: what the session reads costs
    // little beyond the reading.
    StartStreamOf(ready, {0x0001, 0x0013, 0, std::nullopt, peer::Bytes(500, 0x20)}, true);
    const bool streaming = WaitUntil([&] { return m_pushed.load() >= 10 * kBurst; });
    const auto took = StopWhile([] {});
    taking = false;
    screens.join();
    ASSERT_TRUE(streaming);
    std::cout << "stopped after " << took.count() << " ms owing nothing, " << m_pushed.load()
              << " frames streamed\n";
    EXPECT_LT(took, kStopOwingNothingWithin);
}

// Nothing owed, a stream of notices the screens have fallen behind (they
// take nothing during a stop either): the stop reads nothing past their
// bound, and ends at once.
TEST_F(IcqSessionStop, AStopOwingNothingKeepsTheScreensBound) {
    Start();
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    StartStream(ready);
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));
    const auto took = StopWhile([] {});
    std::cout << "stopped after " << took.count() << " ms owing nothing, " << m_pushed.load()
              << " notices streamed, " << Queued() / 1024 << " KiB left for the screens\n";
    EXPECT_LT(took, kStopOwingNothingWithin);
    EXPECT_LE(Queued(), CImProtocol::kScreensBacklogBytes + kOneMessage);
    EXPECT_FALSE(session->IsConnected());
}

// The user's message owed an answer; the server refuses it as the stop
// begins and then streams faster than anyone reads. The refusal settles the
// message, and the stop then reads only what had arrived by the stop.
TEST_F(IcqSessionStop, ARefusalReadDuringTheStopEndsItsRead) {
    std::uint64_t ready = 0;
    const auto sent = SignOnOwingAnAnswer(ready);
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    TakeDeliveries();
    const auto took = StopWhile([&] {
        // Error 9: not one that a message kept for an offline contact gets.
        ASSERT_TRUE(server->Push(ready, {0x0004, 0x0001, 0, sent->requestId, {0x00, 0x09}}));
        StartStreamOf(ready, peer::TypingNotice("100001", 2), true);
    });
    std::cout << "stopped after " << took.count() << " ms, the refusal read, " << m_pushed.load()
              << " notices streamed\n";
    EXPECT_LT(took, kStopOwingNothingWithin);
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);
    EXPECT_EQ(TakeDeliveries(), (Deliveries{{1, ChatMessage::Delivery::Refused}}));
    EXPECT_LE(Queued(), CImProtocol::kScreensBacklogBytes + kOneMessage);
}

}  // namespace
}  // namespace icqsessiontest
