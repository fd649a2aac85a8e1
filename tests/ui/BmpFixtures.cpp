/*
 * Turns pixel arrays into complete PNG, JPEG and BMP byte streams in memory, and can write such a
 * stream to disk. The PNG path goes through libpng with a callback that appends to the result, and
 * the simple RGB form builds a spec and hands it to the general encoder. JPEG output is collected
 * in a buffer that libjpeg allocates and is copied out before being freed. BMP headers and pixels
 * are placed by hand in little-endian order. No state is kept between calls.
 */
#include "BmpFixtures.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>

namespace bmpfixtures {

namespace {

// libpng calls this repeatedly as it produces output; the io pointer is the result vector
// registered in png_set_write_fn.
void AppendToBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Stores the low byte first, so 54 in four bytes becomes 36 00 00 00 in hex. The vector must
// already reach at + bytes, since nothing grows here.
void PutLe(Bytes& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

Bytes EncodePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The structs are freed and the empty
    // result tells the caller that encoding failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // A trailing group with fewer than three bytes is ignored.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!spec.paletteAlpha.empty()) {
        png_set_tRNS(png, info, spec.paletteAlpha.data(),
                     static_cast<int>(spec.paletteAlpha.size()), nullptr);
    }
    // Zero is a valid transparent level, so a negative number stands for none.
    if (spec.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(spec.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    std::vector<png_bytep> rows;
    for (const Bytes& row : spec.rows) {
        // libpng wants non-const row pointers. They point into the spec, which must hold at least
        // height rows and stay alive until png_write_png returns.
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodeRgbPng(int width, int height, const std::vector<uint32_t>& argb, bool withAlpha) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            // The array is read as width * height pixels with no length check; the channels are
            // reordered from 0xAARRGGBB to r, g, b, a.
            const uint32_t c = argb[static_cast<size_t>(y * width + x)];
            row.push_back(static_cast<uint8_t>(c >> 16));
            row.push_back(static_cast<uint8_t>(c >> 8));
            row.push_back(static_cast<uint8_t>(c));
            if (withAlpha) {
                row.push_back(static_cast<uint8_t>(c >> 24));
            }
        }
        spec.rows.push_back(row);
    }
    return EncodePng(spec);
}

Bytes EncodeJpeg(int width, int height, int components, const Bytes& samples) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The standard error handler ends the process on a fatal libjpeg error, so there is no failure
    // result to test for.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate with malloc, and the caller has to free
    // the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that must be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // The buffer pointer and size are final only after this call, which is why the copy comes
    // later.
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

Bytes EncodeBmp(int width, int height, int bitCount, bool topDown,
                const std::vector<uint32_t>& argb) {
    // Rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes and are stored
    // in 12.
    const size_t stride = (static_cast<size_t>(bitCount) * width / 8 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // padding and a compression field of 0, meaning uncompressed.
    Bytes out(54 + stride * height, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe(out, 2, static_cast<uint32_t>(out.size()), 4);
    PutLe(out, 10, 54, 4);
    PutLe(out, 14, 40, 4);
    PutLe(out, 18, static_cast<uint32_t>(width), 4);
    // A negative height marks rows stored from the top down.
    PutLe(out, 22, static_cast<uint32_t>(topDown ? -height : height), 4);
    PutLe(out, 26, 1, 2);
    PutLe(out, 28, static_cast<uint32_t>(bitCount), 2);
    for (int y = 0; y < height; ++y) {
        // Bottom-up files begin with the last picture row: with height 2, row 0 goes to file row
        // 1.
        const int fileRow = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            // At 24 bits the low three bytes are written, blue, green, red; at 32 bits the alpha
            // follows.
            PutLe(out, 54 + fileRow * stride + x * bitCount / 8,
                  argb[static_cast<size_t>(y * width + x)], bitCount / 8);
        }
    }
    return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so the file is closed even after a short write, and a
    // failure while flushing also counts.
    return std::fclose(f) == 0 && ok;
}

}  // namespace bmpfixtures
