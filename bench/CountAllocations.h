#pragma once
// Counts heap allocations made by this program (every malloc, calloc and
// realloc, so operator new too), for the benchmarks that report allocations
// per operation. Include it in exactly one file of a bench program: it
// defines the allocation functions, forwarding to the C library's own.
#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace bench {

inline std::atomic<long> g_allocations{0};

// Allocations made so far, by any thread.
inline long Allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace bench

extern "C" void* malloc(size_t size) noexcept {
    bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
