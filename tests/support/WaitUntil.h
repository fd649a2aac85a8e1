// Polls a condition that another thread or process makes true, every few
// milliseconds, for the suites that wait on sessions and fake servers
// (header only, no GoogleTest).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Whether the condition came true within the limit.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
