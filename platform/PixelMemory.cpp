#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <new>

namespace platform {

namespace {

// Below this the allocator's own heap serves, whose pages are mostly in use.
constexpr std::size_t kMappedFrom = 128 * 1024;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

}  // namespace

std::uint8_t* AllocatePixelMemory(std::size_t bytes) {
    if (bytes < kMappedFrom) {
        return new std::uint8_t[bytes];
    }
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Older kernels refuse the advice: the pages then come one fault at a time.
    madvise(block, bytes, MADV_POPULATE_WRITE);
    return static_cast<std::uint8_t*>(block);
}

void FreePixelMemory(std::uint8_t* block, std::size_t bytes) {
    if (block == nullptr) {
        return;
    }
    if (bytes < kMappedFrom) {
        delete[] block;
        return;
    }
    munmap(block, bytes);
}

}  // namespace platform
