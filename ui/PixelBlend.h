#pragma once
// Blending loops for rows of 3-byte pixels, the back buffer's format: a
// 32-bit bitmap drawn with its own alpha, and one translucent colour over a
// run. Each colour byte becomes (c * a + p * (255 - a)) >> 8.
//
// Every loop exists as a plain loop, an SSE2 loop (every x86-64 processor
// has SSE2) and wider loops for the processors that have AVX2, or AVX-512
// with its byte permutes; the widest one the processor runs is chosen once.
// All of them write the same bytes, which the tests check against the plain
// loop.
#include <cstdint>

namespace pixelblend {

enum class Path { Plain, Sse2, Avx2, Avx512 };

// Whether this processor (and this build) runs the path.
bool Available(Path path);
// The path the drawing code takes.
Path Widest();

// count 32-bit pixels (blue, green, red, alpha) blended over count 3-byte
// pixels (blue, green, red). The two rows must not overlap.
void AlphaRow24(Path path, const uint8_t* source, uint8_t* destination, int count);
// One colour (0xAARRGGBB) blended over count 3-byte pixels.
void ColourRun24(Path path, uint8_t* destination, int count, uint32_t colour);

inline void AlphaRow24(const uint8_t* source, uint8_t* destination, int count) {
    AlphaRow24(Widest(), source, destination, count);
}
inline void ColourRun24(uint8_t* destination, int count, uint32_t colour) {
    ColourRun24(Widest(), destination, count, colour);
}

}  // namespace pixelblend
