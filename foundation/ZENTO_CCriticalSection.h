#pragma once
// The program's lock: a recursive critical section made on the heap when
// first used, and the small scoped and plain wrappers around it. An absent
// section (null) makes every operation a no-op, as callers that skip locking
// rely on.
#include <atomic>

#include "platform/Kernel.h"

// What a section not yet made holds: an address of its own, never entered.
extern platform::CRITICAL_SECTION g_unmadeSection;

class ZENTO_CCriticalSection {
public:
    ZENTO_CCriticalSection() : section_(&g_unmadeSection) {}
    ~ZENTO_CCriticalSection() {
        if (Used()) {
            Free();
        }
    }
    ZENTO_CCriticalSection(const ZENTO_CCriticalSection&) = delete;
    ZENTO_CCriticalSection& operator=(const ZENTO_CCriticalSection&) = delete;

    void Enter();
    void Leave();
    // Puts a fresh section in place; with abandonOld the old one is left
    // exactly as it is (a thread may still be inside it).
    void Reinitialize(bool abandonOld);

    // The platform section, made now if it was not yet.
    platform::CRITICAL_SECTION* Section() const { return Made(); }
    // Whether any thread has ever used the section: a lock never entered
    // cannot be held, so its owner may skip entering it on the way out.
    bool Used() const { return Current() != &g_unmadeSection; }

protected:
    // Made on first use: records that carry locks come and go once per
    // packet, and most of their locks are never entered. Until then it
    // holds a marker that is neither null nor absent.
    platform::CRITICAL_SECTION* Made() const;
    platform::CRITICAL_SECTION* Current() const {
        return std::atomic_ref<platform::CRITICAL_SECTION*>(section_).load(
            std::memory_order_acquire);
    }
    void Free();

    mutable platform::CRITICAL_SECTION* section_;
};

class ZENTO_CAutoCriticalSection {
public:
    explicit ZENTO_CAutoCriticalSection(ZENTO_CCriticalSection* section);
    virtual ~ZENTO_CAutoCriticalSection();
    ZENTO_CAutoCriticalSection(const ZENTO_CAutoCriticalSection&) = delete;
    ZENTO_CAutoCriticalSection& operator=(const ZENTO_CAutoCriticalSection&) = delete;

private:
    ZENTO_CCriticalSection* section_;
};

// Scoped lock on a plain platform section; leaves only what it entered.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(platform::CRITICAL_SECTION* section);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    bool IsLocked() const { return locked_; }

private:
    platform::CRITICAL_SECTION* section_;
    bool locked_ = false;
};

void EnterSection(platform::CRITICAL_SECTION* section);
void LeaveSection(platform::CRITICAL_SECTION* section);
platform::CRITICAL_SECTION* InitSection(platform::CRITICAL_SECTION* section);

// 1 when the handle is signalled right now (a zero wait), else 0. A zero
// wait consumes a unit of an auto-reset event or a semaphore.
int IsHandleSignalled(platform::HANDLE handle);
