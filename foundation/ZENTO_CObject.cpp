/*
 * Makes the lock at the first Lock() call and keeps it until the destructor, so an object that is
 * never locked holds only a null pointer.
 */
#include "foundation/ZENTO_CObject.h"

ZENTO_CObject::~ZENTO_CObject() {
    delete lock_.load();
}

void ZENTO_CObject::Lock() {
    ZENTO_CCriticalSection* section = lock_.load(std::memory_order_acquire);
    if (section == nullptr) {
        auto* fresh = new ZENTO_CCriticalSection;
        if (lock_.compare_exchange_strong(section, fresh, std::memory_order_acq_rel)) {
            section = fresh;
        } else {
            delete fresh;  // another thread made it first; section now holds theirs
        }
    }
    section->Enter();
}

void ZENTO_CObject::Unlock() {
    // Null means that Lock() was never called, so there is nothing to leave.
    if (ZENTO_CCriticalSection* section = lock_.load(std::memory_order_acquire)) {
        section->Leave();
    }
}

int ZENTO_CObject::HasLock() const {
    return lock_.load(std::memory_order_acquire) != nullptr ? 1 : 0;
}
