/*
 * Settles an unusable surface or a missing golden file first, then repacks the surface without row
 * padding so that it can be compared with the decoded PNG as one block of bytes. The golden file
 * is decoded to the surface's own channel count, which keeps the two buffers comparable. Update
 * mode is consulted only when the golden file does not exist, so an outdated picture has to be
 * deleted before it can be written anew.
 */
#include "tests/support/Snapshot.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {

bool UpdateRequested() {
    const char* v = std::getenv("VELOTAK_UPDATE_GOLDEN");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

PngImage Pack(const SurfaceView& s) {
    PngImage img;
    img.width = s.width;
    img.height = s.height;
    img.channels = s.bitsPerPixel / 8;
    const size_t row = static_cast<size_t>(s.width) * img.channels;
    img.pixels.resize(row * s.height);
    for (int y = 0; y < s.height; ++y) {
        // Rows are copied one at a time because the stride may exceed the visible bytes: 240
        // pixels at 24 bits take 720 bytes, and any padding after them is dropped here.
        std::memcpy(&img.pixels[y * row], s.pixels + static_cast<ptrdiff_t>(y) * s.stride, row);
    }
    return img;
}

// Red where the pictures differ, the golden picture at half brightness elsewhere.
void WriteDiff(const std::string& path, const PngImage& golden, const PngImage& actual) {
    const int w = std::max(golden.width, actual.width);
    const int h = std::max(golden.height, actual.height);
    std::vector<uint8_t> out(static_cast<size_t>(w) * 3 * h, 0);
    const auto at = [](const PngImage& img, int x, int y) -> const uint8_t* {
        // A point outside a picture gives null, so an area covered by only one of them counts as
        // different: a 3x2 picture against a 2x2 one gets a red third column.
        if (x >= img.width || y >= img.height) {
            return nullptr;
        }
        return &img.pixels[(static_cast<size_t>(y) * img.width + x) * img.channels];
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* g = at(golden, x, y);
            const uint8_t* a = at(actual, x, y);
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 3];
            // Both pictures must have the same channel count. A fourth channel takes part in the
            // comparison but not in the diff.
            const bool same = g && a && std::memcmp(g, a, golden.channels) == 0;
            if (!same) {
                o[2] = 0xFF;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                o[k] = g[k] / 2;
            }
        }
    }
    WritePng(path, SurfaceView{w, h, 24, w * 3, out.data()});
}

}  // namespace

std::string GoldenDirectory(const std::string& suite) {
    const char* root = std::getenv("VELOTAK_SOURCE_DIR");
    // An empty variable counts as unset and falls back to the root compiled in.
    const std::string base = root != nullptr && *root ? root : VELOTAK_SOURCE_ROOT;
    return base + "/tests/" + suite + "/golden";
}

::testing::AssertionResult MatchesGolden(const std::string& suite, const std::string& name,
                                         const SurfaceView& actual) {
    if (actual.pixels == nullptr || actual.width <= 0 || actual.height <= 0) {
        return ::testing::AssertionFailure() << "surface for " << name << " is empty";
    }
    const std::string dir = GoldenDirectory(suite);
    const std::string goldenPath = dir + "/" + name + ".png";
    if (!std::filesystem::exists(goldenPath)) {
        // A failed write falls through to the failure below, as if no update had been requested.
        if (UpdateRequested() && WritePng(goldenPath, actual)) {
            return ::testing::AssertionSuccess() << "wrote " << goldenPath;
        }
        return ::testing::AssertionFailure() << "golden picture " << goldenPath
                                             << " is missing (VELOTAK_UPDATE_GOLDEN=1 writes it)";
    }
    const PngImage got = Pack(actual);
    PngImage golden;
    if (!ReadPng(goldenPath, got.channels, golden)) {
        return ::testing::AssertionFailure() << "cannot read " << goldenPath;
    }
    // The sizes are compared too, since a 2x6 and a 3x4 picture hold equally many bytes.
    if (golden.width == got.width && golden.height == got.height && golden.pixels == got.pixels) {
        return ::testing::AssertionSuccess();
    }
    const std::string actualPath = dir + "/" + name + ".actual.png";
    const std::string diffPath = dir + "/" + name + ".diff.png";
    WritePng(actualPath, actual);
    WriteDiff(diffPath, golden, got);
    std::ostringstream size;
    size << got.width << "x" << got.height << " against " << golden.width << "x" << golden.height;
    return ::testing::AssertionFailure()
           << name << " differs from its golden picture (" << size.str() << "); see " << actualPath
           << " and " << diffPath;
}

}  // namespace testsupport
