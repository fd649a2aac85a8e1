/*
 * Checks what satisfies a wait on events, semaphores and threads, what the wait consumes, and how
 * the same state shows to poll. The first tests run on one thread with zero or short time-outs, so
 * each result is fixed by the calls before it. Later ones block real threads and release them. The
 * random run keeps a plain model of the counts beside the real objects and compares them at each
 * step. Descriptors are polled only while a PollScope covers their objects.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/Kernel.h"
#include "platform/KernelObjects.h"

using namespace platform;

namespace {

// Closes the handles a test made, whatever way it leaves.
struct Handles {
    std::vector<HANDLE> list;
    // Returns the handle, so a creation call can be wrapped where it stands.
    HANDLE Add(HANDLE h) {
        list.push_back(h);
        return h;
    }
    // Handles close in the order they were added, so an event goes before the threads that use it.
    // Tests therefore wait for their threads before they return.
    ~Handles() {
        for (HANDLE h : list) {
            CloseHandle(h);
        }
    }
};

TEST(KernelWait, LowestSignalledIndexWinsAndConsumesOneUnit) {
    // The start is an unset manual event, a set auto-reset event and a semaphore holding two
    // units.
    Handles h;
    HANDLE manual = h.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    HANDLE autoReset = h.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    HANDLE semaphore = h.Add(CreateSemaphore(nullptr, 2, 5, nullptr));
    HANDLE all[] = {manual, autoReset, semaphore};

    // The auto-reset event is taken, then the semaphore twice, then nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);

    // A manual-reset event is reported every time until reset, and hides
    // the objects after it.
    ASSERT_TRUE(SetEvent(manual));
    ASSERT_TRUE(SetEvent(autoReset));
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    // The auto-reset event kept its unit through the two waits that index 0 satisfied. This wait
    // takes it, and the next one finds none.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
}

TEST(KernelWait, TimeOutIsDistinctFromFailure) {
    Handles h;
    HANDLE event = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    // Subtracting before comparing keeps the elapsed time right even if the tick counter wraps in
    // between.
    EXPECT_GE(GetTickCount() - start, 30u);
    EXPECT_EQ(WAIT_TIMEOUT, 258u);

    // Created set, so if the closed handle were still honoured the wait below would succeed
    // instead of failing.
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    HANDLE withClosed[] = {event, closed};
    HANDLE withNull[] = {event, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, withClosed, FALSE, 0), WAIT_FAILED);
    // One bad handle fails the whole call at once, even with an endless time-out and a valid
    // handle before it.
    EXPECT_EQ(WaitForMultipleObjects(2, withNull, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, withNull, FALSE, 0), WAIT_FAILED);
    // One handle more than the limit. Each of them is valid, so only the count can make the call
    // fail.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE, 0),
              WAIT_FAILED);
    EXPECT_FALSE(SetEvent(closed));
}

TEST(KernelWait, WaitAllTakesEveryUnitOrNone) {
    Handles h;
    HANDLE autoReset = h.Add(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    HANDLE semaphore = h.Add(CreateSemaphore(nullptr, 0, 3, nullptr));
    HANDLE both[] = {autoReset, semaphore};

    // The event is set but the semaphore is empty, so the pair cannot be satisfied together.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    // The failed wait-all took nothing from the event.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);

    SetEvent(autoReset);
    ReleaseSemaphore(semaphore, 2, nullptr);
    // Takes one unit from each object: the event is left unset and the semaphore goes from 2 to 1,
    // which the next three waits confirm.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(KernelWait, SemaphoreKeepsItsMaximum) {
    Handles h;
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    HANDLE semaphore = h.Add(CreateSemaphore(nullptr, 1, 2, nullptr));
    LONG previous = -1;
    // 1 + 2 would pass the maximum of 2, so the release is refused whole and the count stays 1.
    // The next release reports that 1 as the previous count.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // Not a semaphore.
    HANDLE event = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
    // The reverse mix-up: a semaphore is not accepted as an event.
    EXPECT_FALSE(SetEvent(semaphore));
}

// Shared by the blocked threads and the test, hence the atomic counters. The object must be set
// before the first thread starts.
struct Waiters {
    HANDLE object;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
};

DWORD WaitOnce(void* parameter) {
    auto* w = static_cast<Waiters*>(parameter);
    w->started.fetch_add(1);
    // The limit lets threads that get no unit finish on their own, so the test can wait for all
    // four.
    if (WaitForSingleObject(w->object, 500) == WAIT_OBJECT_0) {
        w->woken.fetch_add(1);
    }
    return 0;
}

// Several threads block on one object; each unit released wakes exactly one.
TEST(KernelWait, EachUnitWakesOneBlockedThread) {
    struct Case {
        bool semaphore;
    };
    for (Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.semaphore ? "semaphore" : "auto-reset event");
        Handles h;
        Waiters w;
        w.object = h.Add(c.semaphore ? CreateSemaphore(nullptr, 0, 10, nullptr)
                                     : CreateEvent(nullptr, FALSE, FALSE, nullptr));
        std::vector<HANDLE> threads;
        for (int i = 0; i < 4; ++i) {
            threads.push_back(h.Add(CreateThread(nullptr, 0, WaitOnce, &w, 0, nullptr)));
        }
        // Thread start-up is slow under ThreadSanitizer on a busy machine: a
        // waiter whose time ran out before the release is no wake-up lost.
        while (w.started.load() < 4) {
            Sleep(1);
        }
        // A thread counts itself as started just before it waits, so this pause gives the last one
        // time to block.
        Sleep(20);
        if (c.semaphore) {
            ReleaseSemaphore(w.object, 2, nullptr);
        } else {
            SetEvent(w.object);
            SetEvent(w.object);  // still one unit: the second Set finds it set or is taken alone
        }
        ASSERT_EQ(
            WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 5000),
            WAIT_OBJECT_0);
        EXPECT_GE(w.woken.load(), 1);
        // Two sets merge into one unit if no thread took the first in between, so one or two
        // wake-ups are both right. Semaphore units add up, so there exactly two threads wake and
        // two time out.
        EXPECT_LE(w.woken.load(), 2);
        if (c.semaphore) {
            EXPECT_EQ(w.woken.load(), 2);
        }
    }
}

// The pause gives the other thread time to block first. If the set came earlier, the auto-reset
// event would hold it and the wait would still succeed.
DWORD SetAfterPause(void* parameter) {
    Sleep(30);
    SetEvent(static_cast<HANDLE>(parameter));
    return 7;
}

TEST(KernelWait, EventSetOnAnotherThreadWakesAnEndlessWait) {
    Handles h;
    HANDLE event = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    HANDLE thread = h.Add(CreateThread(nullptr, 0, SetAfterPause, event, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // Waiting for the thread keeps the event open until its SetEvent call has returned.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
}

}  // namespace

namespace {

// A zero time-out only samples the present state. The answer counts only while a PollScope covers
// the handle.
bool Readable(HANDLE handle) {
    pollfd fd{handle->PollDescriptor(), handle->PollEvents(), 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

}  // namespace

// Waits on the process's own objects work on their counts alone; a poll
// sees the counts through the descriptors while it lasts. Random runs of
// releases, sets and zero waits, with and without a poll on, against the
// plain counts.
TEST(KernelWait, CountsAndTheirDescriptorsFollowThePlainRulesOnRandomRuns) {
    Handles h;
    HANDLE semaphore = h.Add(CreateSemaphore(nullptr, 0, 5, nullptr));
    HANDLE event = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    const HANDLE both[] = {semaphore, event};
    // A fixed seed repeats the same run, so a step number in a failure message can be reached
    // again.
    std::mt19937 random(3101);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // The model: units mirrors the semaphore's count and set mirrors the event. Every operation
    // below changes both sides alike.
    int units = 0;
    bool set = false;
    // Declared after the handles, so a scope still open at the end goes before its objects are
    // closed.
    std::unique_ptr<detail::PollScope> polling;
    for (int step = 0; step < 3000; ++step) {
        switch (pick(6)) {
            case 0: {
                const int more = 1 + pick(2);
                // With 4 units a release of 2 would make 6, over the maximum of 5: it must fail
                // and leave 4, not fill up to 5.
                const bool fits = units + more <= 5;
                ASSERT_EQ(ReleaseSemaphore(semaphore, more, nullptr), fits ? TRUE : FALSE);
                units += fits ? more : 0;
                break;
            }
            case 1:
                ASSERT_EQ(WaitForSingleObject(semaphore, 0),
                          units > 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
                units -= units > 0 ? 1 : 0;
                break;
            case 2:
                if (pick(2) == 0) {
                    SetEvent(event);
                    set = true;
                } else {
                    ResetEvent(event);
                    set = false;
                }
                break;
            case 3: {
                // The semaphore comes first in the array, so with units left and the event set,
                // the wait takes a unit and the event stays set.
                const DWORD expected = units > 0 ? WAIT_OBJECT_0
                                       : set     ? WAIT_OBJECT_0 + 1
                                                 : WAIT_TIMEOUT;
                ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), expected) << "step " << step;
                if (units > 0) {
                    --units;
                } else {
                    set = false;
                }
                break;
            }
            case 4:
                // Switches the poll on or off. A scope may begin when units are already there, so
                // the descriptors must take up the present counts as well as later changes.
                polling = polling ? nullptr : std::make_unique<detail::PollScope>(both, 2);
                break;
            default:
                break;
        }
        if (polling) {
            // Checked after each step while a scope is open, so a descriptor that lags behind its
            // count is caught at the operation that caused it.
            ASSERT_EQ(Readable(semaphore), units > 0) << "step " << step;
            ASSERT_EQ(Readable(event), set) << "step " << step;
        }
    }
}

// A thread asleep on its futex and a poll of the same event are both woken
// by one set of a manual-reset event.
TEST(KernelWait, OneSetWakesASleeperAndAPollAlike) {
    Handles h;
    // Manual reset matters here: the sleeper's wait does not use up the set, so the poll can see
    // it too.
    HANDLE event = h.Add(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Starts as a failure value, so a sleeper that never stored its result cannot pass for one
    // that was woken.
    std::atomic<DWORD> slept{WAIT_FAILED};
    std::thread sleeper([&] { slept = WaitForSingleObject(event, 10000); });
    std::thread poller([&] {
        detail::PollScope polling(&event, 1);
        pollfd fd{event->PollDescriptor(), event->PollEvents(), 0};
        poll(&fd, 1, 10000);
    });
    // The set may come before either thread waits. The event stays set, so the outcome is the same
    // in every order.
    SetEvent(event);
    sleeper.join();
    poller.join();
    EXPECT_EQ(slept.load(), WAIT_OBJECT_0);
    detail::PollScope later(&event, 1);
    EXPECT_TRUE(Readable(event)) << "a poll begun now sees it too";
}
