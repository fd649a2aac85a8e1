// Sending over the fake service server: sequence numbers, request ids, the
// pacing of the rate limiter (on a hand-moved clock), keep-alive and close.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

class EngineSend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Connect(engine)); }

    std::vector<peer::RecordedSnac> SnacsSent() {
        return service.Server().SnacsOn(service.ConnectionId());
    }

    // Declared before the engine, which keeps its address: members are built in this order and
    // destroyed in reverse, so the clock outlives its user.
    ManualClock clock;
    RecordingEngine engine{&clock};
    ServiceServer service;
};

TEST_F(EngineSend, SnacsCarryConsecutiveSequencesAndAutomaticRequestIds) {
    GovernAllSnacs(engine);
    ASSERT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::Ok);
    std::uint32_t id = 0;
    OscarBytes body(3, 0x5A);
    ASSERT_EQ(engine.SendSnac(0x0013, 0x0012, &id, &body), OscarResult::Ok);
    EXPECT_EQ(id, 2u);
    std::uint32_t explicitId = 0;
    ASSERT_EQ(engine.SendSnac(0x0001, 0x000E, &explicitId, nullptr, 0x7777), OscarResult::Ok);
    EXPECT_EQ(explicitId, 0x7777u);
    // Two automatic ids were spent, 1 and 2. The id given by the caller is used as it is and does
    // not move the counter.
    EXPECT_EQ(engine.nextRequestId, 3u);
    // The connection keeps the order of what is sent, so once the last SNAC is there the two
    // before it are as well.
    ASSERT_TRUE(service.Server().WaitForSnac(0x0001, 0x000E, 5s));
    auto snacs = SnacsSent();
    ASSERT_EQ(snacs.size(), 3u);
    // The cookie frame took 22118, the first sequence of a new engine.
    EXPECT_EQ(snacs[0].sequence, 22119);
    EXPECT_EQ(snacs[0].requestId, 1u);
    EXPECT_EQ(snacs[0].flags, 0);
    EXPECT_TRUE(snacs[0].data.empty());
    EXPECT_EQ(snacs[1].requestId, 2u);
    EXPECT_EQ(snacs[1].data, peer::Bytes(3, 0x5A));
    EXPECT_EQ(snacs[2].requestId, 0x7777u);
    EXPECT_TRUE(service.Server().Violations().empty());
}

TEST_F(EngineSend, SequenceWrapsFromTheLastValueToZero) {
    GovernAllSnacs(engine);
    // The counter has 16 bits, so the number after 65535 is 0. The keep-alive takes that 0, as it
    // draws from the same counter as the SNACs.
    engine.flapSequence = 65535;
    ASSERT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::Ok);
    ASSERT_EQ(engine.SendKeepAlive(), OscarResult::Ok);
    ASSERT_EQ(engine.SendSnac(0x0013, 0x0012), OscarResult::Ok);
    ASSERT_TRUE(service.Server().WaitForSnac(0x0013, 0x0012, 5s));
    auto frames = service.Server().FramesOn(service.ConnectionId());
    ASSERT_GE(frames.size(), 3u);
    std::vector<std::uint16_t> last;
    // Only the last three frames matter; the cookie frame of the connection came before them.
    for (std::size_t i = frames.size() - 3; i < frames.size(); ++i) {
        last.push_back(frames[i].sequence);
    }
    EXPECT_EQ(last, (std::vector<std::uint16_t>{65535, 0, 1}));
}

TEST_F(EngineSend, KeepAliveIsAnEmptyChannelFiveFrameOutsideThePacing) {
    GovernAllSnacs(engine);
    clock.waits.clear();
    std::uint16_t sequence = engine.flapSequence;
    ASSERT_EQ(engine.SendKeepAlive(), OscarResult::Ok);
    EXPECT_TRUE(clock.waits.empty());
    // Two frames, as the cookie frame is the first on this connection and the keep-alive the
    // second.
    ASSERT_TRUE(service.Server().WaitUntil(
        [&] { return service.Server().FramesOn(service.ConnectionId()).size() >= 2; }, 5s));
    auto frame = service.Server().FramesOn(service.ConnectionId()).back();
    EXPECT_EQ(frame.channel, 5);
    EXPECT_EQ(frame.sequence, sequence);
    EXPECT_TRUE(frame.data.empty());
}

TEST_F(EngineSend, UnclassifiedSnacsGoOutAHundredMillisecondsApart) {
    struct Case {
        std::uint32_t gap;
        std::vector<std::uint32_t> waits;
    };
    // The wait is what is missing to 100 ms: after 30 ms it is 70. From 100 on nothing is due, and
    // no wait is recorded, not even one of 0.
    const Case cases[] = {{0, {100}}, {30, {70}}, {99, {1}}, {100, {}}, {5000, {}}};
    for (const auto& c : cases) {
        // Set to the present, so that the gap is measured from here and not from the send of the
        // case before.
        engine.lastUnratedSendTick = clock.Now();
        clock.Advance(c.gap);
        clock.waits.clear();
        EXPECT_EQ(engine.PacingWaitNow(0x0001, 0x000E), c.waits.empty() ? 0u : c.waits[0]);
        ASSERT_EQ(engine.SendSnac(0x0001, 0x000E), OscarResult::Ok);
        EXPECT_EQ(clock.waits, c.waits) << "gap " << c.gap;
        EXPECT_EQ(engine.lastUnratedSendTick, clock.Now());
    }
}

TEST_F(EngineSend, ClassifiedSnacsWaitAtLeastTheShortestStep) {
    GovernAllSnacs(engine);
    clock.waits.clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::Ok);
    }
    // One wait for each send, the first included, even though the class is far from its limit.
    EXPECT_EQ(clock.waits, (std::vector<std::uint32_t>(3, kRatedMinimumWaitMs)));
    EXPECT_EQ(engine.rateClasses[1].lastSendTick, clock.Now());
}

struct PacingCase {
    std::uint32_t window, clear, max, current;
    std::uint32_t wait;
};

TEST_F(EngineSend, ClassNearItsLimitWaitsForTheMiddleLineButNeverLong) {
    // In the first case a send now would give 110 * 9 / 10 = 99, below 130, which is 30 percent of
    // the way from clear to maximum. The middle line is 150, and 99 + 510 / 10 reaches it. The
    // second case would need 3000 + 1250 * 80 = 103000 ms. In the last one the level would be
    // 5925, well above its line of 3550.
    const PacingCase cases[] = {
        // level 99 < 130: back to 150 takes 110 + 40 * 10 ms
        {10, 100, 200, 110, 510},
        // an hundred seconds by the rule: held to the pacing limit
        {80, 2500, 6000, 3000, kPacingWaitLimitMs},
        // no window: never divided by, and the shortest step
        {0, 100, 200, 5, kRatedMinimumWaitMs},
        // far above the middle line
        {80, 2500, 6000, 6000, kRatedMinimumWaitMs},
    };
    // A SNAC the server takes without data: one it drops the connection for
    // would have the later cases write to a closed connection.
    for (const auto& c : cases) {
        ICQRateClass rate;
        rate.classId = 9;
        rate.windowSize = c.window;
        rate.clearLevel = c.clear;
        rate.maxLevel = c.max;
        rate.currentLevel = c.current;
        // The last send counts as now, so no elapsed time adds to the level when the wait is
        // worked out.
        rate.lastSendTick = clock.Now();
        engine.rateClasses[9] = rate;
        // Ties the SNAC to class 9; the class is found through this table, not through the SNAC's
        // own fields.
        engine.rateClassBySnac[0x0013][0x0011] = 9;
        clock.waits.clear();
        // Asked beforehand, the wait is told and nothing is spent.
        EXPECT_EQ(engine.PacingWaitNow(0x0013, 0x0011), c.wait) << "current " << c.current;
        EXPECT_TRUE(clock.waits.empty());
        EXPECT_EQ(engine.rateClasses[9].lastSendTick, rate.lastSendTick);
        ASSERT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::Ok);
        EXPECT_EQ(clock.waits, (std::vector<std::uint32_t>{c.wait})) << "current " << c.current;
        const ICQRateClass& after = engine.rateClasses[9];
        EXPECT_EQ(after.lastSendTick, clock.Now());
        // The new level is reckoned at the tick after the wait, so the wait counts as elapsed
        // time: in the first case it comes to 99 + 51 = 150.
        EXPECT_EQ(after.currentLevel, rate.ComputeLevel(clock.Now()));
    }
}

TEST_F(EngineSend, StopDuringPacingSendsNothingAndSpendsNothing) {
    const bool rated[] = {false, true};
    for (bool withClass : rated) {
        if (withClass)
            GovernAllSnacs(engine);
        platform::SetEvent(service.StopEvent());
        std::uint16_t sequence = engine.flapSequence;
        std::uint32_t next = engine.nextRequestId;
        // Makes a full pacing wait due for the SNAC without a class; the stop is noticed during
        // that wait.
        engine.lastUnratedSendTick = clock.Now();
        EXPECT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::ConnectionFailed);
        EXPECT_EQ(engine.flapSequence, sequence);
        EXPECT_EQ(engine.nextRequestId, next);
        // Left set, the event would also stop the sends that follow.
        platform::ResetEvent(service.StopEvent());
    }
    GovernAllSnacs(engine);
    // A marker sent after the stopped ones: once the server has it, any earlier SNAC would have
    // arrived too, so finding none proves that none was sent.
    ASSERT_EQ(engine.SendSnac(0x0013, 0x0012), OscarResult::Ok);
    ASSERT_TRUE(service.Server().WaitForSnac(0x0013, 0x0012, 5s));
    EXPECT_TRUE(service.Server().SnacsOf(0x0013, 0x0011).empty());
}

TEST_F(EngineSend, SnacTooBigForAFrameIsNotSentButSpendsItsNumbers) {
    GovernAllSnacs(engine);
    // One byte more than fits beside the SNAC header in a frame; the buffer further down fills the
    // frame exactly.
    OscarBytes huge(kFlapMaxData - kSnacHeaderSize + 1, 0);
    std::uint16_t sequence = engine.flapSequence;
    EXPECT_EQ(engine.SendSnac(0x0004, 0x0006, nullptr, &huge), OscarResult::ConnectionFailed);
    // The numbers are taken before the size is refused, unlike at a stop during pacing, which
    // leaves both counters alone.
    EXPECT_EQ(engine.flapSequence, static_cast<std::uint16_t>(sequence + 1));
    EXPECT_EQ(engine.nextRequestId, 2u);
    OscarBytes fits(kFlapMaxData - kSnacHeaderSize, 0);
    EXPECT_EQ(engine.SendSnac(0x0004, 0x0006, nullptr, &fits), OscarResult::Ok);
    ASSERT_TRUE(service.Server().WaitForSnac(0x0004, 0x0006, 5s));
    EXPECT_EQ(service.Server().SnacsOf(0x0004, 0x0006)[0].data.size(), fits.size());
}

TEST_F(EngineSend, SsiEditBracketsAreFamilyNineteenSeventeenAndEighteen) {
    GovernAllSnacs(engine);
    EXPECT_EQ(engine.SendSSIEditStart(), 1);
    EXPECT_EQ(engine.SendSSIEditEnd(), 1);
    ASSERT_TRUE(service.Server().WaitForSnac(0x0013, 0x0012, 5s));
    auto snacs = SnacsSent();
    ASSERT_EQ(snacs.size(), 2u);
    EXPECT_EQ(snacs[0].subtype, 0x11);
    EXPECT_TRUE(snacs[0].data.empty());
    EXPECT_EQ(snacs[1].subtype, 0x12);
}

TEST_F(EngineSend, CloseSessionEndsTheConnectionAndKeepsTheRoster) {
    engine.roster.emplace_back();
    engine.roster.back().uin = "222222";
    engine.privacyMode = 3;
    engine.privacyItemId = 77;
    engine.snacQueue->Add(Pattern(3, 0x0B));
    // The icon engine belongs to this one, so closing the session must clear its active flag as
    // well.
    engine.iconService = std::make_unique<ICQIconsService>();
    engine.iconService->SetIconServiceActive(1);
    engine.CloseSession();
    EXPECT_TRUE(service.Server().WaitForClosed(service.ConnectionId(), 5s));
    EXPECT_EQ(service.Server().Connection(service.ConnectionId())->closeReason, "closed by client");
    EXPECT_EQ(engine.socket.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
    EXPECT_EQ(engine.privacyMode, 0);
    EXPECT_EQ(engine.privacyItemId, 0);
    EXPECT_EQ(engine.signOnTick, 0u);
    EXPECT_EQ(engine.iconService->active.load(), 0);
    // The roster outlives the connection, while the privacy settings and the queue are set back.
    ASSERT_EQ(engine.roster.size(), 1u);
    EXPECT_EQ(engine.SendSnac(0x0013, 0x0011), OscarResult::ConnectionFailed);
}

TEST_F(EngineSend, IconServiceAddressComesFromTheRedirect) {
    GovernAllSnacs(engine);
    ASSERT_EQ(engine.RequestIconServiceAddress(), 1);
    EXPECT_EQ(engine.iconServiceAddress,
              "127.0.0.1:" + std::to_string(service.Server().IconPort()));
    EXPECT_EQ(engine.iconServiceCookie.size(), 32u);
    auto request = service.Server().SnacsOf(0x0001, 0x0004);
    ASSERT_EQ(request.size(), 1u);
    // The request's data is one big-endian 16-bit number, 0x0010.
    EXPECT_EQ(request[0].data, (peer::Bytes{0x00, 0x10}));
}

TEST_F(EngineSend, IconServiceAddressFailsWhenTheWaitIsStopped) {
    GovernAllSnacs(engine);
    service.Server().UpdateScenario([](peer::Scenario& s) {
        s.replies.push_back({0x0001, 0x0004, {}, 0});  // never answered
    });
    // Stops only after the request has reached the server. Set earlier, the event would already
    // end the pacing wait, and the wait for the reply would not be tested.
    std::thread stopper([&] {
        service.Server().WaitForSnac(0x0001, 0x0004, 5s);
        platform::SetEvent(service.StopEvent());
    });
    EXPECT_EQ(engine.RequestIconServiceAddress(), 0);
    // Joined before the checks, as the thread uses the fixture's server and must not outlive this
    // test.
    stopper.join();
    EXPECT_TRUE(engine.iconServiceAddress.empty());
    EXPECT_TRUE(engine.iconServiceCookie.empty());
}

}  // namespace
