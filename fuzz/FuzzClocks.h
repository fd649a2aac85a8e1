#pragma once
// Clocks for fuzz targets that drive an engine, so that no input waits in
// real time. Both pass pacing waits at once.
#include <cstdint>

#include "icq/oscar/EngineClock.h"
#include "icq/oscar/ICQLib.h"

// Time moves on by each wait instead of waiting: reply waits go on for as
// long as there is something to read.
class InstantClock : public EngineClock {
public:
    std::uint32_t Now() override { return m_now; }
    bool WaitForStop(platform::HANDLE, std::uint32_t milliseconds) override {
        m_now += milliseconds;
        return false;
    }

private:
    std::uint32_t m_now = 1000;
};

// Each look at the clock finds a whole reply wait gone: a reply wait ends
// as soon as the SNACs queued for it are used up.
class HurriedClock : public EngineClock {
public:
    std::uint32_t Now() override { return m_now += kReplyTimeoutMs; }
    bool WaitForStop(platform::HANDLE, std::uint32_t) override { return false; }

private:
    std::uint32_t m_now = 0;
};
