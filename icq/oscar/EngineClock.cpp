/*
 * Supplies the real clock through one stateless object, made on the first call of System and
 * shared from then on.
 */
#include "icq/oscar/EngineClock.h"

namespace {

class SystemClock final : public EngineClock {
public:
    std::uint32_t Now() override { return platform::GetTickCount(); }

    bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) override {
        if (stop == nullptr) {
            platform::Sleep(milliseconds);
            return false;
        }
        // A wait that timed out and one that failed both give false.
        return platform::WaitForSingleObject(stop, milliseconds) == platform::WAIT_OBJECT_0;
    }
};

}  // namespace

EngineClock& EngineClock::System() {
    static SystemClock clock;
    return clock;
}
