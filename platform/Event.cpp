#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/KernelObjects.h"

namespace platform {
namespace detail {

CountedObject::CountedObject(LONG initial, LONG maximum, bool consumeOnWait)
    : count_(initial),
      maximum_(maximum),
      consumeOnWait_(consumeOnWait),
      descriptor_(eventfd(initial > 0 ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)),
      readable_(initial > 0) {
    if (descriptor_ < 0) {
        std::abort();  // out of descriptors: as fatal as out of memory
    }
}

CountedObject::~CountedObject() {
    close(descriptor_);
}

void CountedObject::Mirror() {
    if (pollers_ == 0 || readable_ == (count_ > 0)) {
        return;
    }
    if (count_ > 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(descriptor_, &one, sizeof one);
    } else {
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t n = read(descriptor_, &drained, sizeof drained);
    }
    readable_ = count_ > 0;
}

namespace {

void Wake(Sleeper* sleeper) {
    syscall(SYS_futex, &sleeper->word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Every sleeper ever made (so that each stays reachable to the end), and
// those of ended threads, for the next threads.
struct SleeperPool {
    std::mutex lock;
    std::vector<Sleeper*> all;
    std::vector<Sleeper*> spare;

    Sleeper* Take() {
        std::lock_guard<std::mutex> guard(lock);
        if (spare.empty()) {
            all.push_back(new Sleeper);
            return all.back();
        }
        Sleeper* sleeper = spare.back();
        spare.pop_back();
        return sleeper;
    }
    void Give(Sleeper* sleeper) {
        std::lock_guard<std::mutex> guard(lock);
        spare.push_back(sleeper);
    }
};

SleeperPool& Pool() {
    static SleeperPool& pool = *new SleeperPool;
    return pool;
}

// The thread's sleeper; null before its first wait and again once the
// thread's objects are going (a wait from a later destructor then takes a
// sleeper that is not given back).
thread_local Sleeper* t_sleeper = nullptr;

struct SleeperReturn {
    ~SleeperReturn() {
        if (t_sleeper != nullptr) {
            Pool().Give(t_sleeper);
            t_sleeper = nullptr;
        }
    }
};

}  // namespace

Sleeper& ThisThreadSleeper() {
    if (t_sleeper == nullptr) {
        t_sleeper = Pool().Take();
        thread_local SleeperReturn giveBack;  // made once, on the first wait
        (void)giveBack;
    }
    return *t_sleeper;
}

CountedObject::Woken::~Woken() {
    for (std::size_t i = 0; i < count; ++i) {
        Wake(sleepers[i]);
    }
}

void CountedObject::WakeSleepers(Woken& woken) {
    // The words are bumped under the lock, so a sleeper that looks after
    // this sees the rise; the system call waits for the lock to be left.
    for (Sleeper* sleeper : sleepers_) {
        sleeper->word.fetch_add(1, std::memory_order_release);
        if (woken.count < kWokenOutside) {
            woken.sleepers[woken.count++] = sleeper;
        } else {
            Wake(sleeper);
        }
    }
}

bool CountedObject::IsSignalled() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_ > 0;
}

bool CountedObject::TryAcquire() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0) {
        return false;
    }
    if (consumeOnWait_) {
        --count_;
        Mirror();
    }
    return true;
}

void CountedObject::Unacquire() {
    if (!consumeOnWait_) {
        return;
    }
    Woken woken;  // destroyed after the guard: woken with the lock left
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
    Mirror();
    WakeSleepers(woken);
}

bool CountedObject::Release(LONG units, LONG* previous) {
    Woken woken;  // destroyed after the guard: woken with the lock left
    std::lock_guard<std::mutex> guard(lock_);
    if (previous != nullptr) {
        *previous = count_;
    }
    if (maximum_ == 1 && units == 1 && count_ == 1) {
        return true;  // an event set twice stays set once
    }
    if (units <= 0 || units > maximum_ - count_) {
        return false;
    }
    count_ += units;
    Mirror();
    WakeSleepers(woken);
    return true;
}

void CountedObject::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    count_ = 0;
    Mirror();
}

void CountedObject::BeginPoll() {
    std::lock_guard<std::mutex> guard(lock_);
    ++pollers_;
    Mirror();
}

void CountedObject::EndPoll() {
    std::lock_guard<std::mutex> guard(lock_);
    --pollers_;
}

void CountedObject::AddSleeper(Sleeper* sleeper) {
    std::lock_guard<std::mutex> guard(lock_);
    sleepers_.push_back(sleeper);
}

void CountedObject::RemoveSleeper(Sleeper* sleeper) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find(sleepers_.begin(), sleepers_.end(), sleeper);
    if (found != sleepers_.end()) {
        sleepers_.erase(found);
    }
}

PollScope::PollScope(const HANDLE* handles, std::size_t count) : handles_(handles), count_(count) {
    for (std::size_t i = 0; i < count_; ++i) {
        if (CountedObject* counted = handles_[i]->Counted()) {
            counted->BeginPoll();
        }
    }
}

PollScope::~PollScope() {
    for (std::size_t i = 0; i < count_; ++i) {
        if (CountedObject* counted = handles_[i]->Counted()) {
            counted->EndPoll();
        }
    }
}

}  // namespace detail

namespace {

detail::EventObject* AsEvent(HANDLE handle) {
    return IsLiveHandle(handle) ? dynamic_cast<detail::EventObject*>(handle) : nullptr;
}

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char16_t*) {
    return new detail::EventObject(manualReset != FALSE, initialState != FALSE);
}

BOOL SetEvent(HANDLE event) {
    detail::EventObject* object = AsEvent(event);
    if (object == nullptr) {
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    detail::EventObject* object = AsEvent(event);
    if (object == nullptr) {
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

HANDLE CreateSemaphore(void*, LONG initialCount, LONG maximumCount, const char16_t*) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        return nullptr;
    }
    return new detail::SemaphoreObject(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto* object =
        IsLiveHandle(semaphore) ? dynamic_cast<detail::SemaphoreObject*>(semaphore) : nullptr;
    if (object == nullptr) {
        return FALSE;
    }
    return object->Release(releaseCount, previousCount) ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE object) {
    if (!IsLiveHandle(object)) {
        return FALSE;
    }
    delete object;
    return TRUE;
}

}  // namespace platform
