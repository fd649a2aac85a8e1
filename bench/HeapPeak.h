#pragma once
// The heap this program holds and the most it held since a mark, counted on
// every allocation and release (malloc, calloc, realloc, the aligned forms
// and free; operator new and delete go through them), for the benchmarks
// that weigh what an operation takes at its peak. Include it in exactly one
// file of a bench program: it defines the allocation functions, forwarding
// to the C library's own.
#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace bench {

inline std::atomic<long long> g_heapBytes{0};
inline std::atomic<long long> g_heapPeak{0};

inline void NoteHeap(long long change) {
    const long long now = g_heapBytes.fetch_add(change, std::memory_order_relaxed) + change;
    long long peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void* Counted(void* block) {
    if (block != nullptr) {
        NoteHeap(static_cast<long long>(malloc_usable_size(block)));
    }
    return block;
}

// The peak starts again from what is held now.
inline void MarkHeap() {
    g_heapPeak.store(g_heapBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
inline long long HeapBytes() {
    return g_heapBytes.load(std::memory_order_relaxed);
}
inline long long HeapPeak() {
    return g_heapPeak.load(std::memory_order_relaxed);
}

}  // namespace bench

extern "C" void* malloc(size_t size) noexcept {
    return bench::Counted(__libc_malloc(size));
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    return bench::Counted(__libc_calloc(count, size));
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    const long long before =
        block != nullptr ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) {
        bench::NoteHeap(-before);
        bench::Counted(moved);
    }
    return moved;
}

extern "C" void free(void* block) noexcept {
    if (block != nullptr) {
        bench::NoteHeap(-static_cast<long long>(malloc_usable_size(block)));
    }
    __libc_free(block);
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
    return bench::Counted(__libc_memalign(alignment, size));
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return bench::Counted(__libc_memalign(alignment, size));
}

extern "C" int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    void* got = __libc_memalign(alignment, size);
    if (got == nullptr) {
        return 12;  // ENOMEM
    }
    *block = bench::Counted(got);
    return 0;
}
