#pragma once
// Sequence numbers of outgoing OVTP packets. 0 is never handed out: a preset
// of 0 makes the send queue pick its own number, and an answer awaited under
// 0 would never be found.
#include <atomic>
#include <cstdint>

// The counter's value, moved on by one; 0 is skipped, also after a wrap.
inline uint32_t TakeNonZeroSequence(std::atomic<uint32_t>& counter) {
    uint32_t value = counter.fetch_add(1);
    while (value == 0) {
        value = counter.fetch_add(1);
    }
    return value;
}
