#pragma once
// The handheld's kernel services the program relies on: events, semaphores,
// threads, waits, critical sections and the millisecond tick, under their
// Windows names and numbers so that callers read as the original did.
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/WaitableObject.h"

namespace platform {

using DWORD = std::uint32_t;
using BOOL = int;
using LONG = std::int32_t;

// Some C libraries (libjpeg among them) define TRUE and FALSE as macros;
// the constants must still declare whatever the include order.
#pragma push_macro("TRUE")
#pragma push_macro("FALSE")
#undef TRUE
#undef FALSE
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#pragma pop_macro("FALSE")
#pragma pop_macro("TRUE")

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;

// Threads get at least this much stack whatever the caller asks for.
constexpr std::size_t kMinimumThreadStack = 256 * 1024;

// --- events and semaphores -------------------------------------------------
// Security attributes and names are accepted for the callers' sake and
// ignored: no object here is shared between processes.
HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char16_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateSemaphore(void* attributes, LONG initialCount, LONG maximumCount,
                       const char16_t* name);
// Fails (and changes nothing) when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Destroys the object. A thread handle closed while its thread still runs
// lets the thread run on detached.
BOOL CloseHandle(HANDLE object);

// --- threads ---------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// The handle is signalled once the thread has ended. stackSize 0 means the
// default; anything below kMinimumThreadStack is raised to it.
HANDLE CreateThread(void* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();

// --- waits -----------------------------------------------------------------
// WAIT_OBJECT_0 + index of the lowest signalled handle (wait-any) or
// WAIT_OBJECT_0 once all are signalled together (wait-all); a satisfied
// wait consumes one unit of each auto-reset event or semaphore it reports.
// WAIT_TIMEOUT after `milliseconds`; WAIT_FAILED for a null or closed handle
// or a count of 0 or above MAXIMUM_WAIT_OBJECTS.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// --- time ------------------------------------------------------------------
// Milliseconds since an arbitrary start, unsigned 32-bit: it wraps after
// about 49.7 days, so callers compare by unsigned difference.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
// Tests move the tick near its wrap with this; 0 restores it.
void SetTickCountBiasForTests(DWORD bias);

// --- critical sections ------------------------------------------------------
// Recursive: the owning thread may enter again, each Enter needs its Leave.
// Initialize makes it, Delete unmakes it, as with the original structure.
struct CRITICAL_SECTION {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
    std::recursive_mutex& Mutex() {
        return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
    }
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

}  // namespace platform
