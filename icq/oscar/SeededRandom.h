#pragma once
// A small deterministic generator for the places that want a fixed-seed
// sequence of values 0 to 32767: the classic linear-congruential rule. Each
// use keeps its own state, so no caller disturbs another's sequence.
#include <cstdint>

class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : m_state(seed) {}

    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state;
};
