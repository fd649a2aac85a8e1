// The row-wise blends (a translucent fill, a bitmap with its own alpha)
// against the plain rule applied one pixel at a time: every alpha class,
// run lengths around the 16-pixel blocks, every start offset in a block,
// 24- and 32-bit surfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/CMemDC.h"

namespace {

// The widest run starts at column 16 and is 47 long, so it covers columns 16 to 62 and leaves
// column 63 free to show an overrun.
constexpr int kWidth = 64;
// Row 0 stays outside both drawings: the line goes on row 1, the bitmap on rows 1 and 2.
constexpr int kHeight = 3;

// Fills the whole buffer, row padding included, with a repeatable byte sequence. It returns void
// because gtest's ASSERT macros need that.
void Make(CMemDC& dc, int bits, uint32_t seed) {
    BitmapFormat f;
    f.width = kWidth;
    f.height = kHeight;
    f.bitsPerPixel = bits;
    dc.Create(f);
    ASSERT_NE(dc.GetBuffer(), nullptr);
    uint8_t* p = dc.GetBuffer();
    for (size_t i = 0; i < static_cast<size_t>(dc.GetStride()) * kHeight; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods.
        p[i] = static_cast<uint8_t>(seed >> 16);
    }
}

// Copies padding and the fourth byte of 32-bit pixels too, so a comparison also sees writes
// outside the run.
std::vector<uint8_t> Bytes(const CMemDC& dc) {
    const uint8_t* p = dc.GetBuffer();
    return std::vector<uint8_t>(p, p + static_cast<size_t>(dc.GetStride()) * kHeight);
}

// The plain rule: each of the three colour bytes becomes
// (c * a + p * (255 - a)) >> 8; any further byte of the pixel stays.
void PlainBlend(uint8_t* p, uint32_t colour) {
    // With alpha 128, channel 225 over 100 gives (28800 + 12700) >> 8 = 162. Dividing by 256
    // rather than 255 means the ends are not exact: alpha 255 turns 225 into 224, and alpha 0
    // turns a background of 100 into 99.
    const uint32_t a = colour >> 24;
    for (int c = 0; c < 3; ++c) {
        const uint32_t channel = (colour >> (8 * c)) & 0xFF;
        p[c] = static_cast<uint8_t>((channel * a + p[c] * (255 - a)) >> 8);
    }
}

struct RunCase {
    int x;
    int length;
};

std::vector<RunCase> Runs() {
    std::vector<RunCase> runs;
    // Starts 0 to 16 take in the 16 offsets of a block and the first pixel of the next one. The
    // lengths sit on either side of one and two blocks, and 47 leaves the longest tail, 15 pixels.
    for (int x = 0; x < 17; ++x) {
        for (int length : {1, 2, 15, 16, 17, 31, 32, 33, 47}) {
            if (x + length <= kWidth) {
                runs.push_back({x, length});
            }
        }
    }
    return runs;
}

const uint32_t kAlphas[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};

}  // namespace

TEST(BlendRows, TranslucentRunMatchesThePlainRule) {
    for (int bits : {24, 32}) {
        for (uint32_t alpha : kAlphas) {
            for (const RunCase& run : Runs()) {
                // The three colour bytes differ, so swapped channels would show up.
                const uint32_t colour = (alpha << 24) | 0x3D9AE1u;
                CMemDC dc;
                // Lengths stay below 100, so no two runs share a seed.
                Make(dc, bits, static_cast<uint32_t>(run.x * 100 + run.length));
                std::vector<uint8_t> expected = Bytes(dc);
                const int bytes = bits / 8;
                // A line whose ends meet draws nothing.
                const int end = run.length == 1 ? run.x : run.x + run.length;
                for (int x = run.x; x < end; ++x) {
                    // An opaque line is expected to store the colour itself. The plain rule would
                    // lose a step here, 225 becoming 224.
                    if (alpha == 0xFF) {
                        for (int c = 0; c < 3; ++c) {
                            expected[dc.GetStride() + x * bytes + c] =
                                static_cast<uint8_t>(colour >> (8 * c));
                        }
                        // Opaque lines also set the fourth byte, whereas the blend leaves it as it
                        // was.
                        if (bytes == 4) {
                            expected[dc.GetStride() + x * bytes + 3] = 0xFF;
                        }
                        continue;
                    }
                    PlainBlend(&expected[dc.GetStride() + x * bytes], colour);
                }
                // Both ends are drawn: x 5 with length 2 passes ends 5 and 6 and expects pixels 5
                // and 6.
                dc.DrawLine(run.x, 1, run.x + run.length - 1, 1, colour, false);
                ASSERT_EQ(Bytes(dc), expected) << bits << " bits, alpha " << alpha << ", x "
                                               << run.x << ", length " << run.length;
            }
        }
    }
}

TEST(BlendRows, AlphaBitmapMatchesThePlainRule) {
    for (int bits : {24, 32}) {
        for (const RunCase& run : Runs()) {
            CMemDC dc;
            CMemDC src;
            Make(dc, bits, static_cast<uint32_t>(run.x + 7 * run.length));
            BitmapFormat f;
            f.width = run.length;
            f.height = 2;
            f.bitsPerPixel = 32;
            src.Create(f);
            ASSERT_NE(src.GetBuffer(), nullptr);
            for (int y = 0; y < 2; ++y) {
                uint8_t* row = src.GetBuffer() + static_cast<size_t>(y) * src.GetStride();
                for (int x = 0; x < run.length; ++x) {
                    // The alphas change from pixel to pixel, and the second row is shifted by one,
                    // so a single block mixes the classes.
                    const uint32_t alpha = kAlphas[(x + y) % 6];
                    row[4 * x] = static_cast<uint8_t>(x * 31);
                    row[4 * x + 1] = static_cast<uint8_t>(y * 77 + x);
                    row[4 * x + 2] = static_cast<uint8_t>(200 - x);
                    row[4 * x + 3] = static_cast<uint8_t>(alpha);
                }
            }
            src.SetAlpha(true);
            std::vector<uint8_t> expected = Bytes(dc);
            const int bytes = bits / 8;
            for (int y = 0; y < 2; ++y) {
                const uint8_t* row = src.GetBuffer() + static_cast<size_t>(y) * src.GetStride();
                for (int x = 0; x < run.length; ++x) {
                    uint32_t pixel;
                    // The copy avoids an unaligned or mistyped read; on a little-endian machine
                    // byte 3, the alpha, lands in the top bits.
                    std::memcpy(&pixel, row + 4 * x, 4);
                    // Unlike the opaque line, a bitmap pixel with alpha 255 still follows the
                    // rule, 200 becoming 199, and the target's fourth byte stays.
                    PlainBlend(&expected[(y + 1) * dc.GetStride() + (run.x + x) * bytes], pixel);
                }
            }
            dc.DrawBitmap(src, run.x, 1);
            ASSERT_EQ(Bytes(dc), expected)
                << bits << " bits, x " << run.x << ", length " << run.length;
        }
    }
}
