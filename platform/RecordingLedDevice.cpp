/*
 * Answers LED queries from a fixed table and logs switches, with one mutex over the log and flags
 * so that a test thread can look on while another thread switches. One condition variable serves
 * both directions: a recorded switch wakes WaitForSwitches, and Resume wakes a switch that is
 * held. To catch a switch in progress, call Hold first, wait for the record, then call Resume.
 */
#include "platform/RecordingLedDevice.h"

namespace platform {

RecordingLedDevice::RecordingLedDevice(std::vector<LONG> cycleAdjust, bool hasGetDeviceInfo,
                                       bool hasSetDevice)
    : m_cycleAdjust(std::move(cycleAdjust)),
      m_hasGetDeviceInfo(hasGetDeviceInfo),
      m_hasSetDevice(hasSetDevice) {}

BOOL RecordingLedDevice::NLedGetDeviceInfo(UINT infoId, void* output) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hasGetDeviceInfo) {
        // Counted before the arguments are looked at, so a call with a null output is counted too.
        ++m_missingCalls;
        return FALSE;
    }
    if (output == nullptr) {
        return FALSE;
    }
    if (infoId == NLED_COUNT_INFO_ID) {
        static_cast<NLED_COUNT_INFO*>(output)->cLeds = static_cast<UINT>(m_cycleAdjust.size());
        return TRUE;
    }
    if (infoId != NLED_SUPPORTS_INFO_ID) {
        return FALSE;
    }
    auto* supports = static_cast<NLED_SUPPORTS_INFO*>(output);
    // The caller names the LED in the same structure that takes the answer. With two LEDs, 0 and 1
    // pass and 2 is refused.
    if (supports->LedNum >= m_cycleAdjust.size()) {
        return FALSE;
    }
    supports->lCycleAdjust = m_cycleAdjust[supports->LedNum];
    return TRUE;
}

BOOL RecordingLedDevice::NLedSetDevice(UINT infoId, void* input) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_hasSetDevice) {
        ++m_missingCalls;
        return FALSE;
    }
    if (infoId != NLED_SETTINGS_INFO_ID || input == nullptr) {
        return FALSE;
    }
    const auto* settings = static_cast<const NLED_SETTINGS_INFO*>(input);
    m_switches.push_back(
        {settings->LedNum, settings->OffOnBlink, std::chrono::steady_clock::now()});
    // Announced before the wait below, which releases the lock, so WaitForSwitches can return
    // while this call is still held.
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return !m_holding; });
    return TRUE;
}

std::vector<RecordingLedDevice::Switch> RecordingLedDevice::Switches() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_switches;
}

int RecordingLedDevice::MissingEntryPointCalls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_missingCalls;
}

void RecordingLedDevice::Hold() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holding = true;
}

void RecordingLedDevice::Resume() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holding = false;
    m_changed.notify_all();
}

bool RecordingLedDevice::WaitForSwitches(std::size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // The condition is tested before sleeping too, so switches recorded before this call count.
    return m_changed.wait_for(guard, std::chrono::minutes(1),
                              [&] { return m_switches.size() >= count; });
}

}  // namespace platform
