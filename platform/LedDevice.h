#pragma once
// The handheld's notification LEDs, one of which drives the vibration motor.
// The system library exports two entry points, looked up by name; a device
// here says which of them it has. Linux has no such motor: the device the
// program gets is a null device with no LEDs that ignores every switch,
// unless a test has put one of its own in place.
#include <cstdint>
#include <memory>

#include "platform/Kernel.h"

namespace platform {

using UINT = std::uint32_t;
using INT = std::int32_t;

// Information ids of the two entry points.
constexpr UINT NLED_COUNT_INFO_ID = 0;
constexpr UINT NLED_SUPPORTS_INFO_ID = 1;
constexpr UINT NLED_SETTINGS_INFO_ID = 2;

struct NLED_COUNT_INFO {
    UINT cLeds;
};

// lCycleAdjust is -1 for the vibration motor.
struct NLED_SUPPORTS_INFO {
    UINT LedNum;
    LONG lCycleAdjust;
    BOOL fAdjustTotalCycleTime;
    BOOL fAdjustOnTime;
    BOOL fAdjustOffTime;
    BOOL fMetaCycleOn;
    BOOL fMetaCycleOff;
};

// OffOnBlink: 0 off, 1 on, 2 blink.
struct NLED_SETTINGS_INFO {
    UINT LedNum;
    INT OffOnBlink;
    LONG TotalCycleTime;
    LONG OnTime;
    LONG OffTime;
    INT MetaCycleOn;
    INT MetaCycleOff;
};

class ILedDevice {
public:
    virtual ~ILedDevice() = default;
    // Whether the library exports "NLedGetDeviceInfo" and "NLedSetDevice";
    // an entry point that is missing must not be called.
    virtual bool HasGetDeviceInfo() const = 0;
    virtual bool HasSetDevice() const = 0;
    // NLED_COUNT_INFO_ID fills an NLED_COUNT_INFO, NLED_SUPPORTS_INFO_ID the
    // NLED_SUPPORTS_INFO whose LedNum the caller set.
    virtual BOOL NLedGetDeviceInfo(UINT infoId, void* output) = 0;
    // NLED_SETTINGS_INFO_ID with an NLED_SETTINGS_INFO.
    virtual BOOL NLedSetDevice(UINT infoId, void* input) = 0;
};

// The LED library as the system has it now: the null device, whatever a
// test installed, or null for a system without the library.
std::shared_ptr<ILedDevice> LoadLedDevice();

// Puts a device in place of the null device while it lives (a null pointer
// stands for a system without the library); the previous one comes back
// when it ends. Drivers already made keep the device they loaded.
class ScopedLedDevice {
public:
    explicit ScopedLedDevice(std::shared_ptr<ILedDevice> device);
    ~ScopedLedDevice();
    ScopedLedDevice(const ScopedLedDevice&) = delete;
    ScopedLedDevice& operator=(const ScopedLedDevice&) = delete;

private:
    std::shared_ptr<ILedDevice> m_previous;
};

}  // namespace platform
