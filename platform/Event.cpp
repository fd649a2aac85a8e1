#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/KernelObjects.h"

namespace platform {
namespace detail {

CountedObject::CountedObject(LONG initial, LONG maximum, bool consumeOnWait)
    : count_(initial),
      maximum_(maximum),
      consumeOnWait_(consumeOnWait),
      descriptor_(eventfd(initial > 0 ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (descriptor_ < 0) {
        std::abort();  // out of descriptors: as fatal as out of memory
    }
}

CountedObject::~CountedObject() {
    close(descriptor_);
}

void CountedObject::Mirror(LONG before) {
    if (before == 0 && count_ > 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(descriptor_, &one, sizeof one);
    } else if (before > 0 && count_ == 0) {
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t n = read(descriptor_, &drained, sizeof drained);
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
        LONG before = count_--;
        Mirror(before);
    }
    return true;
}

void CountedObject::Unacquire() {
    if (!consumeOnWait_) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    LONG before = count_++;
    Mirror(before);
}

bool CountedObject::Release(LONG units, LONG* previous) {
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
    LONG before = count_;
    count_ += units;
    Mirror(before);
    return true;
}

void CountedObject::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    LONG before = count_;
    count_ = 0;
    Mirror(before);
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
