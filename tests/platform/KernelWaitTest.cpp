#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Kernel.h"

using namespace platform;

namespace {

// Closes the handles a test made, whatever way it leaves.
struct Handles {
    std::vector<HANDLE> list;
    HANDLE Add(HANDLE h) {
        list.push_back(h);
        return h;
    }
    ~Handles() {
        for (HANDLE h : list) {
            CloseHandle(h);
        }
    }
};

TEST(KernelWait, LowestSignalledIndexWinsAndConsumesOneUnit) {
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
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
}

TEST(KernelWait, TimeOutIsDistinctFromFailure) {
    Handles h;
    HANDLE event = h.Add(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 30u);
    EXPECT_EQ(WAIT_TIMEOUT, 258u);

    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    HANDLE withClosed[] = {event, closed};
    HANDLE withNull[] = {event, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, withClosed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, withNull, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, withNull, FALSE, 0), WAIT_FAILED);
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

    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    // The failed wait-all took nothing from the event.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);

    SetEvent(autoReset);
    ReleaseSemaphore(semaphore, 2, nullptr);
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
    EXPECT_FALSE(SetEvent(semaphore));
}

struct Waiters {
    HANDLE object;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
};

DWORD WaitOnce(void* parameter) {
    auto* w = static_cast<Waiters*>(parameter);
    w->started.fetch_add(1);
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
        EXPECT_LE(w.woken.load(), 2);
        if (c.semaphore) {
            EXPECT_EQ(w.woken.load(), 2);
        }
    }
}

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
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
}

}  // namespace
