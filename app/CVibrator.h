#pragma once
// The vibration driver: one per process, made on first use. Callers on the
// GUI thread only queue a pulse; a thread of its own switches the motor (one
// of the handheld's notification LEDs) on, sleeps and switches it off, so
// that no caller ever waits for a pulse.
#include <cstddef>
#include <deque>
#include <memory>

#include "foundation/ZENTO_CCriticalSection.h"
#include "platform/Kernel.h"
#include "platform/LedDevice.h"

class CVibrator {
public:
    // Queues a pulse of the kind's length on the process-wide driver, making
    // the driver first when there is none; returns at once. With
    // kMostWaiting pulses already waiting, the last of them takes the longer
    // of its length and this one instead: a flood buzzes a moment, not for
    // minutes, and costs nothing per message.
    static void Vibrate(int kind);
    // Ends the process-wide driver once the pulse now playing has ended;
    // pulses still waiting are dropped. The next Vibrate makes a new one.
    // Runs by itself at exit.
    static void Release();
    // Pulses waiting for the worker on the process-wide driver; 0 without one.
    static std::size_t Waiting();

    static constexpr std::size_t kMostWaiting = 2;

    // Milliseconds: kind 0 30, kind 1 100, kind 3 1000, any other 300.
    static int PulseLength(int kind);
    // The LED that drives the motor: the highest whose cycle adjust is -1,
    // else LED 0; -1 when there is no device or it cannot count its LEDs.
    static int FindVibratorLed(platform::ILedDevice* device);

    // Loads the LED device; with one, starts the worker. Without one the
    // pulses are queued and never played.
    CVibrator();
    // Drops the waiting pulses, queues the end marker and waits until the
    // worker has ended the pulse it plays.
    ~CVibrator();
    CVibrator(const CVibrator&) = delete;
    CVibrator& operator=(const CVibrator&) = delete;

private:
    struct HandleCloser {
        void operator()(platform::HANDLE handle) const { platform::CloseHandle(handle); }
    };
    using Handle = std::unique_ptr<platform::WaitableObject, HandleCloser>;

    static platform::DWORD ThreadProc(void* self);
    void Queue(int length);
    void End();
    bool TakeOldest(int* length);
    bool PlayQueued();
    void Pulse(int length);
    void Switch(platform::INT state);

    std::shared_ptr<platform::ILedDevice> m_device;
    int m_vibratorIndex = -1;
    ZENTO_CCriticalSection m_lock;
    std::deque<int> m_queue;
    Handle m_wakeUp;
    Handle m_thread;
};
