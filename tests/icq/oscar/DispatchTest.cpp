// The incoming dispatch: arrival order across sign-on, what is kept, what is
// dropped, and how the end of the connection is told.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/icq/oscar/MessagingTestSupport.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using namespace oscartest;

class Dispatch : public MessagingFixture {
protected:
    // The first result of the dispatch that is not "nothing complete yet".
    int Next(const SNACData* pattern = nullptr) {
        // TimedOut means that no whole SNAC has come in yet, so the dispatch is asked again after
        // 2 ms. After 5 seconds TimedOut itself is returned, which fails the caller's check
        // instead of hanging the test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int result = OscarResult::TimedOut;
        while (std::chrono::steady_clock::now() < deadline) {
            result = engine.OnSnacReceived(pattern);
            if (result != OscarResult::TimedOut) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return result;
    }
};

TEST_F(Dispatch, WhatArrivedDuringSignOnIsReportedFirstInArrivalOrder) {
    peer::Scenario s = peer::MakeScenario("empty");
    // Answers 0F/7E with 0F/7F. Since one connection keeps its order, waiting for that answer
    // makes the engine read the four SNACs pushed before it.
    s.replies.push_back({0x0F, 0x7E, {peer::SnacOut{0x0F, 0x7F, 0, std::nullopt, {}}}, 1});
    Start(std::move(s));
    engine.roster.push_back(Contact("200001"));
    engine.signedOn = 0;
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 2)));
    ASSERT_TRUE(Push(peer::Channel1Message("200001", "first", 0)));
    ASSERT_TRUE(Push({1, 0x13, 0, 0, {0, 0}}));
    ASSERT_TRUE(Push(peer::UserOnline("300003", 0x0001)));
    std::uint32_t id = 0;
    ASSERT_EQ(engine.SendSnac(0x0F, 0x7E, &id), OscarResult::Ok);
    SNACData step = Pattern(0x0F, 0x7F, id);
    ASSERT_EQ(engine.WaitSnac(&step, 5000), OscarResult::Ok);
    // The wait keeps what it did not ask for: typing, message, 1/13 and status.
    EXPECT_EQ(engine.snacQueue->GetCount(), 4u);
    EXPECT_TRUE(engine.log.empty());

    engine.signedOn = 1;
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 0)));
    // Five SNACs give four lines: the queued 1/13 has no handler and is dropped without one. The
    // queue goes first, so the newest typing notice is last.
    Pump(4);
    EXPECT_EQ(engine.log, (std::vector<std::string>{"typing 200001 2", "message 200001 first",
                                                    "status 300003 0 1 0", "typing 200001 0"}));
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
}

TEST_F(Dispatch, UnhandledSnacsAreKeptDuringSignOnAndDroppedAfter) {
    engine.signedOn = 0;
    ASSERT_TRUE(Push({1, 0x13, 0, 0, {0, 0}}));
    EXPECT_EQ(Next(), OscarResult::Ok);
    EXPECT_EQ(engine.snacQueue->GetCount(), 1u);
    engine.signedOn = 1;
    // Nothing new was pushed, so this call takes the kept SNAC from the queue and, now signed on,
    // drops it.
    EXPECT_EQ(Next(), OscarResult::Ok);
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);

    ASSERT_TRUE(Push({2, 1, 0, 0, {0, 4}}));  // an error of the location family
    ASSERT_TRUE(Push({1, 0x21, 0, 0, peer::OwnIconReport(1, peer::Bytes(16, 7))}));
    EXPECT_EQ(Next(), OscarResult::Ok);
    EXPECT_EQ(Next(), OscarResult::Ok);
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
    EXPECT_TRUE(engine.log.empty());
}

TEST_F(Dispatch, ASnacThatAWaitingStepWantsIsKeptForIt) {
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 2)));
    SNACData pattern = Pattern(4, 0x14);
    // With a matching pattern the typing notice goes to the queue unreported; the next call
    // without one takes it from there and reports it.
    EXPECT_EQ(Next(&pattern), OscarResult::Ok);
    EXPECT_TRUE(engine.log.empty());
    EXPECT_EQ(engine.snacQueue->GetCount(), 1u);
    EXPECT_EQ(Next(), OscarResult::Ok);
    EXPECT_EQ(engine.log, std::vector<std::string>{"typing 200001 2"});
}

TEST_F(Dispatch, ADiscardedSnacIsNotReported) {
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 2)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int result = OscarResult::TimedOut;
    while (result == OscarResult::TimedOut && std::chrono::steady_clock::now() < deadline) {
        result = engine.DiscardNextSnac();
    }
    EXPECT_EQ(result, OscarResult::Ok);
    // A second notice shows that the first was thrown away and is not just late.
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 0)));
    Pump(1);
    EXPECT_EQ(engine.log, std::vector<std::string>{"typing 200001 0"});
}

TEST_F(Dispatch, ARateChangeReplacesItsClass) {
    peer::Writer w;
    w.U16(2).U16(1).U32(0x50).U32(0x9C4).U32(0x7D0).U32(0x5DC).U32(0x320).U32(0xD69);
    w.U32(0x1770).U32(0).U8(0);
    // A class takes 2 + 8 * 4 + 1 = 35 bytes; this one has 34, one short.
    w.U16(9).Zeros(32);  // a second class, cut short: not read
    ASSERT_TRUE(Push({1, 0x0A, 0, 0, w.bytes()}));
    EXPECT_EQ(Next(), OscarResult::Ok);
    const ICQRateClass& rate = engine.rateClasses[1];
    EXPECT_EQ(rate.windowSize, 0x50u);
    EXPECT_EQ(rate.alertLevel, 0x7D0u);
    EXPECT_EQ(rate.maxLevel, 0x1770u);
    // Asks with count(), since indexing would create the class.
    EXPECT_EQ(engine.rateClasses.count(9), 0u);

    // One byte is too short even for the class count, so class 1 keeps its values. The typing
    // notice behind it shows when it has been read.
    ASSERT_TRUE(Push({1, 0x0A, 0, 0, {0}}));
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 1)));
    Pump(1);
    EXPECT_EQ(engine.rateClasses[1].windowSize, 0x50u);
}

TEST_F(Dispatch, ListNoticesChangeTheRosterAndAreReported) {
    ASSERT_TRUE(Push({0x13, 8, 0, 0, peer::ListItemBytes({"300003", 1, 9, 0, {}})}));
    ASSERT_TRUE(Push({0x13, 0x0A, 0, 0, peer::ListItemBytes({"300003", 1, 9, 0, {}})}));
    ASSERT_TRUE(Push({0x13, 9, 0, 0, {0, 9}}));  // cut short: not reported
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 1)));
    // Four SNACs give three lines, as the cut one leaves none. Subtype 8 adds the item and 0x0A
    // removes the same one, so the roster ends empty.
    Pump(3);
    EXPECT_EQ(engine.log, (std::vector<std::string>{"list", "list", "typing 200001 1"}));
    EXPECT_TRUE(engine.roster.empty());
}

TEST_F(Dispatch, AnnouncedIconsReachTheRosterAndTheOwnIconReportIsKept) {
    engine.roster.push_back(Contact("200001"));
    peer::Bytes hash(16, 0x7A);
    OscarBytes expected(hash.data(), hash.data() + hash.size());
    ASSERT_TRUE(Push(peer::UserOnline("200001", 0x0001, hash)));
    Pump(1);
    ASSERT_EQ(engine.roster[0].icons.size(), 1u);
    EXPECT_EQ(engine.roster[0].icons[0].hash, expected);
    EXPECT_EQ(engine.roster[0].icons[0].wanted, 1);

    ASSERT_TRUE(Push({1, 0x21, 0, std::nullopt, peer::OwnIconReport(0x01, hash)}));
    ASSERT_TRUE(Push(peer::TypingNotice("200001", 2)));  // marks when the report was read
    // Clears the line of the online notice, so that Pump(1) waits for the typing notice. The icon
    // report itself leaves no line.
    engine.log.clear();
    Pump(1);
    ASSERT_EQ(engine.ownIcons.size(), 1u);
    EXPECT_EQ(engine.ownIcons[0].hash, expected);
}

TEST_F(Dispatch, TheEndOfTheConnectionEndsTheLoop) {
    ASSERT_TRUE(service->Server().SignOff(service->ConnectionId(), 1, "elsewhere"));
    EXPECT_EQ(Next(), OscarResult::SignedOff);
    ASSERT_EQ(engine.signOffs.size(), 1u);
    EXPECT_EQ(engine.signOffs[0].second, "elsewhere");

    ASSERT_TRUE(service->Connect(engine));
    // The connection id is asked for again, since Connect has made a new connection. A drop
    // without a sign-off gives Refused, not SignedOff.
    ASSERT_TRUE(service->Server().Drop(service->ConnectionId()));
    EXPECT_EQ(Next(), OscarResult::Refused);
}

}  // namespace
