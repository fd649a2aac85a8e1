#include "app/CVibrator.h"

#include <mutex>
#include <utility>

namespace {

// Queued after the last pulse: the worker ends when it takes it.
constexpr int kEndMarker = -1;
constexpr std::size_t kWorkerStack = 0x10000;

// Keeps the one driver; its end at program exit ends the driver.
struct DriverHolder {
    std::mutex lock;
    std::unique_ptr<CVibrator> driver;

    ~DriverHolder() { Take(); }

    std::unique_ptr<CVibrator> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(driver);
    }
};

DriverHolder& Holder() {
    static DriverHolder holder;
    return holder;
}

}  // namespace

void CVibrator::Vibrate(int kind) {
    DriverHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.lock);
    if (!holder.driver) {
        holder.driver = std::make_unique<CVibrator>();
    }
    holder.driver->Queue(PulseLength(kind));
}

std::size_t CVibrator::Waiting() {
    DriverHolder& holder = Holder();
    std::lock_guard<std::mutex> guard(holder.lock);
    if (!holder.driver) {
        return 0;
    }
    ZENTO_CAutoCriticalSection queueGuard(&holder.driver->m_lock);
    return holder.driver->m_queue.size();
}

void CVibrator::Release() {
    // Destroyed outside the holder's lock: the wait for the worker may last.
    Holder().Take().reset();
}

int CVibrator::PulseLength(int kind) {
    switch (kind) {
        case 0:
            return 30;
        case 1:
            return 100;
        case 3:
            return 1000;
        default:
            return 300;
    }
}

int CVibrator::FindVibratorLed(platform::ILedDevice* device) {
    if (device == nullptr || !device->HasGetDeviceInfo()) {
        return -1;
    }
    platform::NLED_COUNT_INFO count{};
    if (!device->NLedGetDeviceInfo(platform::NLED_COUNT_INFO_ID, &count)) {
        return 0;
    }
    for (platform::UINT led = count.cLeds; led-- > 0;) {
        platform::NLED_SUPPORTS_INFO supports{};
        supports.LedNum = led;
        if (device->NLedGetDeviceInfo(platform::NLED_SUPPORTS_INFO_ID, &supports) &&
            supports.lCycleAdjust == -1) {
            return static_cast<int>(led);
        }
    }
    return 0;
}

CVibrator::CVibrator() : m_device(platform::LoadLedDevice()) {
    if (!m_device) {
        return;
    }
    m_vibratorIndex = FindVibratorLed(m_device.get());
    m_wakeUp.reset(platform::CreateEvent(nullptr, platform::FALSE, platform::FALSE, nullptr));
    if (!m_wakeUp) {
        return;
    }
    // The thread's priority stays the default: raising it needs privileges
    // a desktop user does not have, and a pulse is not that exact anyway.
    m_thread.reset(
        platform::CreateThread(nullptr, kWorkerStack, &CVibrator::ThreadProc, this, 0, nullptr));
}

CVibrator::~CVibrator() {
    End();
    if (m_thread) {
        platform::WaitForSingleObject(m_thread.get(), platform::INFINITE);
    }
}

void CVibrator::Queue(int length) {
    {
        ZENTO_CAutoCriticalSection guard(&m_lock);
        if (m_queue.size() < kMostWaiting) {
            m_queue.push_back(length);
        } else if (m_queue.back() < length) {
            m_queue.back() = length;
        }
    }
    if (m_wakeUp) {
        platform::SetEvent(m_wakeUp.get());
    }
}

// A close must not wait for a flood's pulses, nor leave the motor buzzing
// after the program has gone.
void CVibrator::End() {
    {
        ZENTO_CAutoCriticalSection guard(&m_lock);
        m_queue.clear();
        m_queue.push_back(kEndMarker);
    }
    if (m_wakeUp) {
        platform::SetEvent(m_wakeUp.get());
    }
}

bool CVibrator::TakeOldest(int* length) {
    ZENTO_CAutoCriticalSection guard(&m_lock);
    if (m_queue.empty()) {
        return false;
    }
    *length = m_queue.front();
    m_queue.pop_front();
    return true;
}

platform::DWORD CVibrator::ThreadProc(void* self) {
    auto* vibrator = static_cast<CVibrator*>(self);
    for (;;) {
        // A failed wait is tried again.
        if (platform::WaitForSingleObject(vibrator->m_wakeUp.get(), platform::INFINITE) !=
            platform::WAIT_OBJECT_0) {
            continue;
        }
        if (!vibrator->PlayQueued()) {
            return 0;
        }
    }
}

// The event is auto-reset and counts no wake-ups: one wake-up may stand for
// several queued pulses, so each plays them all. False once the end marker
// has been taken.
bool CVibrator::PlayQueued() {
    int length = 0;
    while (TakeOldest(&length)) {
        if (length == kEndMarker) {
            return false;
        }
        Pulse(length);
    }
    return true;
}

void CVibrator::Pulse(int length) {
    if (m_vibratorIndex < 0) {
        return;
    }
    Switch(1);
    platform::Sleep(static_cast<platform::DWORD>(length));
    Switch(0);
}

void CVibrator::Switch(platform::INT state) {
    // A library may lack the entry point even when it can count its LEDs.
    if (!m_device->HasSetDevice()) {
        return;
    }
    platform::NLED_SETTINGS_INFO settings{};
    settings.LedNum = static_cast<platform::UINT>(m_vibratorIndex);
    settings.OffOnBlink = state;
    m_device->NLedSetDevice(platform::NLED_SETTINGS_INFO_ID, &settings);
}
