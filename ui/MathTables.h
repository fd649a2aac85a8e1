#pragma once
// Integer tables for the rounded shapes and the kinetic scrolling, so that no
// drawing code needs floating point. Indices 0..4096; a lookup at 4096 or
// beyond (or below 0) reads 0.
#include <array>
#include <cstdint>

constexpr int kMathTableSize = 4097;

extern const std::array<int32_t, kMathTableSize> Power2tbl;  // i * i
extern const std::array<int32_t, kMathTableSize> Sqr2tbl;    // floor(sqrt(i))
extern const std::array<int32_t, kMathTableSize> Log2tbl;    // floor(log2(i)), -32 at 0

int32_t PowerOf2(int n);
int32_t SqrtOf(int n);
int32_t Log2Of(int n);
