/*
 * Gives a millisecond tick count from the monotonic clock, plus a sleep that INFINITE makes
 * endless.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Kernel.h"

namespace platform {
namespace {

// Added modulo 2^32, so a test can bring the wrap near: a count of 1000 with bias 0xFFFFFFFF reads
// 999.
std::atomic<DWORD> tickBias{0};

}  // namespace

DWORD GetTickCount() {
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // Truncation to 32 bits is the wrap the callers expect.
    return static_cast<DWORD>(static_cast<unsigned long long>(ms)) + tickBias.load();
}

void SetTickCountBiasForTests(DWORD bias) {
    tickBias.store(bias);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
