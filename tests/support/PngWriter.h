#pragma once
// Surfaces as PNG files, so that a test's picture can be looked at and kept.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The pixels of a drawing surface: rows of blue, green, red (and alpha).
struct SurfaceView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;  // 24 or 32
    int stride = 0;
    const uint8_t* pixels = nullptr;
};

// A decoded picture, blue-green-red(-alpha), rows packed.
struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;
};

// The pixels of a rectangle of the surface (the whole surface without one),
// row after row without the stride's padding: two pictures compare as two
// vectors. The rectangle is cut to the surface.
std::vector<uint8_t> PackedRows(const SurfaceView& surface);
std::vector<uint8_t> PackedRows(const SurfaceView& surface, int x, int y, int width, int height);

// Writes 24-bit surfaces as RGB and 32-bit ones as RGBA; false on failure.
bool WritePng(const std::string& path, const SurfaceView& surface);
bool ReadPng(const std::string& path, int channels, PngImage& out);

}  // namespace testsupport
