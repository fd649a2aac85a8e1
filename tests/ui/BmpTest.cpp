// Bitmaps from PNG, JPEG and BMP, from memory and from files; the arena.
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <utility>
#include <random>

#include "BmpFixtures.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "ui/CBmp.h"
#include "ui/CMemoryArena.h"

using namespace bmpfixtures;

namespace {

// Five pixels do not fill whole bytes at 1, 2 or 4 bits, so packed rows end in a partly used byte.
constexpr int kW = 5;
constexpr int kH = 3;

// A pattern that changes along both axes, so swapped or shifted pixels show up. Results run from 0
// to levels - 1; over this picture the sum reaches 22 at most, so it wraps at 2, 4 and 16 levels
// but not at 256.
int Level(int x, int y, int levels) {
    return (x * 3 + y * 5) % levels;
}

// The parts are not masked, so each must already lie in 0 to 255.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Entry 3 is red 120, green 195, blue 21, that is 0xFF78C315. The masks wrap the channels for high
// entries, where 255 - i * 20 goes negative.
uint32_t PaletteColour(int i) {
    return Argb(0xFF, (i * 40) & 0xFF, (255 - i * 20) & 0xFF, (i * 7) & 0xFF);
}

// What a pixel should read as, 0xAARRGGBB (alpha 0xFF for opaque images).
using Expect = std::function<uint32_t(int x, int y)>;

struct PngCase {
    // Becomes the end of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    int colourType;
    int bitDepth;
    bool transparency;  // a tRNS chunk
    bool interlaced;
};

// Packs samples of the given depth big-endian, as PNG rows hold them.
void PutSample(Bytes& row, int index, int depth, int value) {
    // PNG stores 16-bit samples high byte first.
    if (depth == 16) {
        row.push_back(static_cast<uint8_t>(value >> 8));
        row.push_back(static_cast<uint8_t>(value));
    } else if (depth == 8) {
        row.push_back(static_cast<uint8_t>(value));
    } else {
        // Below 8 bits the first sample takes the highest bits. At depth 2, index 1 gets shift 8 -
        // 2 * 2 = 4, so value 3 adds 0x30.
        const int perByte = 8 / depth;
        // A new byte starts whenever the previous one is full. This relies on index counting up
        // from 0 in each row without gaps.
        if (index % perByte == 0) {
            row.push_back(0);
        }
        const int shift = 8 - depth * (index % perByte + 1);
        row.back() = static_cast<uint8_t>(row.back() | value << shift);
    }
}

// Sets expect first and then derives the rows from the same formulas, so the encoded samples and
// the expected colours stay in step. The lambdas copy the case and the level count because expect
// is used after this function has returned.
PngSpec BuildPng(const PngCase& c, Expect& expect) {
    PngSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.colourType = c.colourType;
    spec.bitDepth = c.bitDepth;
    spec.interlaced = c.interlaced;
    const int depth = c.bitDepth;
    // The number of distinct samples: 2, 4 or 16 at low depths. 16-bit images also use 256 levels,
    // widened below.
    const int levels = depth >= 8 ? 256 : 1 << depth;
    // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, so cutting off the low byte and
    // scaling with rounding both give back 0xAB.
    const int wide =
        depth == 16 ? 257 : 1;  // 16-bit samples keep the 8-bit value in their high byte
    switch (c.colourType) {
        case PNG_COLOR_TYPE_GRAY:
            if (c.transparency) {
                // Level(1, 0) is 3, so in the keyed 8-bit image the pixel at column 1 of row 0 is
                // the one made transparent.
                spec.transparentGrey = Level(1, 0, levels) * wide;
            }
            expect = [levels, c](int x, int y) {
                const int l = Level(x, y, levels);
                // Stretches the level to 0 to 255: at 2 bits level 2 becomes 2 * 255 / 3 = 170.
                // The division leaves no remainder, as 255 is a multiple of 1, 3, 15 and 255.
                const uint32_t g = static_cast<uint32_t>(l * 255 / (levels - 1));
                const bool clear = c.transparency && l == Level(1, 0, levels);
                return Argb(clear ? 0 : 0xFF, g, g, g);
            };
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            expect = [](int x, int y) {
                const uint32_t g = static_cast<uint32_t>(Level(x, y, 256));
                // Alpha rises by column from 0 to 240, so the first column is fully clear while
                // its grey must still be read back.
                return Argb(static_cast<uint32_t>(x * 60), g, g, g);
            };
            break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
            expect = [c](int x, int y) {
                const uint32_t l = static_cast<uint32_t>(Level(x, y, 256));
                // Alpha depends on the row here, 0, 100 and 200, while the colour varies along
                // both axes.
                const uint32_t a = c.colourType == PNG_COLOR_TYPE_RGB_ALPHA
                                       ? static_cast<uint32_t>(y * 100)
                                       : 0xFF;
                // Multiplication binds tighter than the mask, so it is the product that wraps:
                // level 22 gives 286 for blue, which becomes 30.
                return Argb(a, l * 7 & 0xFF, 255 - l, l * 13 & 0xFF);
            };
            break;
        case PNG_COLOR_TYPE_PALETTE:
            // Fills as many entries as the depth can address, so any sample value has a colour.
            for (int i = 0; i < levels; ++i) {
                const uint32_t p = PaletteColour(i);
                spec.palette.insert(spec.palette.end(),
                                    {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                     static_cast<uint8_t>(p)});
                if (c.transparency) {
                    // The cast wraps like the mask in the expectation below: entry 5 gives 300,
                    // stored as 44.
                    spec.paletteAlpha.push_back(static_cast<uint8_t>(i * 60));
                }
            }
            expect = [levels, c](int x, int y) {
                const int i = Level(x, y, levels);
                const uint32_t a = c.transparency ? static_cast<uint32_t>(i * 60 & 0xFF) : 0xFF;
                // The palette colour comes with alpha 0xFF, which is cut off before the entry's
                // own alpha goes in.
                return (PaletteColour(i) & 0xFFFFFF) | a << 24;
            };
            break;
    }
    for (int y = 0; y < kH; ++y) {
        Bytes row;
        // Restarting per row makes PutSample open a fresh byte, as PNG rows begin on a byte
        // boundary.
        int index = 0;
        for (int x = 0; x < kW; ++x) {
            // Colour types take their samples from this expected pixel. Grey and palette images
            // store the level itself, because the expected colour is already scaled or looked up.
            const uint32_t e = expect(x, y);
            const int r = static_cast<int>(e >> 16 & 0xFF);
            const int g = static_cast<int>(e >> 8 & 0xFF);
            const int b = static_cast<int>(e & 0xFF);
            const int a = static_cast<int>(e >> 24);
            switch (c.colourType) {
                case PNG_COLOR_TYPE_GRAY:
                    PutSample(row, index++, depth, Level(x, y, levels) * wide);
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    // Each pixel uses two sample indexes here, grey and then alpha.
                    PutSample(row, index++, depth, g * wide);
                    PutSample(row, index++, depth, a * wide);
                    break;
                case PNG_COLOR_TYPE_RGB:
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    PutSample(row, index++, depth, r * wide);
                    PutSample(row, index++, depth, g * wide);
                    PutSample(row, index++, depth, b * wide);
                    if (c.colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
                        PutSample(row, index++, depth, a * wide);
                    }
                    break;
                case PNG_COLOR_TYPE_PALETTE:
                    PutSample(row, index++, depth, Level(x, y, levels));
                    break;
            }
        }
        spec.rows.push_back(row);
    }
    return spec;
}

// Holds no state; it exists to carry the PngCase parameter into the test body.
class PngDepthTest : public ::testing::TestWithParam<PngCase> {};

// Encodes the case, loads it from memory and compares every pixel. Alpha is expected from the
// colour type or from a tRNS chunk, and it decides between 32-bit and 24-bit surfaces.
TEST_P(PngDepthTest, DecodesToBgrOrBgraWithTheRightPixels) {
    const PngCase& c = GetParam();
    // Filled in by BuildPng, so it may be called only after the next statement.
    Expect expect;
    const Bytes png = EncodePng(BuildPng(c, expect));
    ASSERT_FALSE(png.empty());
    CBmp bmp;
    // The picture comes from the bytes passed in; no file is created for this path.
    ASSERT_EQ(0, bmp.LoadFile(u"skin\\image.png", false, png.data(), png.size()));
    const bool alpha = c.transparency || c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                       c.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    EXPECT_EQ(kW, bmp.GetWidth());
    EXPECT_EQ(kH, bmp.GetHeight());
    EXPECT_EQ(alpha ? 32 : 24, bmp.GetBitsPerPixel());
    EXPECT_EQ(alpha, bmp.HasAlpha());
    EXPECT_FALSE(bmp.HasColourKey());
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Without alpha the pixel reads back with a zero top byte, so the 0xFF of the
            // expectation is masked off.
            const uint32_t want = alpha ? expect(x, y) : expect(x, y) & 0xFFFFFF;
            EXPECT_EQ(want, bmp.GetPixel(x, y, false)) << "pixel " << x << "," << y;
        }
    }
}

// The last argument names each test after its case, so a failure shows the colour type and depth
// directly. A new kind of image needs one more line here, and perhaps a branch in BuildPng.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, PngDepthTest,
    ::testing::Values(PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"grey8_keyed", PNG_COLOR_TYPE_GRAY, 8, true, false},
                      PngCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, false, true},
                      PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      PngCase{"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
                      PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      PngCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
                      PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      PngCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                      PngCase{"palette4_alpha", PNG_COLOR_TYPE_PALETTE, 4, true, false}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// A per-test folder under the system's temporary folder.
class BmpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the path is kept in a writable
        // string and stored only once the folder exists.
        std::string pattern = (std::filesystem::temp_directory_path() / "bmp-test-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
    }
    // Removes the folder with whatever the test wrote into it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // LoadFile takes char16_t paths, while the fixture writes files through the native narrow
    // form.
    std::u16string WidePath(const std::string& name) const {
        return platform::FromNativePath(Path(name));
    }

    std::string dir_;
};

TEST(BmpPng, ColourKeyedImageSkipsItsTopLeftColourWhenDrawn) {
    const uint32_t key = 0xFF00FF;
    // The top-left pixel has the key colour, and the picture is saved without alpha, so the key
    // alone can make it see-through.
    const Bytes png = EncodeRgbPng(2, 1, {0xFF000000 | key, 0xFF102030}, false);
    CBmp icon;
    ASSERT_EQ(0, icon.LoadFile(u"icon.png", true, png.data(), png.size()));
    EXPECT_TRUE(icon.HasColourKey());
    CMemDC target;
    BitmapFormat format;
    format.width = 2;
    format.height = 1;
    target.Create(format);
    // Both target pixels start out alike, so any difference afterwards comes from the drawing.
    target.SetPixel(0, 0, 0x445566, false);
    target.SetPixel(1, 0, 0x445566, false);
    target.DrawBitmap(icon, 0, 0);
    // The keyed pixel left the background in place, and the other one replaced it.
    EXPECT_EQ(0x445566u, target.GetPixel(0, 0, false));
    EXPECT_EQ(0x102030u, target.GetPixel(1, 0, false));
}

TEST(BmpPng, AlphaImageBlendsIntoTheSurface) {
    const Bytes png = EncodeRgbPng(1, 1, {0x80FFFFFF}, true);
    CBmp glass;
    ASSERT_EQ(0, glass.LoadFile(u"glass.png", false, png.data(), png.size()));
    CMemDC target;
    BitmapFormat format;
    format.width = 1;
    format.height = 1;
    target.Create(format);
    target.SetPixel(0, 0, 0, false);
    target.DrawBitmap(glass, 0, 0);
    // White at alpha 128 over black gives 255 * 128 >> 8 = 127, which is 0x7F and not 0x80.
    EXPECT_EQ(0x7F7F7Fu, target.GetPixel(0, 0, false));
}

// Covers two kinds of failure: damage found during decoding, after which a new bitmap has no
// buffer, and a wrong signature, which must leave an earlier picture intact.
TEST(BmpPng, BrokenStreamsFailAndLeaveNoPixels) {
    const Bytes good = EncodeRgbPng(4, 4, std::vector<uint32_t>(16, 0xFF336699), false);
    Bytes badCrc = good;
    // The signature, the chunk's length and type, and its 13 data bytes take 29 bytes, so byte 30
    // lies in the stored checksum.
    badCrc[30] ^= 0x55;  // inside the header chunk
    Bytes noSignature = good;
    noSignature[1] = 'X';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size()) / 2)},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"bad header checksum", badCrc},
        {"empty", Bytes{}},
    };
    for (const auto& [name, bytes] : cases) {
        CBmp bmp;
        // An empty vector may give a null pointer, so the empty case passes a real pointer with
        // size 0 and tests the size alone.
        EXPECT_EQ(-1, bmp.LoadFile(u"x.png", false, bytes.empty() ? good.data() : bytes.data(),
                                   bytes.size()))
            << name;
        EXPECT_EQ(nullptr, bmp.GetBuffer()) << name;
    }
    // A wrong signature is turned away before the surface is touched.
    CBmp kept;
    ASSERT_EQ(0, kept.LoadFile(u"x.png", false, good.data(), good.size()));
    EXPECT_EQ(-1, kept.LoadFile(u"x.png", false, noSignature.data(), noSignature.size()));
    // The picture from the first load must still be there after the failed one.
    EXPECT_EQ(0x336699u, kept.GetPixel(3, 3, false));
}

// The bytes are a valid PNG throughout, so the name alone can cause the failures.
TEST(BmpLoadFile, ExtensionIsComparedExactlyAndTheKeyFlagIsSetEvenOnFailure) {
    const Bytes png = EncodeRgbPng(1, 1, {0xFF010203}, false);
    // Upper case, an unsupported type, no extension, and a name where .png is not the last
    // extension are all refused.
    for (const char16_t* path :
         {u"image.PNG", u"image.JPG", u"image.gif", u"image", u"a.png.txt"}) {
        CBmp bmp;
        EXPECT_EQ(-1, bmp.LoadFile(path, true, png.data(), png.size()));
        // The flag follows the argument even though nothing was loaded.
        EXPECT_TRUE(bmp.HasColourKey());
    }
    CBmp bmp;
    // The dot in the folder name must not be mistaken for the start of the extension.
    EXPECT_EQ(0, bmp.LoadFile(u"folder.v2\\image.png", false, png.data(), png.size()));
}

// The library's plain red, green, blue rows, turned round by hand.
std::vector<uint32_t> PlainJpegPixels(const Bytes& jpeg, int& width, int& height) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header chooses a default output space, so the override has to come after it and
    // before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    std::vector<uint32_t> pixels;
    Bytes row(static_cast<size_t>(width) * 3);
    // libjpeg advances output_scanline itself, and the rows must all be read before
    // jpeg_finish_decompress.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < width; ++x) {
            // Gives 0x00RRGGBB, the form GetPixel returns for a 24-bit surface.
            pixels.push_back(static_cast<uint32_t>(row[x * 3]) << 16 | row[x * 3 + 1] << 8 |
                             row[x * 3 + 2]);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// JPEG loses detail, so the result is compared with a plain decode of the same stream and not with
// the source samples. That allows an exact match even on noise.
TEST(BmpJpeg, ColourPicturesDecodeToThePlainLibraryPixels) {
    // The fixed seed gives the same sample sequence on each run.
    std::mt19937 random(49);
    // The sizes include a single pixel and widths and heights that are not multiples of the
    // 8-pixel JPEG block.
    for (const auto& [width, height] : {std::pair{1, 1}, {17, 9}, {240, 320}, {33, 64}}) {
        Bytes rgb(static_cast<size_t>(width) * height * 3);
        for (uint8_t& sample : rgb) {
            sample = static_cast<uint8_t>(random());
        }
        const Bytes jpeg = EncodeJpeg(width, height, 3, rgb);
        int plainWidth = 0;
        int plainHeight = 0;
        const std::vector<uint32_t> plain = PlainJpegPixels(jpeg, plainWidth, plainHeight);
        CBmp bmp;
        // The first size differs between these checks and the loops below, so the dimensions are
        // settled before pixels are indexed.
        ASSERT_EQ(0, bmp.LoadFile(u"avatar.jpg", false, jpeg.data(), jpeg.size()));
        ASSERT_EQ(plainWidth, bmp.GetWidth());
        ASSERT_EQ(plainHeight, bmp.GetHeight());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(plain[static_cast<size_t>(y) * width + x], bmp.GetPixel(x, y, false))
                    << width << "x" << height << " at " << x << "," << y;
            }
        }
    }
}

TEST(BmpJpeg, ColourAndGreyPictures) {
    // Flat 8x8 blocks survive the highest quality within a step or two.
    Bytes rgb;
    for (int i = 0; i < 16 * 8; ++i) {
        // The colour changes at column 8, exactly on a block edge, so neither block contains a
        // step.
        const bool left = i % 16 < 8;
        rgb.insert(rgb.end(), {static_cast<uint8_t>(left ? 200 : 20), 100,
                               static_cast<uint8_t>(left ? 30 : 220)});
    }
    const Bytes colour = EncodeJpeg(16, 8, 3, rgb);
    CBmp bmp;
    ASSERT_EQ(0, bmp.LoadFile(u"avatar.jpg", false, colour.data(), colour.size()));
    EXPECT_EQ(16, bmp.GetWidth());
    EXPECT_EQ(8, bmp.GetHeight());
    EXPECT_EQ(24, bmp.GetBitsPerPixel());
    EXPECT_FALSE(bmp.HasAlpha());
    // Allows a difference of three per channel, enough for the rounding of a flat block but not
    // for swapped red and blue.
    auto near = [](uint32_t pixel, int r, int g, int b) {
        return std::abs(static_cast<int>(pixel >> 16 & 0xFF) - r) <= 3 &&
               std::abs(static_cast<int>(pixel >> 8 & 0xFF) - g) <= 3 &&
               std::abs(static_cast<int>(pixel & 0xFF) - b) <= 3;
    };
    // The sampled points lie inside their own flat half, one on each side of the edge.
    EXPECT_TRUE(near(bmp.GetPixel(2, 2, false), 200, 100, 30))
        << std::hex << bmp.GetPixel(2, 2, false);
    EXPECT_TRUE(near(bmp.GetPixel(12, 5, false), 20, 100, 220))
        << std::hex << bmp.GetPixel(12, 5, false);

    const Bytes grey = EncodeJpeg(8, 8, 1, Bytes(64, 90));
    // The same bitmap is loaded again, so the grey picture must replace the colour one of another
    // size.
    ASSERT_EQ(0, bmp.LoadFile(u"avatar.jpg", false, grey.data(), grey.size()));
    const uint32_t p = bmp.GetPixel(4, 4, false);
    // Multiplying the low byte by 0x010101 repeats it in three channels, 0x5A giving 0x5A5A5A, so
    // equality means the pixel is a pure grey.
    EXPECT_EQ((p & 0xFF) * 0x010101u, p);
    EXPECT_NEAR(90, static_cast<int>(p & 0xFF), 2);
}

TEST(BmpJpeg, CorruptOrTruncatedPicturesFail) {
    const Bytes good = EncodeJpeg(16, 16, 1, Bytes(256, 40));
    Bytes noMarkers = good;
    // Starting at 2 keeps the opening marker, so the stream still begins like a JPEG and the
    // failure has to come from the header behind it.
    for (size_t i = 2; i < 40 && i < noMarkers.size(); ++i) {
        noMarkers[i] = 0xFF;
    }
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size()) * 2 / 3)},
        {"header only", Bytes(good.begin(), good.begin() + 20)},
        {"not a jpeg", Bytes(100, 0x42)},
        {"broken header", noMarkers},
    };
    // A new bitmap for each case means the null buffer check cannot be affected by an earlier
    // load.
    for (const auto& [name, bytes] : cases) {
        CBmp bmp;
        EXPECT_EQ(-1, bmp.LoadFile(u"avatar.jpg", false, bytes.data(), bytes.size())) << name;
        EXPECT_EQ(nullptr, bmp.GetBuffer()) << name;
    }
}

// Here LoadFile gets no bytes and must read the files itself; one bitmap is reused for both
// formats.
TEST_F(BmpFiles, JpegAndPngFromFilesMatchTheBytes) {
    const Bytes png = EncodeRgbPng(2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}, false);
    const Bytes jpg = EncodeJpeg(8, 8, 1, Bytes(64, 128));
    ASSERT_TRUE(WriteFile(Path("a.png"), png));
    ASSERT_TRUE(WriteFile(Path("a.jpg"), jpg));
    CBmp fromFile;
    ASSERT_EQ(0, fromFile.LoadFile(WidePath("a.png"), false));
    // The last of the four pixels, so both the row and the column order matter.
    EXPECT_EQ(0xAABBCCu, fromFile.GetPixel(1, 1, false));
    ASSERT_EQ(0, fromFile.LoadFile(WidePath("a.jpg"), false));
    EXPECT_EQ(8, fromFile.GetWidth());
    // A missing file is reported as -1.
    EXPECT_EQ(-1, fromFile.LoadFile(WidePath("missing.png"), false));
}

// The three files hold the same picture, so the same pixels must come back whatever the row order
// and depth.
TEST_F(BmpFiles, BmpRowsBottomUpTopDownAndThirtyTwoBits) {
    const std::vector<uint32_t> pixels = {0xFF010203, 0xFF040506, 0xFF070809,   // row 0
                                          0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};  // row 1
    struct Case {
        const char* file;
        int bits;
        bool topDown;
    };
    for (const Case& c :
         {Case{"up24.bmp", 24, false}, Case{"down24.bmp", 24, true}, Case{"up32.bmp", 32, false}}) {
        // Bottom-up files store row 1 first; a loader that ignored this would return 0x0A0B0C at
        // the top left.
        ASSERT_TRUE(WriteFile(Path(c.file), EncodeBmp(3, 2, c.bits, c.topDown, pixels)));
        CBmp bmp;
        ASSERT_EQ(0, bmp.LoadFile(WidePath(c.file), false)) << c.file;
        EXPECT_EQ(c.bits, bmp.GetBitsPerPixel()) << c.file;
        EXPECT_EQ(c.bits == 32, bmp.HasAlpha()) << c.file;
        // One number fits both depths, since three 32-bit pixels also take 12 bytes.
        EXPECT_EQ(12, bmp.GetStride()) << c.file;  // 24 bits: 9 bytes a row, kept aligned to 12
        // Alpha survives only in the 32-bit file, so it is masked out of the expectation at 24
        // bits.
        const uint32_t mask = c.bits == 32 ? 0xFFFFFFFF : 0xFFFFFF;
        EXPECT_EQ(pixels[0] & mask, bmp.GetPixel(0, 0, false)) << c.file;
        EXPECT_EQ(pixels[5] & mask, bmp.GetPixel(2, 1, false)) << c.file;
    }
}

// Each case damages one part of a valid 102-byte file, 54 header bytes and four rows of 12, and
// must leave the bitmap without pixels.
TEST_F(BmpFiles, BmpHeadersAreCheckedBeforeAnyRowIsRead) {
    const Bytes good = EncodeBmp(4, 4, 24, false, std::vector<uint32_t>(16, 0xFF808080));
    // Returns a changed copy, so the cases do not affect one another. The offsets used below are
    // 10 for the start of the pixels, 18 for width, 22 for height, 28 for bits per pixel and 30
    // for compression; the values are little-endian.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(at));
        return out;
    };
    // The huge height is 0x40000000 rows. The most negative one, 0x80000000, cannot be negated in
    // 32 bits, so it needs its own case beside ordinary top-down heights. The width is -4, and the
    // pixel offset of 240 lies beyond the 102 bytes of the file.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"short header", Bytes(good.begin(), good.begin() + 40)},
        {"rows cut short", Bytes(good.begin(), good.end() - 5)},
        {"run-length compressed", patched(30, {1, 0, 0, 0})},
        {"8 bits per pixel", patched(28, {8, 0})},
        {"zero height", patched(22, {0, 0, 0, 0})},
        {"huge height", patched(22, {0, 0, 0, 0x40})},
        {"most negative height", patched(22, {0, 0, 0, 0x80})},
        {"negative width", patched(18, {0xFC, 0xFF, 0xFF, 0xFF})},
        {"pixels past the end", patched(10, {0xF0, 0, 0, 0})},
        {"no signature", patched(0, {'X', 'Y'})},
    };
    for (const auto& [name, bytes] : cases) {
        // The same name is written again each time, which replaces the previous contents.
        ASSERT_TRUE(WriteFile(Path("bad.bmp"), bytes));
        CBmp bmp;
        EXPECT_EQ(-1, bmp.LoadFile(WidePath("bad.bmp"), false)) << name;
        EXPECT_EQ(nullptr, bmp.GetBuffer()) << name;
    }
}

// The file is blue and the bytes are red, so the colour read back tells which source was used.
TEST_F(BmpFiles, BmpIsReadFromTheFileEvenWhenBytesAreGiven) {
    ASSERT_TRUE(WriteFile(Path("k.bmp"), EncodeBmp(1, 1, 24, false, {0xFF0000FF})));
    const Bytes other = EncodeBmp(1, 1, 24, false, {0xFFFF0000});
    CBmp bmp;
    ASSERT_EQ(0, bmp.LoadFile(WidePath("k.bmp"), false, other.data(), other.size()));
    EXPECT_EQ(0x0000FFu, bmp.GetPixel(0, 0, false));
}

TEST(BmpResource, BitmapResourceBecomesA24BitSurface) {
    // The module receives a raw pointer to these bytes; static storage keeps it valid for the rest
    // of the run.
    static const Bytes bytes = EncodeBmp(2, 1, 32, false, {0x80112233, 0xFF445566});
    static platform::ResourceModule module;
    // The entry is named by the text of its number, and the load below asks for it with the
    // integer 7.
    module.Add({u"BITMAP", u"7", bytes.data(), bytes.size()});
    CBmp bmp;
    ASSERT_EQ(0, bmp.LoadBitmapResource(&module, 7, true));
    // The source has 32 bits, so this also checks the conversion: alpha 0x80 is dropped and the
    // colour stays 0x112233, not blended.
    EXPECT_EQ(24, bmp.GetBitsPerPixel());
    EXPECT_FALSE(bmp.HasAlpha());
    EXPECT_TRUE(bmp.HasColourKey());
    EXPECT_EQ(0x112233u, bmp.GetPixel(0, 0, false));
    EXPECT_EQ(0x445566u, bmp.GetPixel(1, 0, false));
    // No entry has the number 8, so the load fails.
    EXPECT_EQ(-1, bmp.LoadBitmapResource(&module, 8, false));
}

// The block serves a request only when it is smaller than the space left; an equal one goes to the
// heap and is counted.
TEST(BmpArena, AllocationsComeFromTheBlockUntilItIsStrictlyTooSmall) {
    CMemoryArena arena(CMemoryArena::kSmallScreenSize);
    // Leaves exactly 100 bytes in the block.
    uint8_t* first = arena.Allocate(CMemoryArena::kSmallScreenSize - 100);
    EXPECT_EQ(0u, arena.GetOverflowCount());
    uint8_t* overflow = arena.Allocate(100);  // exactly what is left: the heap
    EXPECT_EQ(1u, arena.GetOverflowCount());
    EXPECT_TRUE(overflow < first || overflow >= first + CMemoryArena::kSmallScreenSize);
    uint8_t* last = arena.Allocate(99);
    // 99 bytes still fit, and they begin right after the first allocation, so the overflow request
    // did not move the position.
    EXPECT_EQ(first + CMemoryArena::kSmallScreenSize - 100, last);
    arena.Reset();
    EXPECT_EQ(0u, arena.GetUsed());
    EXPECT_EQ(0u, arena.GetOverflowCount());
    // After the reset the block is handed out again from its start, so older pointers into it must
    // no longer be used.
    EXPECT_EQ(first, arena.Allocate(10));
}

// The arena is declared outside the inner scope so that it outlives the bitmap using its memory.
TEST(BmpArena, SurfacesOnAnArenaTakeTheirPixelsFromItAndNeverFreeThem) {
    CMemoryArena arena(4096);
    const Bytes png = EncodeRgbPng(4, 4, std::vector<uint32_t>(16, 0xFF0000FF), false);
    {
        CBmp bmp;
        bmp.SetArena(&arena);
        ASSERT_EQ(0, bmp.LoadFile(u"a.png", false, png.data(), png.size()));
        // Four 24-bit pixels make a stride of 12, so the surface takes 13 * 5 = 65 bytes.
        EXPECT_EQ(static_cast<size_t>(13 * 5), arena.GetUsed());  // (stride + 1) * (height + 1)
        ASSERT_EQ(0, bmp.LoadFile(u"a.png", false, png.data(), png.size()));
        // Loading again takes another 65 bytes, 130 in total: the first block is not given back
        // until the arena is reset.
        EXPECT_EQ(static_cast<size_t>(2 * 13 * 5), arena.GetUsed());
        EXPECT_EQ(0xFFu, bmp.GetPixel(3, 3, false));
    }
    arena.Reset();  // the bitmap's end freed nothing: no double free here
}

}  // namespace
