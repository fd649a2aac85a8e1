/*
 * NextBeatAt sets how many beats the window timer sleeps; CatchUp counts some of them early and
 * Beat counts the rest.
 */
#include "ui/CTimerBeats.h"

#include <algorithm>

void CTimerBeats::Start(std::uint32_t now) {
    m_lastBeat = now;
    m_beatsSet = 1;
}

void CTimerBeats::CatchUp(std::uint32_t now) {
    // Unsigned subtraction survives a tick count that wraps; 730 ms at 100 ms a beat with 5 set
    // gives min(7, 4) = 4.
    const std::uint32_t passed = std::min((now - m_lastBeat) / m_beatMs, m_beatsSet - 1);
    if (passed == 0) {
        return;
    }
    m_waiter.ProcessTimers(passed);
    m_lastBeat += passed * m_beatMs;
    m_beatsSet -= passed;
}

void CTimerBeats::Beat(std::uint32_t now) {
    m_waiter.ProcessTimers(m_beatsSet);
    m_lastBeat = now;
    m_beatsSet = 1;
}

std::uint32_t CTimerBeats::NextBeatAt() {
    m_beatsSet = std::min(m_waiter.QuietTicks(), kMaxBeats - 1) + 1;
    return m_lastBeat + m_beatsSet * m_beatMs;
}
