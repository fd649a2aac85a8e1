#pragma once
// The beats of the window timer counted into the waiter's ticks. A beat
// every 100 ms costs the machine a wake of the GUI thread ten times a second
// even when nothing is due, so while no waiter timer is due on the next beat
// the window timer is set for the first beat on which one is, and the beats
// it sleeps through are counted when the loop wakes. Each handler is still
// called on the tick it would be with a beat every 100 ms: a beat the loop
// wakes past is counted before anything in that turn can add or remove a
// timer, and a timer that is due on the next beat brings the 100 ms beat
// back. Times are milliseconds of a wrapping 32-bit tick count.
#include <cstdint>

#include "foundation/CObjectWaiter.h"

class CTimerBeats {
public:
    // The longest the window timer sleeps, also with no timer at all.
    static constexpr std::uint32_t kMaxBeats = 3000;

    CTimerBeats(CObjectWaiter& waiter, std::uint32_t beatMs) : m_waiter(waiter), m_beatMs(beatMs) {}

    // The window timer was set: its first beat is one beat after now.
    void Start(std::uint32_t now);
    // The loop woke: the whole beats passed since the last counted one,
    // short of the beat the timer is set for, are counted (no handler is due
    // on them).
    void CatchUp(std::uint32_t now);
    // The window timer fired: the beats it was set for are counted, however
    // late it is, as a late beat of a plain 100 ms timer is one beat.
    void Beat(std::uint32_t now);
    // Before the loop sleeps: when the window timer is to fire next, the
    // first beat on which a handler is due.
    std::uint32_t NextBeatAt();

private:
    CObjectWaiter& m_waiter;
    std::uint32_t m_beatMs;
    std::uint32_t m_lastBeat = 0;
    // Beats from the last counted one to the one the timer is set for.
    std::uint32_t m_beatsSet = 1;
};
