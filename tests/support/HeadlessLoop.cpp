/*
 * Drives a CObjectWaiter from the calling thread, one turn at a time. RunUntil and Drain repeat
 * Turn, which runs actions, waits on the handles and dispatches at most one. Timers advance by the
 * clock through TickIfDue or by hand through Tick, and lastTick_ carries the clock's schedule from
 * one turn to the next.
 */
#include "tests/support/HeadlessLoop.h"

#include <algorithm>

namespace testsupport {

HeadlessLoop::HeadlessLoop(CObjectWaiter& waiter, bool automaticTicks)
    : waiter_(waiter), automaticTicks_(automaticTicks), lastTick_(platform::GetTickCount()) {}

void HeadlessLoop::TickIfDue() {
    if (!automaticTicks_) {
        return;
    }
    // Unsigned difference: survives the wrap of the tick count.
    while (platform::GetTickCount() - lastTick_ >= kTickMs) {
        // Steps by whole ticks, not to the present: 250 ms after the last tick, two run and 50 ms
        // still count towards the third.
        lastTick_ += kTickMs;
        waiter_.ProcessTimers();
    }
}

bool HeadlessLoop::Turn(platform::DWORD timeoutMs) {
    waiter_.RunActions();
    std::vector<platform::HANDLE> handles = waiter_.GetHandles();
    platform::DWORD wait = timeoutMs;
    if (automaticTicks_) {
        platform::DWORD sinceTick = platform::GetTickCount() - lastTick_;
        // An overdue tick makes the wait zero; 70 ms after a tick, a timeout of 500 is cut to 30.
        wait = std::min(wait, sinceTick >= kTickMs ? 0 : kTickMs - sinceTick);
    }
    platform::DWORD result = platform::WaitForMultipleObjects(
        static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, wait);
    bool dispatched = result < handles.size();
    if (dispatched) {
        waiter_.Dispatch(handles[result]);
        ++dispatched_;
    }
    TickIfDue();
    return dispatched;
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, platform::DWORD limitMs) {
    platform::DWORD start = platform::GetTickCount();
    for (;;) {
        if (done()) {
            return true;
        }
        platform::DWORD spent = platform::GetTickCount() - start;
        if (spent >= limitMs) {
            return false;
        }
        // Short slices let done() be asked again even when no handle is signalled.
        Turn(std::min<platform::DWORD>(limitMs - spent, 20));
        // What the turn dispatched runs now rather than a wait later.
        waiter_.RunActions();
    }
}

void HeadlessLoop::Drain() {
    // Bounded: a manual-reset handle left set would be dispatched every turn.
    for (int turn = 0; turn < 1000 && Turn(0); ++turn) {
    }
    waiter_.RunActions();
}

void HeadlessLoop::Tick(int count) {
    for (int i = 0; i < count; ++i) {
        waiter_.ProcessTimers();
        waiter_.RunActions();
    }
}

}  // namespace testsupport
