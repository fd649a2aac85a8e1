/*
 * Moves Image buffers to and from PNG and JPEG files, using libpng's simplified interface and
 * libjpeg. Both readers deliver four bytes a pixel whatever the file holds, with alpha 255 for
 * JPEG. libpng reports failure through return values, while libjpeg calls an error handler that
 * jumps back into the calling function, so both end as a plain false. After a failed read the
 * output image may already have its new size and partial contents.
 */
#include "tools/skin/ImageIo.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace skin {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool ReadPng(const std::string& path, Image& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which takes its bytes per pixel from here. libpng then converts grey,
    // palette or 16-bit files to RGBA.
    img.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
    bool ok = png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

bool WritePng(const std::string& path, const Image& in) {
    bool opaque = true;
    for (size_t i = 3; i < in.rgba.size(); i += 4) opaque = opaque && in.rgba[i] == 255;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(in.width);
    img.height = static_cast<png_uint_32>(in.height);
    img.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    // Declared outside the branch because data may point into it until the file is written.
    std::vector<uint8_t> rgb;
    const void* data = in.rgba.data();
    if (opaque) {
        rgb.reserve(in.rgba.size() / 4 * 3);
        // The end pointer is the alpha byte and is excluded, so bytes i to i + 2 are copied.
        for (size_t i = 0; i < in.rgba.size(); i += 4)
            rgb.insert(rgb.end(), &in.rgba[i], &in.rgba[i + 3]);
        data = rgb.data();
    }
    bool ok = png_image_write_to_file(&img, path.c_str(), 0, data, 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

namespace {

// mgr must stay the first member: libjpeg keeps only a pointer to it, and OnJpegError casts that
// back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg does not expect this handler to return, and its default one exits the process.
void OnJpegError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

}  // namespace

bool WriteJpeg(const std::string& path, const Image& img, int quality) {
    FilePtr f(fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    jpeg_compress_struct c{};
    JpegError err{};
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    std::vector<uint8_t> row(static_cast<size_t>(img.width) * 3);
    // Returns 0 when first reached and 1 after a jump from OnJpegError. It comes before
    // jpeg_create_compress because that call can already fail; destroying the zeroed struct then
    // does nothing.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f.get());
    c.image_width = static_cast<JDIMENSION>(img.width);
    c.image_height = static_cast<JDIMENSION>(img.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
    // jpeg_set_quality must follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x)
            for (int k = 0; k < 3; ++k) row[static_cast<size_t>(x) * 3 + k] = img.At(x, y)[k];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

bool ReadJpeg(const std::string& path, Image& out) {
    FilePtr f(fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    jpeg_decompress_struct d{};
    JpegError err{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f.get());
    jpeg_read_header(&d, TRUE);
    // Belongs between reading the header, which picks a default colour space, and starting the
    // decompressor, which fixes the output size used below.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    // The 255 fill supplies the alpha, since the loop below writes only the three colour bytes.
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
    std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
    while (d.output_scanline < d.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline, which also
        // ends the loop.
        int y = static_cast<int>(d.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        for (int x = 0; x < out.width; ++x)
            for (int k = 0; k < 3; ++k) out.At(x, y)[k] = row[static_cast<size_t>(x) * 3 + k];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace skin
