#pragma once
// The engine's view of time: the millisecond tick and the pacing wait on the
// owner's stop event. Tests put a clock of their own in its place to see the
// waits the rate limiter asks for without spending them.
#include <cstdint>

#include "platform/Kernel.h"

class EngineClock {
public:
    virtual ~EngineClock() = default;
    virtual std::uint32_t Now() = 0;
    // Waits milliseconds or until stop is set (a null stop just sleeps);
    // true when the stop event ended the wait.
    virtual bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) = 0;

    // The system tick and real waits, shared by every engine.
    static EngineClock& System();
};
