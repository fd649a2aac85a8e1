/*
 * Checks threads, critical sections and the tick counter behind the Win32-style calls. Probe
 * carries a gate event into the thread and the measurements back out. Measure writes its results
 * before it waits at the gate, so a test can hold the thread alive, look at its handle, then open
 * the gate and read the results once the handle is signalled.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "platform/Kernel.h"

using namespace platform;

namespace {

struct Probe {
    HANDLE gate = nullptr;
    std::size_t stack = 0;
    DWORD id = 0;
};

// The wait at the gate is limited to five seconds, so a test that stops early does not leave the
// thread blocked. The exit code is 42 either way.
DWORD Measure(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, not those requested at creation. If this
    // fails, stack stays 0 and the check against the minimum fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stack);
        pthread_attr_destroy(&attributes);
    }
    probe->id = GetCurrentThreadId();
    WaitForSingleObject(probe->gate, 5000);
    return 42;
}

TEST(KernelThread, HandleIsSignalledWhenTheThreadEndsAndKeepsItsExitCode) {
    Probe probe;
    probe.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0x1000, Measure, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The gate is still shut, so the thread cannot have ended yet.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

    SetEvent(probe.gate);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // A thread handle stays signalled: a second wait is satisfied too.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A small request is raised to the minimum stack.
    EXPECT_GE(probe.stack, kMinimumThreadStack);
    EXPECT_NE(probe.id, GetCurrentThreadId());
    CloseHandle(thread);
    CloseHandle(probe.gate);
}

TEST(KernelThread, ClosingTheHandleOfARunningThreadLetsItFinish) {
    // Static because nothing waits for the thread: it may still use the probe when the test
    // function returns.
    static Probe probe;
    probe.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Measure, &probe, 0, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    SetEvent(probe.gate);
    Sleep(50);  // the detached thread ends on its own
    CloseHandle(probe.gate);
}

// Has to run on another thread, since the owner of a section can always enter it again. A section
// it does get is left at once, so the caller finds it unchanged.
DWORD TryFromOtherThread(void* parameter) {
    auto* section = static_cast<CRITICAL_SECTION*>(parameter);
    if (!TryEnterCriticalSection(section)) {
        return 0;
    }
    LeaveCriticalSection(section);
    return 1;
}

TEST(KernelCriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    auto tryOther = [&section] {
        HANDLE thread = CreateThread(nullptr, 0, TryFromOtherThread, &section, 0, nullptr);
        WaitForSingleObject(thread, 5000);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        return code;
    };
    EXPECT_EQ(tryOther(), 0u);
    LeaveCriticalSection(&section);
    EXPECT_EQ(tryOther(), 0u);  // still held once
    LeaveCriticalSection(&section);
    EXPECT_EQ(tryOther(), 1u);
    DeleteCriticalSection(&section);
}

TEST(KernelTick, DifferencesSurviveTheWrap) {
    // Put the counter just before the wrap.
    DWORD now = GetTickCount();
    // The counter now reads 0xFFFFFFEB, 21 ticks before zero. After a sleep of 60 it reads about
    // 39, and the unsigned difference 39 - 0xFFFFFFEB is again 60.
    SetTickCountBiasForTests(0xFFFFFFFFu - 20u - now);
    DWORD before = GetTickCount();
    Sleep(60);
    DWORD after = GetTickCount();
    // Removed before the checks, so that later tests see the usual clock even when one fails.
    SetTickCountBiasForTests(0);
    EXPECT_LT(after, before);  // it did wrap
    EXPECT_GE(after - before, 60u);
    EXPECT_LT(after - before, 5000u);
}

}  // namespace
