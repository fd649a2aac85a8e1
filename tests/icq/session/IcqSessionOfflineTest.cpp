// The messages the server kept while the account was off line: the session
// hands them to the screens as one batch, each with the send date its record
// carries, and has the server delete them only once the screens say they are
// stored, on the connection that fetched them; the screens may let go of
// what knows the batch again only while that connection stands, and a stop
// writes a deletion they asked for that had not gone yet.
#include <atomic>
#include <thread>
#include <memory>
#include <vector>

#include "imcore/ChatMessage.h"
#include "platform/Time.h"
#include "tests/icq/session/IcqSessionFixture.h"

namespace {

using namespace icqsessiontest;

std::uint64_t Utc(peer::SendDate date) {
    platform::SYSTEMTIME t{date.year, date.month, 0, date.day, date.hour, date.minute, 0, 0};
    platform::FILETIME ft{};
    EXPECT_TRUE(platform::SystemTimeToFileTime(&t, &ft));
    return platform::FileTimeToUInt64(ft);
}

class IcqOffline : public IcqSession {
protected:
    std::vector<std::unique_ptr<ChatMessage>> TakeQueued() {
        std::vector<std::unique_ptr<ChatMessage>> taken;
        while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
            taken.push_back(std::move(message));
        }
        return taken;
    }
    // Signed on, and the fetch done (a command's turn comes after it).
    void SignOnFetched() {
        ASSERT_NE(SignOnReady(), 0u);
        ASSERT_TRUE(RunNothing());
    }
    // The mark of the batch queued for the screens; 0 when none is.
    std::uint64_t QueuedBatch() {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        for (const auto& message : session->messageQueue) {
            if (message->m_release != 0) {
                return message->m_release;
            }
        }
        return 0;
    }
    static peer::Scenario TwoStored() {
        peer::Scenario scenario = peer::MakeScenario("demo");
        scenario.afterReady.clear();
        scenario.offlineMessages = {{"100001", "первое", 1, 0, {2026, 5, 1, 10, 15}},
                                    {"100001", "второе", 1, 0, {2026, 5, 1, 10, 16}}};
        return scenario;
    }
};

TEST_F(IcqOffline, TheBatchGoesWholeAndIsDeletedOnlyOnceStoredByTheConnectionThatFetchedIt) {
    const peer::SendDate quarterPast{2026, 5, 1, 10, 15};
    const peer::SendDate sixteenPast{2026, 5, 1, 10, 16};
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    scenario.offlineMessages = {
        {"100001", "?", 1, 0, quarterPast},
        {"100001", "?", 1, 0, quarterPast},  // the same text again that minute: a second one
        {"100002", "undated", 1, 0, {2026, 0, 0, 0, 0}},
        {"100001", "?", 1, 0, sixteenPast},
    };
    Start(std::move(scenario));
    SignOnFetched();
    std::vector<std::unique_ptr<ChatMessage>> batch = TakeQueued();
    ASSERT_EQ(batch.size(), 4u);
    const std::uint64_t sent[] = {Utc(quarterPast), Utc(quarterPast), 0, Utc(sixteenPast)};
    const std::uint32_t ordinals[] = {1, 2, 0, 1};
    for (std::size_t i = 0; i < batch.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(batch[i]->fOffline);
        EXPECT_NE(batch[i]->peer, nullptr);
        EXPECT_EQ(batch[i]->m_keyOrdinal, ordinals[i]);
        EXPECT_EQ(batch[i]->m_batchGoesOn, i + 1 < batch.size());
        EXPECT_EQ(batch[i]->m_release != 0, i + 1 == batch.size());
        if (sent[i] != 0) {
            EXPECT_EQ(batch[i]->time, sent[i]);
        }
    }
    // Without a date: the moment it came, never nought.
    EXPECT_NE(batch[2]->time, 0u);
    EXPECT_EQ(batch[2]->text, u"undated");
    // Nothing deleted while the screens have not said so.
    ASSERT_TRUE(RunNothing());
    EXPECT_EQ(OfflineDeletions(), 0u);

    // The connection ends first: the next one fetches the same batch again,
    // and the word on the first batch deletes nothing.
    const std::uint64_t firstBatch = batch.back()->m_release;
    session->Disconnect();
    SignOnFetched();
    std::vector<std::unique_ptr<ChatMessage>> again = TakeQueued();
    ASSERT_EQ(again.size(), 4u);
    const std::uint64_t secondBatch = again.back()->m_release;
    EXPECT_NE(secondBatch, firstBatch);
    session->MessagesStored({firstBatch});
    ASSERT_TRUE(RunNothing());
    EXPECT_EQ(OfflineDeletions(), 0u);
    session->MessagesStored({secondBatch});
    ASSERT_TRUE(WaitUntil([&] { return OfflineDeletions() == 1; }));

    // Gone from the server: the next sign-on finds nothing to keep, and the
    // empty fetch's deletion goes at once, as it always did (the server
    // counts it on its own thread).
    session->Disconnect();
    SignOnFetched();
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_TRUE(WaitUntil([&] { return OfflineDeletions() == 2; }));
}

// What the screens ask before they let go of the batch's keys: only the
// batch of the connection that stands, never once its link is lost or a
// stop is asked for, nor an earlier connection's.
TEST_F(IcqOffline, OnlyTheStandingConnectionsBatchMayBeReleased) {
    Start(TwoStored());
    SignOnFetched();
    const std::uint64_t first = QueuedBatch();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(session->CanRelease({first}));
    EXPECT_FALSE(session->CanRelease({first + 1}));

    // The link goes: the deletion never could.
    const auto connections = server->Connections();
    ASSERT_FALSE(connections.empty());
    ASSERT_TRUE(server->Drop(connections.back().id));
    ASSERT_TRUE(WaitUntil([&] { return !session->IsConnected(); }));
    EXPECT_FALSE(session->CanRelease({first}));

    // The next connection fetches the batch again, as a batch of its own.
    ASSERT_TRUE(ThreadEnded());
    while (session->PopIncomingMessage() != nullptr) {
    }
    SignOnFetched();
    const std::uint64_t second = QueuedBatch();
    ASSERT_NE(second, 0u);
    EXPECT_FALSE(session->CanRelease({first}));
    EXPECT_TRUE(session->CanRelease({second}));

    // A stop asked for: nothing more may go, before the thread has ended too.
    session->RequestStop();
    EXPECT_FALSE(session->CanRelease({second}));
    session->WaitUntilStopped();
    EXPECT_FALSE(session->CanRelease({second}));
    EXPECT_EQ(OfflineDeletions(), 0u);
}

// The screens stored the batch and let go of its keys; the stop comes while
// the deletion waits for its pace. The stop writes it before it closes, or
// the server would hand the batch over again with nothing to know it by.
TEST_F(IcqOffline, AStopWritesTheDeletionTheScreensAskedFor) {
    Start(TwoStored());
    SignOnFetched();
    ASSERT_NE(QueuedBatch(), 0u);
    std::atomic<bool> armed{true};
    std::atomic<bool> pausing{false};
    std::atomic<bool> stopAsked{false};
    // The next pacing wait, the deletion's, lasts until the stop is asked for.
    clock.beforeWait = [&] {
        if (!armed.exchange(false)) {
            return;
        }
        pausing = true;
        WaitUntil([&] { return stopAsked.load(); });
    };
    ASSERT_TRUE(StoreOfflineBatch());
    ASSERT_TRUE(WaitUntil([&] { return pausing.load(); }));
    session->RequestStop();
    stopAsked = true;
    session->WaitUntilStopped();
    clock.beforeWait = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return OfflineDeletions() == 1; }))
        << "the stop closed with the deletion unsent";
}

// The screens let go of the batch's keys on the store's word, a step after
// they asked whether they may: a stop asked for in between ("Отключен"
// while the keys' step is written) waits for that word and writes the
// deletion, or the server hands the batch over again with nothing to know
// it by.
TEST_F(IcqOffline, AStopAskedWhileTheKeysGoWaitsForTheWordAndWritesTheDeletion) {
    Start(TwoStored());
    SignOnFetched();
    const std::uint64_t batch = QueuedBatch();
    ASSERT_NE(batch, 0u);
    ASSERT_TRUE(session->CanRelease({batch}));
    session->RequestStop();
    std::thread word([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->MessagesStored({batch});
    });
    session->WaitUntilStopped();
    word.join();
    EXPECT_TRUE(WaitUntil([&] { return OfflineDeletions() == 1; }))
        << "the stop closed before the screens' word";
}

}  // namespace
