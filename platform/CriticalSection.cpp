#include <mutex>
#include <new>

#include "platform/Kernel.h"

#if defined(__SANITIZE_THREAD__)
#define VELOTAK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELOTAK_THREAD_SANITIZER 1
#endif
#endif
#ifdef VELOTAK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    new (section->storage) std::recursive_mutex();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    section->Mutex().~recursive_mutex();
#ifdef VELOTAK_THREAD_SANITIZER
    // The mutex's destructor frees nothing, and the storage may be reused
    // for another section without ever being freed: the race detector must
    // forget this lock's order history, or two unrelated owners of the same
    // storage look like a lock-order cycle.
    __tsan_mutex_destroy(section->storage, 0);
#endif
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    section->Mutex().lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    section->Mutex().unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return section->Mutex().try_lock() ? TRUE : FALSE;
}

}  // namespace platform
