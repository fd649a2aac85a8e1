/*
 * Checks how a session hands an answer back to whoever asked for it. A target is registered under
 * a sequence number, completing that number queues the answer with the waiter, and the target's
 * callback runs when the loop is drained. Withdrawing an object's targets stops answers that are
 * still pending as well as those already queued. The tests therefore look at the recorded answers
 * both before and after draining, because the order of these steps decides what arrives.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/CObjectWaiter.h"
#include "tests/imcore/FakeSession.h"
#include "tests/support/HeadlessLoop.h"

namespace {

// A screen that asked a session for something.
struct Screen : IObjectSignalHandler {
    std::vector<std::uintptr_t> answers;

    // Static because the target holds a plain function pointer; the object comes back as the first
    // argument. Answers given through CompleteAnswer arrive with source 0, and any other source
    // fails the test.
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter) {
        EXPECT_EQ(source, 0u);
        static_cast<Screen*>(object)->answers.push_back(parameter);
        return 0;
    }

    // The target holds a bare pointer to this screen, so the screen has to outlive the delivery or
    // be withdrawn first.
    AnswerTarget Target() {
        AnswerTarget target;
        target.object = this;
        target.callback = &Screen::OnAnswer;
        return target;
    }
};

// The sequence is the key by which a later completion finds this entry; RegisterAnswer takes over
// the entry itself.
std::unique_ptr<CImProtocol::CAwaitingAnswer> Pending(uint32_t sequence, AnswerTarget target) {
    auto entry = std::make_unique<CImProtocol::CAwaitingAnswer>();
    entry->sequence = sequence;
    entry->target = target;
    return entry;
}

class AnswerTest : public ::testing::Test {
protected:
    // The session must know the waiter before a test completes an answer, since the loop drains
    // that same waiter.
    void SetUp() override { session->InstallEvents(&waiter); }

    // Declared before the loop, which is built on it, and so destroyed after it.
    CObjectWaiter waiter;
    testsupport::HeadlessLoop loop{waiter};
    std::unique_ptr<FakeSession> session = std::make_unique<FakeSession>();
    Screen screen;
};

}  // namespace

// An object alone is not enough: registration is refused and leaves no entry behind, so completing
// the same number finds nothing.
TEST_F(AnswerTest, ATargetWithoutCallbackAwaitsNothing) {
    AnswerTarget none;
    none.object = &screen;
    EXPECT_FALSE(session->RegisterAnswer(Pending(1, none)));
    EXPECT_TRUE(session->pendingAnswers.empty());
    EXPECT_FALSE(session->CompleteAnswer(1, 5));
}

TEST_F(AnswerTest, AnAnswerReachesItsTargetOnceOnTheGuiThread) {
    ASSERT_TRUE(session->RegisterAnswer(Pending(10, screen.Target())));
    EXPECT_FALSE(session->CompleteAnswer(11, 1));  // not ours
    EXPECT_TRUE(session->CompleteAnswer(10, 42));
    EXPECT_TRUE(session->pendingAnswers.empty());
    EXPECT_TRUE(screen.answers.empty());  // not before the loop turns
    loop.Drain();
    EXPECT_EQ(screen.answers, (std::vector<std::uintptr_t>{42}));
    EXPECT_FALSE(session->CompleteAnswer(10, 43));  // answered already
    loop.Drain();
    EXPECT_EQ(screen.answers.size(), 1u);
}

TEST_F(AnswerTest, WithdrawnBeforeTheAnswerArrives) {
    Screen other;
    ASSERT_TRUE(session->RegisterAnswer(Pending(1, screen.Target())));
    ASSERT_TRUE(session->RegisterAnswer(Pending(2, other.Target())));
    // Withdrawal goes by object, not by number: entry 1 goes, while entry 2 of the other screen
    // can still be completed.
    session->WithdrawAnswers(&screen);
    EXPECT_FALSE(session->CompleteAnswer(1, 7));
    EXPECT_TRUE(session->CompleteAnswer(2, 8));
    loop.Drain();
    EXPECT_TRUE(screen.answers.empty());
    EXPECT_EQ(other.answers, (std::vector<std::uintptr_t>{8}));
}

TEST_F(AnswerTest, WithdrawnWhileTheAnswerIsQueuedItIsDiscardedNotDelivered) {
    // On the heap because the answer carries only its address as an integer. Since the screen
    // never receives it, the discard function has to free it.
    auto* results = new std::vector<ContactInfoRecord>(2);
    int discarded = 0;
    ASSERT_TRUE(session->RegisterAnswer(Pending(3, screen.Target())));
    ASSERT_TRUE(session->CompleteAnswer(
        3, reinterpret_cast<std::uintptr_t>(results), [&](std::uintptr_t parameter) {
            ++discarded;
            delete reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter);
        }));
    // The entry has already left the pending ones here, so the withdrawal has to reach the queued
    // answer. The discard count of 1 shows that the vector is freed exactly once.
    session->WithdrawAnswers(&screen);
    loop.Drain();
    EXPECT_TRUE(screen.answers.empty());
    EXPECT_EQ(discarded, 1);
}

TEST_F(AnswerTest, AnAnswerQueuedByASessionThatIsGoneStillArrives) {
    ASSERT_TRUE(session->RegisterAnswer(Pending(4, screen.Target())));
    ASSERT_TRUE(session->CompleteAnswer(4, 99));
    // The queued answer must not need the session any more: it is destroyed before the loop turns,
    // and 99 still arrives.
    session.reset();
    loop.Drain();
    EXPECT_EQ(screen.answers, (std::vector<std::uintptr_t>{99}));
}

// "No answer came" is told at once, and the entry stays for what the
// session learns later: the edit was done after all.
TEST_F(AnswerTest, AnAnswerKeptForASecondOneReachesItsTargetTwiceUntilWithdrawn) {
    // Screen accepts only source 0, so this handler records the source next to the parameter to
    // tell the two kinds of answer apart.
    struct Noting : IObjectSignalHandler {
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> got;
        static int On(IObjectSignalHandler* object, std::uintptr_t source,
                      std::uintptr_t parameter) {
            static_cast<Noting*>(object)->got.emplace_back(source, parameter);
            return 0;
        }
    } noting;
    AnswerTarget target;
    target.object = &noting;
    target.callback = &Noting::On;
    using Got = std::vector<std::pair<std::uintptr_t, std::uintptr_t>>;

    ASSERT_TRUE(session->RegisterAnswer(Pending(5, target)));
    EXPECT_FALSE(session->AnswerAndKeep(6, 0, kAnswerNoReply));
    EXPECT_TRUE(session->AnswerAndKeep(5, 0, kAnswerNoReply));
    loop.Drain();
    EXPECT_EQ(noting.got, (Got{{kAnswerNoReply, 0}}));
    EXPECT_TRUE(session->CompleteAnswer(5, kEditTaken));
    loop.Drain();
    EXPECT_EQ(noting.got, (Got{{kAnswerNoReply, 0}, {kAnswerReceived, kEditTaken}}));
    // CompleteAnswer removed the kept entry, so there is nothing left under 5 to answer.
    EXPECT_FALSE(session->AnswerAndKeep(5, 0, kAnswerNoReply));

    ASSERT_TRUE(session->RegisterAnswer(Pending(7, target)));
    EXPECT_TRUE(session->AnswerAndKeep(7, 0, kAnswerNoReply));
    // The no-reply answer for 7 is still queued here, as the loop has not turned since.
    // Withdrawing stops it and also drops the kept entry, so the count stays at the 2 answers from
    // number 5.
    session->WithdrawAnswers(&noting);
    EXPECT_FALSE(session->CompleteAnswer(7, kEditTaken));
    loop.Drain();
    EXPECT_EQ(noting.got.size(), 2u);
}
