#include "platform/CodePageVector.h"

#include <atomic>

namespace platform::vec {
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Asked once each: the converters ask on every call, short texts included.
// __builtin_cpu_init is idempotent and makes the answers right even before
// main; the AVX answers include whether the system saves those registers.
bool ProcessorHas(Path path) {
    __builtin_cpu_init();
    switch (path) {
        case Path::kPlain:
            return true;
        case Path::kSsse3:
            return __builtin_cpu_supports("ssse3");
        case Path::kAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("popcnt");
        case Path::kAvx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}
#else
bool ProcessorHas(Path path) {
    return path == Path::kPlain;
}
#endif

const Loops* LoopsOf(Path path) {
    switch (path) {
        case Path::kPlain:
            return nullptr;
        case Path::kSsse3:
            return Ssse3Loops();
        case Path::kAvx2:
            return Avx2Loops();
        case Path::kAvx512:
            return Avx512Loops();
    }
    return nullptr;
}

// The widest path the processor has, no wider than most.
Path Widest(Path most) {
    for (int p = static_cast<int>(most); p > static_cast<int>(Path::kPlain); --p) {
        if (HasPath(static_cast<Path>(p))) {
            return static_cast<Path>(p);
        }
    }
    return Path::kPlain;
}

std::atomic<Path> g_limit{Path::kAvx512};

// The active loops, worked out on first use and again on every new limit;
// this address until then.
const Loops kNotYet{};
std::atomic<const Loops*> g_active{&kNotYet};

}  // namespace

const char* PathName(Path path) {
    switch (path) {
        case Path::kPlain:
            return "plain";
        case Path::kSsse3:
            return "ssse3";
        case Path::kAvx2:
            return "avx2";
        case Path::kAvx512:
            return "avx512";
    }
    return "?";
}

bool HasPath(Path path) {
    static const bool has[] = {ProcessorHas(Path::kPlain),
                               ProcessorHas(Path::kSsse3) && LoopsOf(Path::kSsse3) != nullptr,
                               ProcessorHas(Path::kAvx2) && LoopsOf(Path::kAvx2) != nullptr,
                               ProcessorHas(Path::kAvx512) && LoopsOf(Path::kAvx512) != nullptr};
    const int at = static_cast<int>(path);
    return at >= 0 && at < static_cast<int>(sizeof(has) / sizeof(has[0])) && has[at];
}

Path BestPath() {
    return Widest(Path::kAvx512);
}

Path ActivePath() {
    return Widest(g_limit.load(std::memory_order_relaxed));
}

void LimitPath(Path most) {
    g_limit.store(most, std::memory_order_relaxed);
    g_active.store(LoopsOf(ActivePath()), std::memory_order_relaxed);
}

void UseVector512(bool on) {
    LimitPath(on ? Path::kAvx512 : Path::kAvx2);
}

const Loops* Active() {
    const Loops* loops = g_active.load(std::memory_order_relaxed);
    if (loops != &kNotYet) {
        return loops;
    }
    // First use: a limit set meanwhile has stored its own answer, which stays.
    const Loops* found = LoopsOf(ActivePath());
    g_active.compare_exchange_strong(loops, found, std::memory_order_relaxed);
    return g_active.load(std::memory_order_relaxed);
}

}  // namespace platform::vec
