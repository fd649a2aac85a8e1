#pragma once
// The kernel objects behind the handles of Kernel.h. Private to platform/.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/Kernel.h"

namespace platform::detail {

// A count guarded by a mutex, mirrored into an eventfd that is readable
// exactly while the count is above zero. Events are counts of 0 or 1;
// a manual-reset event is not counted down by a wait.
class CountedObject : public WaitableObject {
public:
    CountedObject(LONG initial, LONG maximum, bool consumeOnWait);
    ~CountedObject() override;

    int PollDescriptor() const override { return descriptor_; }
    bool IsSignalled() override;
    bool TryAcquire() override;
    void Unacquire() override;

    // Adds units; false (nothing changed) when the maximum would be passed.
    bool Release(LONG units, LONG* previous);
    void Clear();

private:
    void Mirror(LONG before);  // keeps the descriptor's readiness in step

    std::mutex lock_;
    LONG count_;
    const LONG maximum_;
    const bool consumeOnWait_;
    int descriptor_;
};

class EventObject final : public CountedObject {
public:
    EventObject(bool manualReset, bool initialState)
        : CountedObject(initialState ? 1 : 0, 1, !manualReset) {}
    void Set() { Release(1, nullptr); }  // setting a set event changes nothing
    void Reset() { Clear(); }
};

class SemaphoreObject final : public CountedObject {
public:
    SemaphoreObject(LONG initial, LONG maximum) : CountedObject(initial, maximum, true) {}
};

// What the thread and its handle share; the thread keeps it alive until it
// has ended, so closing the handle early is safe.
struct ThreadState {
    EventObject finished{true, false};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
};

class ThreadObject final : public WaitableObject {
public:
    ThreadObject(std::shared_ptr<ThreadState> state, unsigned long thread)
        : state_(std::move(state)), thread_(thread) {}
    ~ThreadObject() override;

    int PollDescriptor() const override { return state_->finished.PollDescriptor(); }
    bool IsSignalled() override { return state_->finished.IsSignalled(); }
    bool TryAcquire() override { return state_->finished.TryAcquire(); }
    void Unacquire() override {}
    DWORD ExitCode() const { return state_->exitCode.load(); }

private:
    std::shared_ptr<ThreadState> state_;
    unsigned long thread_;  // pthread_t
};

}  // namespace platform::detail
