// The reply wait over the fake service server: matching by id or kind, the
// queue of what arrives meanwhile, the extra block, alternatives, time-outs,
// sign-off, stop, a dropped connection and a flood of unclaimed SNACs.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

peer::SnacOut Out(std::uint16_t family, std::uint16_t subtype, peer::Bytes data = {},
                  std::optional<std::uint32_t> id = std::nullopt, std::uint16_t flags = 0) {
    return {family, subtype, flags, id, std::move(data)};
}

// Whether bytes have arrived unread on the engine's socket, within 10 s.
bool WaitUntilReadable(ICQLib& engine, std::size_t bytes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<char> peek(bytes);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t got =
            ::recv(engine.socket.GetSocket(), peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
        if (got >= 0 && static_cast<std::size_t>(got) >= bytes) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class EngineWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Connect(engine));
        GovernAllSnacs(engine);
    }

    // (0x13,5) answered by the server with these SNACs; returns the id sent.
    std::uint32_t AskAnswered(std::vector<peer::SnacOut> answers) {
        service.Server().UpdateScenario([&](peer::Scenario& s) {
            s.replies.push_back({0x0013, 0x0005, answers, 1});
        });
        std::uint32_t id = 0;
        EXPECT_EQ(engine.SendSnac(0x0013, 0x0005, &id), OscarResult::Ok);
        return id;
    }

    // Runs duringIdle once, at the next turn of a wait.
    class NestingEngine : public RecordingEngine {
    public:
        void OnIdle() override {
            RecordingEngine::OnIdle();
            if (auto once = std::move(duringIdle)) {
                duringIdle = nullptr;
                once();
            }
        }
        std::function<void()> duringIdle;
    };

    NestingEngine engine;
    ServiceServer service;
};

TEST_F(EngineWait, ReplyByRequestIdIsDeliveredAndOthersAreQueuedOnce) {
    // The reply to another request of the same kind waits in the queue too.
    std::uint32_t other = engine.nextRequestId + 100;
    std::uint32_t id = AskAnswered({Out(0x0003, 0x000B, {1, 2}, 0), Out(0x0013, 0x000E, {9}, other),
                                    Out(0x0013, 0x000E, {7})});
    SNACData reply = Pattern(0x0013, 0x000E, id);
    ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
    EXPECT_EQ(reply.requestId, id);
    EXPECT_EQ(reply.data, OscarBytes(1, 7));
    ASSERT_EQ(engine.snacQueue->GetCount(), 2u);
    SNACData presence = Pattern(0x0003, 0x000B);
    ASSERT_EQ(engine.snacQueue->TakeMatching(presence), 1);
    EXPECT_EQ(presence.data.size(), 2u);
    EXPECT_GE(engine.idleCalls, 1);
}

TEST_F(EngineWait, ReplyWithRequestIdZeroAnswersTheOneWaitForItsKind) {
    struct Case {
        const char* what;
        std::vector<peer::SnacOut> answers;
        std::uint16_t subtype;   // the wait's; 0 for any
        std::uint8_t delivered;  // the one data byte of the reply taken
        std::size_t queued;
    };
    const Case cases[] = {
        {"of the awaited kind", {Out(0x0013, 0x000E, {1}, 0)}, 0x000E, 1, 0},
        {"of the awaited family, any subtype awaited", {Out(0x0013, 0x000F, {2}, 0)}, 0, 2, 0},
        {"another subtype waits in the queue",
         {Out(0x0013, 0x0006, {3}, 0), Out(0x0013, 0x000E, {4})},
         0x000E,
         4,
         1},
        {"another family waits in the queue",
         {Out(0x0015, 0x000E, {5}, 0), Out(0x0013, 0x000E, {6}, 0)},
         0x000E,
         6,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.snacQueue->Clear();
        std::uint32_t id = AskAnswered(c.answers);
        SNACData reply = Pattern(0x0013, c.subtype, id);
        ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
        EXPECT_EQ(reply.data, OscarBytes(1, c.delivered));
        // Only the reply that named its request carries the request's id.
        EXPECT_EQ(reply.requestId, c.delivered == 4 ? id : 0u);
        EXPECT_EQ(engine.snacQueue->GetCount(), c.queued);
    }
    // One that arrived before its wait answers it from the queue.
    std::uint32_t id = AskAnswered({Out(0x0013, 0x000E, {8}, 0)});
    SNACData first = Pattern(0x0003, 0x000B, 0);
    AskAnswered({Out(0x0003, 0x000B, {}, 0)});
    ASSERT_EQ(engine.WaitSnac(&first, 5000), OscarResult::Ok);
    SNACData reply = Pattern(0x0013, 0x000E, id);
    ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
    EXPECT_EQ(reply.data, OscarBytes(1, 8));
}

TEST_F(EngineWait, ReplyWithRequestIdZeroIsNotGuessedBetweenTwoRequests) {
    // One wait for either of two requests of one kind.
    std::uint32_t first = AskAnswered({Out(0x0015, 0x0003, {1}, 0)});
    ZENTO_CVector<SNACData> either;
    either.push_back(Pattern(0x0015, 0x0003, first));
    either.push_back(Pattern(0x0015, 0x0003, first + 50));
    std::uint32_t index = 9;
    EXPECT_EQ(engine.WaitSnac(nullptr, 500, &either, &index), OscarResult::TimedOut);
    EXPECT_EQ(index, 9u);
    EXPECT_EQ(engine.snacQueue->GetCount(), 1u);
    // A wait under way for another request of the kind: the inner wait, made
    // while the outer one turns, takes neither.
    engine.snacQueue->Clear();
    std::uint32_t outer = AskAnswered({});
    int innerResult = 0;
    engine.duringIdle = [&] {
        std::uint32_t inner = AskAnswered({Out(0x0015, 0x0003, {2}, 0)});
        SNACData innerReply = Pattern(0x0015, 0x0003, inner);
        innerResult = engine.WaitSnac(&innerReply, 500);
    };
    SNACData outerReply = Pattern(0x0015, 0x0003, outer);
    EXPECT_EQ(engine.WaitSnac(&outerReply, 1000), OscarResult::TimedOut);
    EXPECT_EQ(innerResult, OscarResult::TimedOut);
    // Once the inner request is given up, the reply is no longer in doubt.
    ASSERT_EQ(engine.WaitSnac(&outerReply, 1000), OscarResult::Ok);
    EXPECT_EQ(outerReply.data, OscarBytes(1, 2));
}

TEST_F(EngineWait, QueuedSnacAnswersALaterWaitWithoutTheSocket) {
    std::uint32_t id = AskAnswered({Out(0x0003, 0x000B, {5}, 0), Out(0x0013, 0x000E)});
    SNACData reply = Pattern(0x0013, 0x000E, id);
    ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
    int idle = engine.idleCalls;
    // Even with the stop set, what is queued already is delivered.
    platform::SetEvent(service.StopEvent());
    SNACData presence = Pattern(0x0003, 0);
    EXPECT_EQ(engine.WaitSnac(&presence, 5000), OscarResult::Ok);
    EXPECT_EQ(presence.subtype, 0x0B);
    EXPECT_EQ(engine.idleCalls, idle + 1);
}

// A wait entered at its deadline, its limit 0, still reads what has
// arrived: the reply behind another SNAC is on the socket already.
TEST_F(EngineWait, AWaitWithNoTimeLeftReadsWhatHasArrived) {
    const std::uint32_t id = AskAnswered({Out(0x0003, 0x000B, {5}, 0), Out(0x0013, 0x000E, {7})});
    // Both frames: 6 + 10 + 1 bytes each.
    constexpr std::size_t kArrived = 2 * 17;
    ASSERT_TRUE(WaitUntilReadable(engine, kArrived));
    SNACData reply = Pattern(0x0013, 0x000E, id);
    ASSERT_EQ(engine.WaitSnac(&reply, 0), OscarResult::Ok);
    EXPECT_EQ(reply.data, OscarBytes(1, 7));
    EXPECT_EQ(engine.snacQueue->GetCount(), 1u);
    // Nothing more has come: the next one decides at once.
    SNACData none = Pattern(0x0013, 0x000E, id);
    EXPECT_EQ(engine.WaitSnac(&none, 0), OscarResult::TimedOut);
}

TEST_F(EngineWait, ExtraBlockOfFlaggedSnacsIsRemoved) {
    struct Case {
        std::uint16_t flags;
        peer::Bytes data;
        peer::Bytes delivered;
    };
    const Case cases[] = {
        {0x8000, {0, 6, 1, 2, 3, 4, 5, 6, 0xAA, 0xBB}, {0xAA, 0xBB}},
        {0x8001, {0, 0, 0xAA}, {0xAA}},
        {0x8000, {0, 9, 1, 2}, {0, 9, 1, 2}},  // a block longer than the data stays
        {0x8000, {0}, {0}},
        {0x0001, {0, 2, 1, 2, 0xAA}, {0, 2, 1, 2, 0xAA}},
    };
    for (const auto& c : cases) {
        std::uint32_t id = AskAnswered({Out(0x0013, 0x000E, c.data, std::nullopt, c.flags)});
        SNACData reply = Pattern(0x0013, 0x000E, id);
        ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
        EXPECT_EQ(reply.flags, c.flags);
        EXPECT_EQ(reply.data,
                  OscarBytes(c.delivered.data(), c.delivered.data() + c.delivered.size()));
    }
}

TEST_F(EngineWait, FirstMatchingAlternativeGivesItsPosition) {
    ZENTO_CVector<SNACData> alternatives;
    alternatives.push_back(Pattern(0x0001, 0x0012));
    alternatives.push_back(Pattern(0x0001, 0x000D));
    AskAnswered({Out(0x0004, 0x0007, {}, 0), Out(0x0001, 0x000D, {3})});
    std::uint32_t index = 9;
    ASSERT_EQ(engine.WaitSnac(nullptr, 5000, &alternatives, &index), OscarResult::Ok);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(alternatives[1].data, OscarBytes(1, 3));
    EXPECT_EQ(engine.snacQueue->GetCount(), 1u);
    // From the queue too: the first alternative in order wins.
    alternatives[0] = Pattern(0x0004, 0);
    ASSERT_EQ(engine.WaitSnac(nullptr, 5000, &alternatives, &index), OscarResult::Ok);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(alternatives[0].subtype, 0x07);
}

TEST_F(EngineWait, WaitsEndWithTheirOwnResultAndNothingFilledIn) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        int result;
    };
    const Case cases[] = {
        {"nothing comes", [] {}, OscarResult::TimedOut},
        {"server signs off",
         [&] { service.Server().SignOff(service.ConnectionId(), 1, "another client"); },
         OscarResult::SignedOff},
        {"server drops", [&] { service.Server().Drop(service.ConnectionId()); },
         OscarResult::ConnectionFailed},
        {"owner stops", [&] { platform::SetEvent(service.StopEvent()); }, OscarResult::Stopped},
        {"frame start byte wrong",
         [&] {
             service.Server().SendRaw(service.ConnectionId(), {0x2B, 2, 0, 1, 0, 0});
         },
         OscarResult::ConnectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetEvent(service.StopEvent());
        ASSERT_TRUE(service.Connect(engine));
        std::uint32_t id = AskAnswered({});
        std::thread other([&] {
            service.Server().WaitForSnac(0x0013, 0x0005, 5s);
            c.meanwhile();
        });
        SNACData reply = Pattern(0x0013, 0x000E, id);
        std::uint32_t timeout = c.result == OscarResult::TimedOut ? 300 : 10000;
        EXPECT_EQ(engine.WaitSnac(&reply, timeout), c.result);
        other.join();
        EXPECT_EQ(reply.family, 0x0013);
        EXPECT_EQ(reply.subtype, 0x000E);
        EXPECT_EQ(reply.requestId, id);
        EXPECT_TRUE(reply.data.empty());
        service.Server().ClearRecords();
    }
    ASSERT_EQ(engine.signOffs.size(), 1u);
    EXPECT_EQ(engine.signOffs[0].first, 1);
    EXPECT_EQ(engine.signOffs[0].second, "another client");
}

TEST_F(EngineWait, StopSetBeforeTheWaitReturnsStoppedAtOnce) {
    platform::SetEvent(service.StopEvent());
    SNACData reply = Pattern(0x0001, 0x000F);
    EXPECT_EQ(engine.WaitSnac(&reply, 20000), OscarResult::Stopped);
    EXPECT_TRUE(reply.data.empty());
}

TEST_F(EngineWait, FloodOfUnclaimedSnacsDropsTheConnection) {
    // Nearly full already, as after a very large sign-on burst.
    for (std::size_t i = 0; i + 1 < SnacQueue::kMaxSnacs; ++i) {
        engine.snacQueue->Add(Pattern(0x0003, 0x000B));
    }
    AskAnswered({Out(0x0003, 0x000B, {}, 0), Out(0x0003, 0x000B, {}, 0), Out(0x0013, 0x000E)});
    SNACData reply = Pattern(0x0013, 0x000E);
    EXPECT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::QueueFull);
    EXPECT_TRUE(reply.data.empty());
    EXPECT_EQ(engine.socket.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_TRUE(service.Server().WaitForClosed(service.ConnectionId(), 5s));
}

TEST_F(EngineWait, FramesOnOtherChannelsAndShortSnacsAreSkipped) {
    service.Server().SendFrame(service.ConnectionId(), 5, {});
    service.Server().SendFrame(service.ConnectionId(), 2, {0, 1, 0});
    std::uint32_t id = 0;
    ASSERT_EQ(engine.SendSnac(0x0001, 0x000E, &id), OscarResult::Ok);
    SNACData reply = Pattern(0x0001, 0x000F, id);
    ASSERT_EQ(engine.WaitSnac(&reply, 5000), OscarResult::Ok);
    EXPECT_FALSE(reply.data.empty());
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
}

}  // namespace
