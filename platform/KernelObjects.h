#pragma once
// The kernel objects behind the handles of Kernel.h. Private to platform/.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Kernel.h"

namespace platform::detail {

// A thread asleep in a wait on counted objects only: it sleeps on its word
// (a futex), and every object it waits on bumps the word and wakes it when
// its count rises. A sleeper outlives its thread (it goes back to a pool for
// the next thread), so a wake that comes late touches live memory and at
// worst wakes the next owner once for nothing.
struct Sleeper {
    std::atomic<std::uint32_t> word{0};
};

// The calling thread's sleeper.
Sleeper& ThisThreadSleeper();

// A count guarded by a mutex. Waits on counted objects alone sleep on a
// futex (two system calls per hand-over, as a condition variable); for
// waits that poll descriptors (alongside sockets, or the window's input)
// the count is mirrored into an eventfd, readable exactly while the count is
// above zero, for as long as such a wait lasts. Events are counts of 0 or 1;
// a manual-reset event is not counted down by a wait.
class CountedObject : public WaitableObject {
public:
    CountedObject(LONG initial, LONG maximum, bool consumeOnWait);
    ~CountedObject() override;

    int PollDescriptor() const override { return descriptor_; }
    bool IsSignalled() override;
    bool TryAcquire() override;
    void Unacquire() override;
    CountedObject* Counted() override { return this; }

    // Adds units; false (nothing changed) when the maximum would be passed.
    bool Release(LONG units, LONG* previous);
    void Clear();

    // Around a poll of the descriptor: from BeginPoll to EndPoll the
    // descriptor is kept in step with the count.
    void BeginPoll();
    void EndPoll();
    // A sleeper woken whenever the count rises, until it is taken off.
    void AddSleeper(Sleeper* sleeper);
    void RemoveSleeper(Sleeper* sleeper);

private:
    // Up to this many sleepers are woken after the lock is left (a woken
    // thread that first meets the lock would only sleep again); more are
    // woken under it.
    static constexpr std::size_t kWokenOutside = 4;
    struct Woken {
        Sleeper* sleepers[kWokenOutside];
        std::size_t count = 0;
        ~Woken();  // the wake-ups
    };

    void Mirror();  // brings the descriptor in step while a poll is on
    void WakeSleepers(Woken& woken);

    std::mutex lock_;
    LONG count_;
    const LONG maximum_;
    const bool consumeOnWait_;
    int descriptor_;
    int pollers_ = 0;
    bool readable_;  // whether the descriptor holds a unit now
    std::vector<Sleeper*> sleepers_;
};

// Begins a poll on every counted object among the handles and ends it when
// it goes.
class PollScope {
public:
    PollScope(const HANDLE* handles, std::size_t count);
    ~PollScope();
    PollScope(const PollScope&) = delete;
    PollScope& operator=(const PollScope&) = delete;

private:
    const HANDLE* handles_;
    std::size_t count_;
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
    CountedObject* Counted() override { return &state_->finished; }
    DWORD ExitCode() const { return state_->exitCode.load(); }

private:
    std::shared_ptr<ThreadState> state_;
    unsigned long thread_;  // pthread_t
};

// A whole wait of that many milliseconds in the terms of poll() and
// epoll_wait(), for a first call: neither ends a time-out early, so that one
// needs no look at the clock.
int WholeTimeout(DWORD milliseconds);
// Milliseconds left before the deadline of a wait of that many, in the
// terms of poll() and epoll_wait() (-1: no limit), rounded up so that a wait
// never ends a fraction early.
int TimeoutLeft(DWORD milliseconds, std::chrono::steady_clock::time_point deadline);

}  // namespace platform::detail
