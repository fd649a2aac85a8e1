// PNG decoding for CBmp through libpng. Every image comes out as 24-bit
// blue-green-red or, when it carries alpha (an alpha channel or a
// transparency chunk), 32-bit blue-green-red-alpha, whatever its depth,
// palette or grey level, so that the surface can draw it.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "ui/CBmp.h"

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct PngReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStructs() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

void ReadFromBitmap(png_structp png, png_bytep out, png_size_t wanted) {
    auto* bitmap = static_cast<CBmp*>(png_get_io_ptr(png));
    // A stream that ends early is an error, never rows of stale bytes.
    if (bitmap->TakeBytes(out, wanted) != wanted) {
        png_error(png, "PNG data ends early");
    }
}

void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void QuietWarning(png_structp, png_const_charp) {}

// Everything that libpng may leave by its long jump happens in here; the
// objects with destructors live in the caller.
int ReadPngImage(CBmp& bitmap, png_structp png, png_infop info, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) {
        return -1;
    }
    png_set_read_fn(png, &bitmap, ReadFromBitmap);
    png_set_sig_bytes(png, static_cast<int>(kSignatureBytes));
    png_set_user_limits(png, CBmp::kMaxImageSide, CBmp::kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);

    png_set_expand(png);  // palette to colour, low grey depths to 8 bits, transparency to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) {
        png_error(png, "unexpected channel count");
    }
    BitmapFormat format;
    format.width = static_cast<int32_t>(png_get_image_width(png, info));
    format.height = static_cast<int32_t>(png_get_image_height(png, info));
    format.bitsPerPixel = channels * 8;
    format.alignment = 1;
    format.alpha = channels == 4;
    if (bitmap.Create(format) != 0 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(bitmap.GetStride())) {
        png_error(png, "surface does not match the image");
    }
    rows.resize(static_cast<size_t>(format.height));
    for (int32_t y = 0; y < format.height; ++y) {
        rows[static_cast<size_t>(y)] =
            bitmap.GetBuffer() + static_cast<ptrdiff_t>(y) * bitmap.GetStride();
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return 0;
}

}  // namespace

int CBmp::DecodePng(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count < kSignatureBytes ||
        png_sig_cmp(bytes, 0, kSignatureBytes) != 0) {
        return -1;
    }
    PngReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (structs.png == nullptr) {
        return -1;
    }
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) {
        return -1;
    }
    m_readPointer = bytes + kSignatureBytes;
    m_remaining = count - kSignatureBytes;
    std::vector<png_bytep> rows;
    const int result = ReadPngImage(*this, structs.png, structs.info, rows);
    m_readPointer = nullptr;
    m_remaining = 0;
    if (result != 0) {
        Free();
    }
    return result;
}
