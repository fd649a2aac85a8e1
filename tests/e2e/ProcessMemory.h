// What a program under test holds, read from the kernel's account of the
// process (resident and peak), and the allocator settings under which
// resident memory is what the program holds; the time its screens' thread
// has run.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/Sanitizers.h"

namespace programrun {

struct Memory {
    std::size_t residentKib = 0;
    std::size_t peakKib = 0;
};

inline Memory ReadMemory(pid_t pid) {
    Memory memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        std::size_t kib = 0;
        if (!(in >> key >> kib)) {
            continue;
        }
        if (key == "VmRSS:") {
            memory.residentKib = kib;
        } else if (key == "VmHWM:") {
            memory.peakKib = kib;
        }
    }
    return memory;
}

// The processor time the process's first thread, which runs the screens,
// has used so far, in milliseconds (user and system, as the kernel counts
// them in its ticks); 0 when it cannot be read. Unlike the time on the
// clock, other work on a busy machine does not add to it.
inline long ScreensThreadCpuMs(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::ifstream stat("/proc/" + id + "/task/" + id + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name, in brackets, may hold blanks: the fields follow its end.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    long user = 0;
    long system = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13 && (fields >> field); ++i) {
    }
    if (!(fields >> user >> system)) {
        return 0;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (user + system) * 1000 / ticks : 0;
}

// The peak starts again from what is resident now; false where the kernel
// does not allow it (the start-up's peak then stays in the figure).
inline bool ResetPeak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5" << std::flush;
    return clear.good();
}

// The program's memory from a moment on: what was resident then, and how far
// its peak, started again from there where the kernel allows it, rose over
// that.
class MemoryGrowth {
public:
    explicit MemoryGrowth(pid_t pid) : m_peakReset(ResetPeak(pid)), m_before(ReadMemory(pid)) {}

    const Memory& Before() const { return m_before; }
    std::size_t GrownKib(std::size_t peakKib) const {
        return peakKib - std::min(peakKib, m_before.residentKib);
    }
    // "peak ... KiB; grown ... KiB, bound ... KiB", for the test's output.
    std::string Told(std::size_t peakKib, std::size_t boundKib) const {
        std::ostringstream told;
        told << "peak " << peakKib << " KiB" << (m_peakReset ? "" : " (since the start)")
             << "; grown " << GrownKib(peakKib) << " KiB, bound " << boundKib << " KiB";
        return told.str();
    }

private:
    bool m_peakReset;
    Memory m_before;
};

// The sanitizer's quarantine would keep every freed block (every 65,000-byte
// frame read) for a while, up to 256 MB.
inline std::map<std::string, std::string> AllocatorCachesOff() {
#ifdef VELOTAK_ADDRESS_SANITIZER
    const char* old = std::getenv("ASAN_OPTIONS");
    return {{"ASAN_OPTIONS", std::string(old != nullptr ? old : "") +
                                 ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
#else
    return {};
#endif
}

}  // namespace programrun
