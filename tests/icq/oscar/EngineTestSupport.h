#pragma once
// A clock the tests move by hand and an engine that records its callbacks.
#include <cstdint>
#include <string>
#include <vector>

#include "icq/oscar/EngineClock.h"
#include "icq/oscar/ICQLib.h"

namespace oscartest {

// The tick of a machine that has been up for an hour. A rate class read at
// sign-on counts its last send at tick 0, so on any machine but one just
// booted it starts at its maximum level.
constexpr std::uint32_t kHourOfUptimeMs = 3600000;

// Pacing waits are recorded and pass at once, moving the time on by their length.
class ManualClock : public EngineClock {
public:
    explicit ManualClock(std::uint32_t start = kHourOfUptimeMs) : m_now(start) {}

    std::uint32_t Now() override { return m_now; }
    bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) override {
        waits.push_back(milliseconds);
        m_now += milliseconds;
        return stop != nullptr && platform::WaitForSingleObject(stop, 0) == platform::WAIT_OBJECT_0;
    }
    void Advance(std::uint32_t milliseconds) { m_now += milliseconds; }

    std::vector<std::uint32_t> waits;

private:
    std::uint32_t m_now;
};

class RecordingEngine : public ICQLib {
public:
    explicit RecordingEngine(EngineClock* clock = nullptr) : ICQLib(clock) {}

    void OnIdle() override { ++idleCalls; }
    void OnServerSignOff(std::uint16_t reason, std::string text) override {
        signOffs.emplace_back(reason, std::move(text));
    }

    int idleCalls = 0;
    std::vector<std::pair<std::uint16_t, std::string>> signOffs;
};

inline SNACData Pattern(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId = 0) {
    SNACData snac;
    snac.family = family;
    snac.subtype = subtype;
    snac.requestId = requestId;
    return snac;
}

}  // namespace oscartest
