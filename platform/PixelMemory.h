// Memory for large pixel buffers. A fresh page costs a fault on first touch,
// and one by one those faults are a noticeable part of the time to the first
// frame; a buffer that is about to be written whole has its pages mapped in
// one call instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// An uninitialised block of `bytes`, its pages already present when it is
// large; throws std::bad_alloc as new does. Freed only by FreePixelMemory
// with the same size.
std::uint8_t* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(std::uint8_t* block, std::size_t bytes);

}  // namespace platform
