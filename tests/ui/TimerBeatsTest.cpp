// The window timer that sleeps through the beats on which no waiter timer is
// due, against a plain beat every 100 ms, on a clock the test moves.
#include "ui/CTimerBeats.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kBeatMs = 100;

// A timer handler that writes down its name and the beat it ran on.
struct Timer : IObjectSignalHandler {
    explicit Timer(char name) : name(name) {}
    static int Handle(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t log) {
        auto* self = static_cast<Timer*>(object);
        auto* calls = reinterpret_cast<std::vector<std::pair<char, std::uint32_t>>*>(log);
        calls->emplace_back(self->name, self->beat);
        return 0;
    }
    char name;
    std::uint32_t beat = 0;
};

using Calls = std::vector<std::pair<char, std::uint32_t>>;

// One side of the comparison: a waiter, its timers and what they were called
// on.
struct Side {
    Side() {
        for (char name = 'a'; name <= 'e'; ++name) {
            timers.push_back(std::make_unique<Timer>(name));
        }
    }
    void Run(std::uint32_t beat) {
        for (const auto& timer : timers) {
            timer->beat = beat;
        }
        waiter.RunActions();
    }
    void Change(int op, std::size_t which, std::uint32_t period) {
        Timer* timer = timers[which].get();
        const auto log = reinterpret_cast<std::uintptr_t>(&calls);
        if (op == 0) {
            waiter.AddTimer(period, timer, &Timer::Handle, log);
        } else if (op == 1) {
            waiter.RemoveTimer(timer, period);
        } else {
            waiter.UnsubscribeAll(timer);
        }
    }
    ~Side() {
        for (const auto& timer : timers) {
            waiter.UnsubscribeAll(timer.get());
        }
    }
    CObjectWaiter waiter;
    std::vector<std::unique_ptr<Timer>> timers;
    Calls calls;
};

// Random changes of the timers at random moments between beats: the
// sleeping timer calls every handler on the same beat as the plain one,
// and wakes on fewer beats.
TEST(TimerBeats, HandlersRunOnTheBeatsOfAPlainHundredMillisecondTimer) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 49u}) {
        std::mt19937 random(seed);
        auto pick = [&random](std::uint32_t n) {
            return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
        };
        const std::uint32_t periods[] = {1, 2, 5, 10, 100};
        Side plain;
        Side sleeping;
        CTimerBeats beats(sleeping.waiter, kBeatMs);
        const std::uint32_t start = 0xFFFF0000u;  // the tick count wraps on the way
        beats.Start(start);
        std::uint32_t now = start;
        std::uint32_t plainBeats = 0;
        std::uint32_t wakes = 0;
        std::uint32_t nextChange = start + 1 + pick(3000);
        while (plainBeats < 5000) {
            const std::uint32_t due = beats.NextBeatAt();
            ASSERT_GE(due - now - 1, 0u);
            // Changes fall between beats: on a beat itself the loop takes
            // the timer first.
            const bool change = nextChange - now < due - now && (nextChange - start) % kBeatMs != 0;
            now = change ? nextChange : due;
            for (; (start + (plainBeats + 1) * kBeatMs) - start <= now - start; ++plainBeats) {
                plain.waiter.ProcessTimers();
                plain.Run(plainBeats + 1);
            }
            const std::size_t before = sleeping.calls.size();
            beats.CatchUp(now);
            sleeping.Run(plainBeats);
            ASSERT_EQ(sleeping.calls.size(), before) << "a handler ran on a beat slept through";
            if (!change) {
                ++wakes;
                beats.Beat(now);
                sleeping.Run(plainBeats);
                ASSERT_EQ(sleeping.calls, plain.calls) << "seed " << seed << " beat " << plainBeats;
                continue;
            }
            const int op = static_cast<int>(pick(4));
            const std::size_t which = pick(plain.timers.size());
            const std::uint32_t period = periods[pick(std::size(periods))];
            plain.Change(op, which, period);
            sleeping.Change(op, which, period);
            nextChange = now + 1 + pick(pick(3) == 0 ? 20000 : 700);
        }
        EXPECT_EQ(sleeping.calls, plain.calls) << "seed " << seed;
        EXPECT_LT(wakes, plainBeats) << "seed " << seed;
    }
}

TEST(TimerBeats, TheTimerWakesOnlyOnBeatsWithAHandlerDueAndEveryBeatForAnAnimation) {
    CObjectWaiter waiter;
    Calls calls;
    const auto log = reinterpret_cast<std::uintptr_t>(&calls);
    Timer commit('c'), pass('p'), slide('s');
    waiter.AddTimer(10, &commit, &Timer::Handle, log);
    waiter.AddTimer(100, &pass, &Timer::Handle, log);
    CTimerBeats beats(waiter, kBeatMs);
    beats.Start(5000);
    std::uint32_t now = 5000;
    for (int wake = 1; wake <= 10; ++wake) {
        const std::uint32_t due = beats.NextBeatAt();
        EXPECT_EQ(due - now, 1000u) << "wake " << wake;
        now = due + 3;  // a little late, as a timer is
        beats.Beat(now);
        waiter.RunActions();
    }
    EXPECT_EQ(calls.size(), 11u);  // ten commits and one pass
    EXPECT_EQ(calls[10].first, 'p');

    // Half-way to the next commit a slide starts: the beat comes back to
    // 100 ms, and the commit still runs on its tenth tick.
    EXPECT_EQ(beats.NextBeatAt() - now, 1000u);  // as the loop goes to sleep
    now += 450;
    beats.CatchUp(now);
    waiter.AddTimer(1, &slide, &Timer::Handle, log);
    calls.clear();
    for (int tick = 5; tick <= 10; ++tick) {
        const std::uint32_t due = beats.NextBeatAt();
        EXPECT_LE(due - now, kBeatMs);
        now = due;
        beats.Beat(now);
        waiter.RunActions();
    }
    // The periods in ascending order on a tick, as ever.
    EXPECT_EQ(calls, (Calls{{'s', 0}, {'s', 0}, {'s', 0}, {'s', 0}, {'s', 0}, {'s', 0}, {'c', 0}}));
    waiter.RemoveTimer(&slide, 1);
    EXPECT_EQ(beats.NextBeatAt() - now, 1000u);

    // Nothing to run at all: the timer still beats now and then.
    waiter.UnsubscribeAll(&commit);
    waiter.UnsubscribeAll(&pass);
    EXPECT_EQ(beats.NextBeatAt() - now, CTimerBeats::kMaxBeats * kBeatMs);
}

}  // namespace
