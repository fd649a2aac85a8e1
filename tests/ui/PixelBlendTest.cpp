// The vector blending loops against the plain one on random rows: every
// length up to a few blocks, every alpha class, and the bytes around the
// row, which no loop may change.
#include "ui/PixelBlend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using pixelblend::Path;

// 150 pixels are 600 source bytes, more than nine AVX-512 registers of 64 bytes, so long rows and
// leftovers of many lengths are both covered.
constexpr int kMaxPixels = 150;
// The margins hold random bytes and are compared together with the row, so a write up to 16 bytes
// outside it shows as a difference.
constexpr int kMargin = 16;  // bytes before and after the row

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    // Drawn as int because the standard does not allow uint8_t as the type of this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(byte(random));
    }
    return bytes;
}

// Source alphas from every class: clear, opaque, and anything between.
void MixAlphas(std::mt19937& random, std::vector<uint8_t>& source) {
    const uint8_t classes[] = {0x00, 0xFF, 0x01, 0x80, 0xFE};
    std::uniform_int_distribution<int> pick(0, 7);
    // The alpha is the fourth byte of each source pixel. Picks 0 to 4 set a fixed class and 5 to 7
    // keep the random byte, so about three pixels in eight keep their random alpha.
    for (size_t a = 3; a < source.size(); a += 4) {
        const int k = pick(random);
        if (k < 5) {
            source[a] = classes[k];
        }
    }
}

// Paths the processor lacks are left out. Where none is available the comparing tests loop over
// nothing and pass.
std::vector<Path> VectorPaths() {
    std::vector<Path> paths;
    for (Path path : {Path::Sse2, Path::Avx2, Path::Avx512}) {
        if (pixelblend::Available(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

TEST(PixelBlend, PlainPathIsAlwaysThere) {
    EXPECT_TRUE(pixelblend::Available(Path::Plain));
    EXPECT_TRUE(pixelblend::Available(pixelblend::Widest()));
}

TEST(PixelBlend, AlphaRowsMatchThePlainLoop) {
    // The seed is fixed so that a failing row comes up again on the next run.
    std::mt19937 random(20240611);
    for (Path path : VectorPaths()) {
        for (int count = 0; count <= kMaxPixels; ++count) {
            // At count 0 the source is empty and the frame is just its two margins, 32 bytes that
            // must stay as they are.
            std::vector<uint8_t> source = RandomBytes(random, static_cast<size_t>(count) * 4);
            MixAlphas(random, source);
            const std::vector<uint8_t> frame =
                RandomBytes(random, static_cast<size_t>(count) * 3 + 2 * kMargin);
            // Both paths start from the same bytes, since the result depends on what lies under
            // the row.
            std::vector<uint8_t> expected = frame;
            std::vector<uint8_t> actual = frame;
            pixelblend::AlphaRow24(Path::Plain, source.data(), expected.data() + kMargin, count);
            pixelblend::AlphaRow24(path, source.data(), actual.data() + kMargin, count);
            ASSERT_EQ(actual, expected)
                << "path " << static_cast<int>(path) << ", " << count << " pixels";
        }
    }
}

TEST(PixelBlend, ColourRunsMatchThePlainLoop) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> rgb(0, 0xFFFFFF);
    for (Path path : VectorPaths()) {
        for (uint32_t alpha : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xC3u, 0xFEu, 0xFFu}) {
            for (int count = 0; count <= kMaxPixels; ++count) {
                // The alpha sits in the top byte, above the 24 random colour bits.
                const uint32_t colour = alpha << 24 | rgb(random);
                const std::vector<uint8_t> frame =
                    RandomBytes(random, static_cast<size_t>(count) * 3 + 2 * kMargin);
                std::vector<uint8_t> expected = frame;
                std::vector<uint8_t> actual = frame;
                pixelblend::ColourRun24(Path::Plain, expected.data() + kMargin, count, colour);
                pixelblend::ColourRun24(path, actual.data() + kMargin, count, colour);
                ASSERT_EQ(actual, expected) << "path " << static_cast<int>(path) << ", alpha "
                                            << alpha << ", " << count << " pixels";
            }
        }
    }
}

// The plain loop itself, on one pixel worked by hand.
TEST(PixelBlend, PlainLoopFollowsTheRule) {
    // Alpha 0x80 weighs the source by 128 and the frame by 255 - 128 = 127. The three channels
    // come to 32640 >> 8 = 127, 32385 >> 8 = 126 and 18416 >> 8 = 71.
    const uint8_t source[4] = {0xFF, 0x00, 0x80, 0x80};
    uint8_t frame[3] = {0x00, 0xFF, 0x10};
    pixelblend::AlphaRow24(Path::Plain, source, frame, 1);
    EXPECT_EQ(frame[0], (0xFF * 0x80 + 0x00 * 0x7F) >> 8);
    EXPECT_EQ(frame[1], (0x00 * 0x80 + 0xFF * 0x7F) >> 8);
    EXPECT_EQ(frame[2], (0x80 * 0x80 + 0x10 * 0x7F) >> 8);
    // One black and one white pixel: at alpha 0xFF the frame has weight 0, so both must end at the
    // same value, 65025 >> 8 = 254.
    uint8_t run[6] = {0, 0, 0, 255, 255, 255};
    pixelblend::ColourRun24(Path::Plain, run, 2, 0xFFFFFFFF);
    for (uint8_t b : run) {
        EXPECT_EQ(b, 254);  // alpha 0xFF gives channel * 255 >> 8
    }
}

}  // namespace
