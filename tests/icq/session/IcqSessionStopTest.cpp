// "Не в сети" while the server streams without pause and holds back the
// acknowledgement of the user's message: the stop ends within its read of
// what arrives, and "В сети" right after it signs on again. At a stop the
// session reads on what the server hands over, past the screens' bound, for
// the store at the end: every text the server had written, an
// acknowledgement behind a stream of typing notices, within the stop's
// limit and its own bound. A refusal read during the stop ends it once the
// socket is quiet.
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
// A stop that owes nothing once the socket is quiet ends a quarter of a
// second later: half the read's limit still tells it from one that waits
// to its limit.
constexpr auto kStopOwingNothingWithin = 1s;
// One message may go past a bound before the session looks.
constexpr std::size_t kOneMessage = sizeof(ChatMessage) + 64;
constexpr int kBurst = 64;
// Texts the screens fall behind on, far past their bound and within the
// stop's: most wait in the sockets' buffers when the session stops.
constexpr int kWrittenTexts = 2000;
constexpr std::size_t kWrittenTextBytes = 1000;

std::string Numbered(int number, std::size_t bytes) {
    std::string text = "Text " + std::to_string(number);
    while (text.size() < bytes) {
        text += " and so on";
    }
    return text;
}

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

// "Не в сети" returns at once, the session showing offline, and the
// connection ends within the stop's read.
TEST_F(IcqSessionStop, GoingOfflineEndsOnTimeWhileTheServerStreams) {
    std::uint64_t ready = 0;
    ASSERT_TRUE(SignOnOwingAnAnswer(ready).has_value());
    StartStream(ready);
    ASSERT_TRUE(WaitUntil([&] { return m_pushed.load() >= 1000; }));

    const Clock::time_point tapped = Clock::now();
    session->SetStatus(Status(ImStatusOffline));
    const auto returned = Clock::now() - tapped;
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    EXPECT_TRUE(WaitUntil([&] { return session->ZENTO_CIMConnectionThread::IsRunning() == 0; }));
    const auto ended = Clock::now() - tapped;
    std::cout << "offline told after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(returned).count()
              << " ms, the connection ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count() << " ms, "
              << m_pushed.load() << " notices streamed\n";
    EXPECT_LE(returned, kStopOwingNothingWithin) << "the caller waited for the stop";
    EXPECT_LE(ended, kStopWithin);
    StopStream();

    // Tapped once it has ended: the session signs on again.
    session->SetStatus(Status(ImStatusOnline));
    EXPECT_TRUE(Online());
}

// "В сети" tapped while the stop still reads on: shown as connecting at once,
// and the same session signs on again once the stop is over, on a new
// connection.
TEST_F(IcqSessionStop, GoingOnlineWhileTheStopReadsOnSignsOnOnceItIsOver) {
    std::uint64_t ready = 0;
    ASSERT_TRUE(SignOnOwingAnAnswer(ready).has_value());
    StartStream(ready);
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));

    const Clock::time_point tapped = Clock::now();
    session->SetStatus(Status(ImStatusOffline));
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    session->SetStatus(Status(ImStatusOnline));
    EXPECT_EQ(session->GetConnectionStage(), ImStageConnecting);
    EXPECT_FALSE(session->IsConnected());
    EXPECT_LE(Clock::now() - tapped, kStopOwingNothingWithin) << "the caller waited for the stop";
    ASSERT_TRUE(server->WaitForClosed(ready, kStopWithin)) << "the stop did not end";
    StopStream();
    ASSERT_TRUE(Online());
    EXPECT_TRUE(WaitUntil([&] {
        for (const peer::ConnectionInfo& info : server->Connections()) {
            if (info.role == peer::Server::Service && info.ready && !info.closed &&
                info.id != ready) {
                return true;
            }
        }
        return false;
    })) << "no new connection";
}

// Screens that take nothing, and texts the server wrote while the session
// held it back: the stop reads every one of them for the store at the end,
// in order, within its limit.
TEST_F(IcqSessionStop, AStopReadsOnEveryTextTheServerHadWritten) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();  // the demo's contacts write nothing of their own
    Start(std::move(scenario));
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    for (int i = 1; i <= kWrittenTexts; ++i) {
        ASSERT_TRUE(
            server->Push(ready, peer::Channel1Message("100001", Numbered(i, kWrittenTextBytes))));
    }
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));
    const std::size_t before = QueuedMessages();
    const auto took = StopWhile([] {});
    std::vector<std::u16string> texts;
    while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
        if (!message->fOffline && !message->fTyping &&
            message->m_delivery == ChatMessage::Delivery::None) {
            texts.push_back(message->text);
        }
    }
    std::cout << "stopped after " << took.count() << " ms with " << before << " of "
              << kWrittenTexts << " texts read before it, " << texts.size() << " after it\n";
    EXPECT_LT(took, kStopWithin);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kWrittenTexts));
    for (int i = 1; i <= kWrittenTexts; ++i) {
        const std::string wanted = Numbered(i, kWrittenTextBytes);
        ASSERT_EQ(texts[i - 1], std::u16string(wanted.begin(), wanted.end()));
    }
}

// Screens that take nothing and texts without end: the stop reads on to its
// own bound and ends there, or at its limit.
TEST_F(IcqSessionStop, AStopReadsNoFurtherThanItsOwnBound) {
    Start();
    const std::uint64_t ready = SignOnLooping();
    ASSERT_NE(ready, 0u);
    StartStreamOf(ready, peer::Channel1Message("100001", std::string(500, 'x')), true);
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));
    const auto took = StopWhile([] {});
    std::cout << "stopped after " << took.count() << " ms, " << m_pushed.load()
              << " texts streamed, " << Queued() / 1024 << " KiB left for the end\n";
    EXPECT_LT(took, kStopWithin);
    EXPECT_LE(Queued(), CImProtocol::kStopBacklogBytes + kOneMessage + 1000);
    EXPECT_FALSE(session->IsConnected());
}

// The user's message owed an answer, and typing notices streamed until the
// screens fell behind (they take nothing during a stop either): the
// acknowledgement that comes half a second into the stop, amid the stream,
// is read and settles the message. The notices take no room at the stop.
TEST_F(IcqSessionStop, AnAcknowledgementBehindAStreamOfTypingNoticesIsRead) {
    std::uint64_t ready = 0;
    const auto sent = SignOnOwingAnAnswer(ready);
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    TakeDeliveries();
    StartStream(ready);
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));
    // Cookie, channel and recipient, as the server acknowledges.
    const peer::Bytes acknowledged(sent->data.begin(), sent->data.begin() + 11 + sent->data[10]);
    const auto took = StopWhile([&] {
        std::this_thread::sleep_for(500ms);  // the answer is on its way as the stop begins
        ASSERT_TRUE(server->Push(ready, {0x0004, 0x000C, 0, sent->requestId, acknowledged}));
    });
    std::cout << "stopped after " << took.count() << " ms, " << m_pushed.load()
              << " notices streamed, " << Queued() / 1024 << " KiB left for the screens\n";
    EXPECT_LT(took, kStopWithin);
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);
    // A notice past the bound, and the one that tells the message delivered.
    EXPECT_LE(Queued(), CImProtocol::kScreensBacklogBytes + 2 * kOneMessage);
    EXPECT_EQ(TakeDeliveries(), (Deliveries{{1, ChatMessage::Delivery::Delivered}}));
}

// The user's message owed an answer, and the server wrote as many typing
// notices ahead of it as the stop keeps room for, most of them waiting in the
// sockets' buffers as the stop begins: at the stop a notice costs no more
// than its header, so the acknowledgement behind them is read within the
// stop's limit.
TEST_F(IcqSessionStop, AnAcknowledgementBehindTheStopsWorthOfTypingNoticesIsRead) {
    std::uint64_t ready = 0;
    const auto sent = SignOnOwingAnAnswer(ready);
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    TakeDeliveries();
    const peer::Bytes acknowledged(sent->data.begin(), sent->data.begin() + 11 + sent->data[10]);
    const peer::SnacOut notice = peer::TypingNotice("100001", 2);
    const peer::Bytes frame =
        peer::BuildFlap(2, 0, peer::EncodeSnac({notice.family, notice.subtype, 0, 0, notice.data}));
    peer::Bytes burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    const std::size_t bursts = CImProtocol::kStopBacklogBytes / burst.size();
    std::atomic<bool> answered{false};
    m_streaming = true;
    m_stream = std::thread([&, ready] {
        for (std::size_t i = 0; i < bursts && m_streaming; ++i) {
            if (!server->SendRaw(ready, burst)) {
                return;
            }
            m_pushed += kBurst;
        }
        answered = server->Push(ready, {0x0004, 0x000C, 0, sent->requestId, acknowledged});
    });
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }));
    const auto took = StopWhile([] {});
    StopStream();
    std::cout << "stopped after " << took.count() << " ms, " << m_pushed.load() << " of "
              << bursts * kBurst << " notices written ahead of the answer\n";
    EXPECT_LT(took, kStopWithin);
    EXPECT_TRUE(answered.load()) << "the stop ended before the server could write the answer";
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);
    EXPECT_EQ(TakeDeliveries(), (Deliveries{{1, ChatMessage::Delivery::Delivered}}));
}

// The user's message owed an answer; the server refuses it as the stop
// begins and then sends nothing more. The refusal settles the message, and
// the stop ends once the socket is quiet, not at its limit.
TEST_F(IcqSessionStop, ARefusalReadDuringTheStopEndsItsRead) {
    std::uint64_t ready = 0;
    const auto sent = SignOnOwingAnAnswer(ready);
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    TakeDeliveries();
    const auto took = StopWhile([&] {
        // Error 9: not one that a message kept for an offline contact gets.
        ASSERT_TRUE(server->Push(ready, {0x0004, 0x0001, 0, sent->requestId, {0x00, 0x09}}));
    });
    std::cout << "stopped after " << took.count() << " ms, the refusal read\n";
    EXPECT_LT(took, kStopOwingNothingWithin);
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);
    EXPECT_EQ(TakeDeliveries(), (Deliveries{{1, ChatMessage::Delivery::Refused}}));
}

}  // namespace
}  // namespace icqsessiontest
