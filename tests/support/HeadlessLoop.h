#pragma once
// The GUI thread's loop without a window, for tests: each turn runs the
// waiter's actions, waits on its handles and dispatches the signalled one.
// Timer ticks come every 100 ms of real time when automatic, or by hand.
#include <functional>

#include "foundation/CObjectWaiter.h"
#include "platform/Kernel.h"

namespace testsupport {

class HeadlessLoop {
public:
    static constexpr platform::DWORD kTickMs = 100;

    explicit HeadlessLoop(CObjectWaiter& waiter, bool automaticTicks = false);

    // One turn: RunActions, then a wait of at most timeoutMs (less when an
    // automatic tick falls due first), then Dispatch of what was signalled
    // and any tick that fell due. True when a handle was dispatched.
    bool Turn(platform::DWORD timeoutMs);

    // Turns until done() holds (checked after every turn) or limitMs pass.
    bool RunUntil(const std::function<bool()>& done, platform::DWORD limitMs);

    // Turns until nothing is signalled and nothing is left to run (at most
    // 1000 turns).
    void Drain();

    // Timer ticks by hand: ProcessTimers then RunActions, count times.
    void Tick(int count = 1);

    int Dispatched() const { return dispatched_; }

private:
    void TickIfDue();

    CObjectWaiter& waiter_;
    bool automaticTicks_;
    platform::DWORD lastTick_;
    int dispatched_ = 0;
};

}  // namespace testsupport
