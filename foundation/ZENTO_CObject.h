#pragma once
// Base of the heavier foundation objects: a lock of their own, made only when
// first taken.
#include <atomic>

#include "foundation/ZENTO_CCriticalSection.h"

class ZENTO_CObject {
public:
    ZENTO_CObject() = default;
    virtual ~ZENTO_CObject();
    ZENTO_CObject(const ZENTO_CObject&) = delete;
    ZENTO_CObject& operator=(const ZENTO_CObject&) = delete;

    virtual void Lock();
    virtual void Unlock();
    virtual int HasLock() const;

private:
    // Two threads may take the lock for the first time at once; only one
    // section may win.
    std::atomic<ZENTO_CCriticalSection*> lock_{nullptr};
};
