/*
 * Checks the locking wrappers and the containers built beside them, mostly by asking from a second
 * thread whether a lock is free. Small thread functions return 1 or 0 as their exit code, and
 * OnOtherThread carries that answer back to the test. The race tests start four threads on a fresh
 * object and compare a plain counter with the exact total. The list tests add what copying,
 * assigning and destroying do to elements, values and the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

#include "foundation/MessageQueue.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CList.h"
#include "foundation/ZENTO_CObject.h"
#include "foundation/ZENTO_CVector.h"
#include "platform/Kernel.h"

using namespace platform;

namespace {

// Runs fn on another thread and returns its result: the way to ask whether
// a lock is free for someone else.
DWORD OnOtherThread(DWORD (*fn)(void*), void* parameter) {
    // If the wait runs out, the exit code is that of a thread still running (259 in Win32), which
    // is neither 0 nor 1, so the caller's comparison fails instead of passing by chance.
    HANDLE thread = CreateThread(nullptr, 0, fn, parameter, 0, nullptr);
    WaitForSingleObject(thread, 5000);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

// Runs fn on four threads at once; true when all of them ended.
bool RunOnFourThreads(DWORD (*fn)(void*), void* parameter) {
    HANDLE threads[4];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, fn, parameter, 0, nullptr);
    }
    // TRUE asks for all four threads, not the first to end. The handles are closed even after a
    // timeout, which does not stop a thread that is still running.
    const bool ended = WaitForMultipleObjects(4, threads, TRUE, 10000) == WAIT_OBJECT_0;
    for (HANDLE t : threads) {
        CloseHandle(t);
    }
    return ended;
}

// A critical section lets its owner enter again, so this probe tells something only on a thread
// that does not hold the section. It leaves at once, so asking does not change the state.
DWORD TryPlainSection(void* parameter) {
    auto* section = static_cast<CRITICAL_SECTION*>(parameter);
    if (!TryEnterCriticalSection(section)) {
        return 0;
    }
    LeaveCriticalSection(section);
    return 1;
}

DWORD TryLock(void* parameter) {
    return TryPlainSection(static_cast<ZENTO_CCriticalSection*>(parameter)->Section());
}

TEST(CriticalSection, ReinitializeWithAbandonLeavesTheOldSectionAsItIs) {
    ZENTO_CCriticalSection lock;
    // Kept because the wrapper points to a new section after Reinitialize(true). From then on the
    // test owns the old one and has to leave it, delete the section and free its memory, in that
    // order.
    CRITICAL_SECTION* old = lock.Section();
    lock.Enter();
    lock.Reinitialize(true);
    ASSERT_NE(lock.Section(), old);
    // The old one is still held by us; the new one is free and in use.
    EXPECT_EQ(OnOtherThread(TryPlainSection, old), 0u);
    EXPECT_EQ(OnOtherThread(TryLock, &lock), 1u);
    lock.Enter();
    EXPECT_EQ(OnOtherThread(TryLock, &lock), 0u);
    lock.Leave();
    LeaveCriticalSection(old);
    DeleteCriticalSection(old);
    delete old;

    lock.Reinitialize(false);  // frees the section it replaces (the leak check sees it)
    EXPECT_EQ(OnOtherThread(TryLock, &lock), 1u);
}

TEST(CriticalSection, ScopedLocksLeaveWhatTheyEnteredAndSkipAbsentSections) {
    ZENTO_CCriticalSection lock;
    {
        // The same thread enters twice, so the section is free only after both destructors have
        // left it. One missed Leave would make the probe after the block return 0.
        ZENTO_CAutoCriticalSection outer(&lock);
        ZENTO_CAutoCriticalSection inner(&lock);
        EXPECT_EQ(OnOtherThread(TryLock, &lock), 0u);
    }
    EXPECT_EQ(OnOtherThread(TryLock, &lock), 1u);
    { ZENTO_CAutoCriticalSection absent(nullptr); }

    CRITICAL_SECTION plain;
    InitSection(&plain);
    {
        CriticalSectionLock scoped(&plain);
        EXPECT_TRUE(scoped.IsLocked());
        EXPECT_EQ(OnOtherThread(TryPlainSection, &plain), 0u);
    }
    EXPECT_EQ(OnOtherThread(TryPlainSection, &plain), 1u);
    CriticalSectionLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
    DeleteCriticalSection(&plain);
}

TEST(CriticalSection, IsHandleSignalledLooksWithoutWaiting) {
    // This is a manual-reset event, so it stays signalled after SetEvent until someone resets it.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(IsHandleSignalled(event), 0);
    SetEvent(event);
    EXPECT_EQ(IsHandleSignalled(event), 1);
    CloseHandle(event);
}

struct Counted : ZENTO_CObject {
    int value = 0;
};

// Read and write are separate steps, so two threads inside together would lose an addition. Four
// threads times 2000 rounds must give exactly 8000.
DWORD AddUnderObjectLock(void* parameter) {
    auto* object = static_cast<Counted*>(parameter);
    for (int i = 0; i < 2000; ++i) {
        object->Lock();
        int v = object->value;
        object->value = v + 1;
        object->Unlock();
    }
    return 0;
}

TEST(Object, LockIsMadeOnFirstUseOnceEvenWhenThreadsRaceForIt) {
    for (int round = 0; round < 5; ++round) {
        // A new object for each round, because its lock is made just once and the race for it
        // exists only then.
        Counted object;
        EXPECT_EQ(object.HasLock(), 0);
        object.Unlock();  // before any Lock: nothing
        ASSERT_TRUE(RunOnFourThreads(AddUnderObjectLock, &object));
        EXPECT_EQ(object.HasLock(), 1);
        EXPECT_EQ(object.value, 8000);
    }
}

TEST(Vector, AtPastTheEndGivesTheEndPosition) {
    ZENTO_CVector<unsigned char> bytes(4);
    ASSERT_EQ(bytes.size(), 4u);
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(bytes.At(3), &bytes.back());
    // An index at or past the size gives one position behind the last element. Such a result may
    // be compared but not dereferenced.
    EXPECT_EQ(bytes.At(4), bytes.data() + bytes.size());
    EXPECT_EQ(bytes.At(100), bytes.data() + bytes.size());

    const unsigned char raw[] = {1, 2, 3};
    ZENTO_CVector<unsigned char> range(raw, raw + 3);
    ZENTO_CVector<unsigned char> copy(range);
    const ZENTO_CVector<unsigned char>& same = copy;
    copy = same;  // self-assignment keeps the contents
    EXPECT_EQ(copy, range);
    ZENTO_CVector<std::string> texts(2, "x");
    EXPECT_EQ(texts[1], "x");
}

struct Stream {
    int alive = 1;
};

TEST(List, CopyHasItsOwnLockAndSelfAssignKeepsElements) {
    ZENTO_CList<std::string> list;
    list.push_back("a");
    list.push_back("b");
    // A marker that tells the two ways of copying apart: the copy constructor leaves 0 in its
    // place, Assign brings the 7 along.
    list.values[0] = 7;
    ZENTO_CList<std::string> copy(list);
    EXPECT_EQ(copy, list);
    EXPECT_EQ(copy.values[0], 0u);  // values are not copied by the copy constructor

    list.lock.Enter();
    EXPECT_EQ(OnOtherThread(TryLock, &copy.lock), 1u);
    EXPECT_EQ(OnOtherThread(TryLock, &list.lock), 0u);
    list.lock.Leave();

    // An Assign that cleared its target before reading the source would lose both elements here.
    list.Assign(list);
    EXPECT_EQ(list.size(), 2u);
    copy.clear();
    copy.Assign(list);
    EXPECT_EQ(copy, list);
    EXPECT_EQ(copy.values[0], 7u);  // Assign carries the values
}

struct SharedCount {
    ZENTO_CCriticalSection lock;
    int value = 0;
};

DWORD AddUnderSection(void* parameter) {
    auto* shared = static_cast<SharedCount*>(parameter);
    for (int i = 0; i < 2000; ++i) {
        shared->lock.Enter();
        int v = shared->value;
        shared->value = v + 1;
        shared->lock.Leave();
    }
    return 0;
}

// A section is made on its first use: threads racing for a fresh one still
// share one section and exclude each other.
TEST(CriticalSection, FreshSectionExcludesThreadsThatRaceForItsFirstUse) {
    for (int round = 0; round < 5; ++round) {
        SharedCount shared;
        shared.lock.Leave();  // before any Enter: nothing
        ASSERT_TRUE(RunOnFourThreads(AddUnderSection, &shared));
        EXPECT_EQ(shared.value, 8000);
    }
}

// Has to run on another thread: the thread that holds the lock could enter it again and would not
// be made to wait.
DWORD DeleteList(void* parameter) {
    delete static_cast<ZENTO_CList<std::string>*>(parameter);
    return 0;
}

// Destroying a list waits for a thread that holds its lock; a list whose
// lock nobody entered goes at once.
TEST(List, DestroyingAListWaitsForTheThreadThatHoldsItsLock) {
    auto* held = new ZENTO_CList<std::string>;
    held->push_back("a");
    held->lock.Enter();
    HANDLE deleter = CreateThread(nullptr, 0, DeleteList, held, 0, nullptr);
    // The timeout shows that the delete is still blocked, so the list is alive and the Leave below
    // is valid. After that Leave the list belongs to the deleter and must not be touched.
    EXPECT_EQ(WaitForSingleObject(deleter, 200), WAIT_TIMEOUT);
    held->lock.Leave();
    EXPECT_EQ(WaitForSingleObject(deleter, 10000), WAIT_OBJECT_0);
    CloseHandle(deleter);

    auto* untouched = new ZENTO_CList<std::string>;
    untouched->push_back("b");
    // push_back does not enter the lock itself; callers that share a list have to do so.
    EXPECT_FALSE(untouched->lock.Used());
    deleter = CreateThread(nullptr, 0, DeleteList, untouched, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(deleter, 10000), WAIT_OBJECT_0);
    CloseHandle(deleter);
}

TEST(List, DestroyingAListOfPointersLeavesThePointees) {
    // Lives on the stack, so a list that deleted its elements would free memory that did not come
    // from new.
    Stream stream;
    {
        auto* list = new ZENTO_CList<Stream*>;
        list->push_back(&stream);
        delete list;
    }
    EXPECT_EQ(stream.alive, 1);

    MessageQueue queue;
    // A null entry still counts as one removed item, and Clear has to cope with it.
    queue.items.push_back(nullptr);
    EXPECT_EQ(queue.Clear(), 1);
    EXPECT_TRUE(queue.items.empty());
}

}  // namespace
