#pragma once
// An LED device for tests: reports the LEDs it was given and records every
// switch with its LED, state and time. It can hold the thread that switches
// so that a test may queue work behind a pulse that is still running.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/LedDevice.h"

namespace platform {

class RecordingLedDevice final : public ILedDevice {
public:
    struct Switch {
        UINT led;
        INT state;
        std::chrono::steady_clock::time_point time;
    };

    // cycleAdjust[i] is what LED i reports as its lCycleAdjust.
    explicit RecordingLedDevice(std::vector<LONG> cycleAdjust, bool hasGetDeviceInfo = true,
                                bool hasSetDevice = true);

    bool HasGetDeviceInfo() const override { return m_hasGetDeviceInfo; }
    bool HasSetDevice() const override { return m_hasSetDevice; }
    BOOL NLedGetDeviceInfo(UINT infoId, void* output) override;
    BOOL NLedSetDevice(UINT infoId, void* input) override;

    std::vector<Switch> Switches() const;
    // Calls that reached an entry point the device said it lacks.
    int MissingEntryPointCalls() const;

    // From Hold on, each switch is recorded and then waits until Resume.
    void Hold();
    void Resume();
    // Waits until at least count switches were recorded; false when that
    // has not happened within a minute (a hang, not a slow machine).
    bool WaitForSwitches(std::size_t count) const;

private:
    const std::vector<LONG> m_cycleAdjust;
    const bool m_hasGetDeviceInfo;
    const bool m_hasSetDevice;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Switch> m_switches;
    int m_missingCalls = 0;
    bool m_holding = false;
};

}  // namespace platform
