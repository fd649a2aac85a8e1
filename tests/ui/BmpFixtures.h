#pragma once
// Small images made inside the tests: PNG written with libpng in every
// colour type and depth, JPEG with libjpeg, BMP by hand.
#include <cstdint>
#include <string>
#include <vector>

namespace bmpfixtures {

using Bytes = std::vector<uint8_t>;

// One PNG: rows in the file's own sample layout (already packed for low
// depths, big-endian for 16-bit), plus what its colour type needs.
struct PngSpec {
    int width = 0;
    int height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows;
    std::vector<uint8_t> palette;       // r, g, b per entry
    std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
    int transparentGrey = -1;           // tRNS for grey images
};
Bytes EncodePng(const PngSpec& spec);

// A plain 8-bit RGB or RGBA PNG from 0xAARRGGBB pixels, row by row.
Bytes EncodeRgbPng(int width, int height, const std::vector<uint32_t>& argb, bool withAlpha);

// Baseline JPEG at the highest quality: components 3 (rgb holds r, g, b per
// pixel) or 1 (grey levels).
Bytes EncodeJpeg(int width, int height, int components, const Bytes& samples);

// A BMP file: 24 or 32 bits, bottom-up unless topDown, pixels 0xAARRGGBB.
Bytes EncodeBmp(int width, int height, int bitCount, bool topDown,
                const std::vector<uint32_t>& argb);

bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace bmpfixtures
