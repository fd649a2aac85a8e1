#include <mutex>
#include <new>

#include "platform/Kernel.h"

namespace platform {

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    new (section->storage) std::recursive_mutex();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    section->Mutex().~recursive_mutex();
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
