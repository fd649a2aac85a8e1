/*
 * Keeps one device for the whole process behind a mutex, at first a null one that reports zero
 * LEDs. LoadLedDevice hands out a shared pointer to it, so a device taken earlier outlives a swap.
 * ScopedLedDevice swaps its own in and the previous one back, so nested scopes must end in reverse
 * order.
 */
#include "platform/LedDevice.h"

#include <mutex>

namespace platform {
namespace {

// No LEDs to report, nothing to switch.
class NullLedDevice final : public ILedDevice {
public:
    bool HasGetDeviceInfo() const override { return true; }
    bool HasSetDevice() const override { return true; }
    BOOL NLedGetDeviceInfo(UINT infoId, void* output) override {
        if (infoId != NLED_COUNT_INFO_ID || output == nullptr) {
            return FALSE;
        }
        static_cast<NLED_COUNT_INFO*>(output)->cLeds = 0;
        return TRUE;
    }
    BOOL NLedSetDevice(UINT infoId, void* input) override {
        return infoId == NLED_SETTINGS_INFO_ID && input != nullptr ? TRUE : FALSE;
    }
};

struct DeviceSlot {
    std::mutex lock;
    std::shared_ptr<ILedDevice> device = std::make_shared<NullLedDevice>();
};

DeviceSlot& Slot() {
    static DeviceSlot slot;
    return slot;
}

std::shared_ptr<ILedDevice> Exchange(std::shared_ptr<ILedDevice> device) {
    DeviceSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    // The parameter now holds the old device; returning it means that it isn't destroyed under the
    // lock.
    slot.device.swap(device);
    return device;
}

}  // namespace

std::shared_ptr<ILedDevice> LoadLedDevice() {
    DeviceSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    return slot.device;
}

ScopedLedDevice::ScopedLedDevice(std::shared_ptr<ILedDevice> device)
    : m_previous(Exchange(std::move(device))) {}

ScopedLedDevice::~ScopedLedDevice() {
    Exchange(std::move(m_previous));
}

}  // namespace platform
