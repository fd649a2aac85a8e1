/*
 * Copies surface pixels into packed rows for comparison, and converts between surfaces and PNG
 * files through libpng's simplified API. Pixels stay in blue-green-red order in memory on both
 * paths, so what ReadPng returns can be compared with what PackedRows cut out.
 */
#include "tests/support/PngWriter.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

std::vector<uint8_t> PackedRows(const SurfaceView& surface) {
    return PackedRows(surface, 0, 0, surface.width, surface.height);
}

std::vector<uint8_t> PackedRows(const SurfaceView& surface, int x, int y, int width, int height) {
    std::vector<uint8_t> rows;
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // The right edge comes from the uncut x, so a part left of the surface is lost rather than
    // shifted: x = -5 with width 20 gives columns 0 to 14.
    const int right = std::min(x + width, surface.width);
    const int bottom = std::min(y + height, surface.height);
    if (surface.pixels == nullptr || left >= right || top >= bottom) {
        return rows;
    }
    const size_t bytes = static_cast<size_t>(surface.bitsPerPixel / 8);
    for (int row = top; row < bottom; ++row) {
        const uint8_t* first = surface.pixels + static_cast<size_t>(surface.stride) * row +
                               bytes * static_cast<size_t>(left);
        rows.insert(rows.end(), first, first + bytes * static_cast<size_t>(right - left));
    }
    return rows;
}

bool WritePng(const std::string& path, const SurfaceView& surface) {
    if (surface.width <= 0 || surface.height <= 0 || surface.pixels == nullptr ||
        (surface.bitsPerPixel != 24 && surface.bitsPerPixel != 32)) {
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.width);
    image.height = static_cast<png_uint_32>(surface.height);
    image.format = surface.bitsPerPixel == 32 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The row stride counts components, which for 8-bit channels are bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, surface.pixels, surface.stride,
                                   nullptr) != 0;
}

// A file that cannot be opened or parsed leaves out untouched; a failure while decoding leaves its
// size set and its pixels incomplete.
bool ReadPng(const std::string& path, int channels, PngImage& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // Set before PNG_IMAGE_SIZE, which depends on it: 10 by 4 pixels take 120 bytes with three
    // channels, 160 with four. libpng converts the file's own layout to this one.
    image.format = channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.channels = channels == 4 ? 4 : 3;
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace testsupport
