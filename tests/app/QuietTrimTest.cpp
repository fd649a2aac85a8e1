// The trim after a burst of work: once the program has gone quiet, exactly
// once per burst, and no timer left behind for an idle program.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/CQuietTrim.h"
#include "foundation/CObjectWaiter.h"

namespace {

class QuietTrim : public ::testing::Test {
protected:
    // One 100 ms beat of the loop: the timers counted, their handlers run.
    void Tick(std::uint32_t count = 1) {
        for (std::uint32_t i = 0; i < count; ++i) {
            m_waiter.ProcessTimers();
            m_waiter.RunActions();
        }
    }

    CObjectWaiter m_waiter;
    int m_trims = 0;
    CQuietTrim m_trim{m_waiter, [this] { ++m_trims; }};
};

TEST_F(QuietTrim, TrimsOnceAfterAFullQuietPeriodAndLeavesNoTimer) {
    m_trim.NoteBurst();
    Tick(CQuietTrim::kQuietTicks - 1);
    EXPECT_EQ(m_trims, 0);
    Tick();
    EXPECT_EQ(m_trims, 1);
    EXPECT_FALSE(m_trim.IsPending());
    Tick(5 * CQuietTrim::kQuietTicks);
    EXPECT_EQ(m_trims, 1);
    EXPECT_EQ(m_waiter.QuietTicks(), CObjectWaiter().QuietTicks());
}

TEST_F(QuietTrim, WorkGoingOnPutsTheTrimOffUntilItStops) {
    m_trim.NoteBurst();
    for (int i = 0; i < 50; ++i) {
        Tick(3);
        m_trim.NoteBurst();
    }
    EXPECT_EQ(m_trims, 0);
    Tick(2 * CQuietTrim::kQuietTicks);
    EXPECT_EQ(m_trims, 1);
}

TEST_F(QuietTrim, ABurstAfterATrimBringsAnotherOne) {
    m_trim.NoteBurst();
    Tick(2 * CQuietTrim::kQuietTicks);
    ASSERT_EQ(m_trims, 1);
    m_trim.NoteBurst();
    EXPECT_TRUE(m_trim.IsPending());
    Tick(2 * CQuietTrim::kQuietTicks);
    EXPECT_EQ(m_trims, 2);
}

TEST_F(QuietTrim, TheTimersOfOtherPeriodsKeepTheirCountdowns) {
    class Counter : public IObjectSignalHandler {
    public:
        static int Count(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
            ++static_cast<Counter*>(object)->calls;
            return 0;
        }
        int calls = 0;
    };
    // Every period the window's own timers use, and the keys' repeat.
    std::vector<std::unique_ptr<Counter>> counters;
    for (std::uint32_t period : {1u, 5u, 10u, 100u}) {
        counters.push_back(std::make_unique<Counter>());
        m_waiter.AddTimer(period, counters.back().get(), &Counter::Count, period);
    }
    Tick(7);
    m_trim.NoteBurst();
    Tick(93);
    const int expected[] = {100, 20, 10, 1};
    for (size_t i = 0; i < counters.size(); ++i) {
        EXPECT_EQ(counters[i]->calls, expected[i]) << i;
    }
    EXPECT_EQ(m_trims, 1);
    for (auto& counter : counters) {
        m_waiter.UnsubscribeAll(counter.get());
    }
}

}  // namespace
