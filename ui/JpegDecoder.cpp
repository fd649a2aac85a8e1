// JPEG decoding for CBmp through libjpeg. Errors come back as -1 instead of
// ending the process: avatars are downloaded and may be cut short or corrupt.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <vector>

#include "ui/CBmp.h"

namespace {

// A progressive stream with thousands of scans is hostile, not a picture.
constexpr int kMaxScans = 500;

// std must stay the first member: the library only knows a pointer to it, and ErrorExit casts that
// pointer back to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr std{};
    std::jmp_buf jump{};
};

// The library requires that error_exit never returns to it. The jump lands at the setjmp in
// ReadJpegImage, which then returns -1.
void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Replaces the default output, which would print warnings to standard error.
void QuietMessage(j_common_ptr) {}

// The whole block is handed over at once; asking again means the data ended early.
struct MemorySource {
    // First member for the same reason as ErrorManager::std: cinfo->src points here and is cast
    // back to MemorySource.
    jpeg_source_mgr pub{};
    const JOCTET* data = nullptr;
    size_t size = 0;
    bool handed = false;
};

// Starts with an empty buffer, so the library's first read goes through FillInput.
void InitSource(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<MemorySource*>(cinfo->src);
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->handed = false;
}

boolean FillInput(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<MemorySource*>(cinfo->src);
    if (source->handed) {
        // Does not return: it ends in ErrorExit. A cut-off file therefore fails as a whole instead
        // of giving a partly grey picture.
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    source->pub.next_input_byte = source->data;
    source->pub.bytes_in_buffer = source->size;
    source->handed = true;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* source = reinterpret_cast<MemorySource*>(cinfo->src);
    if (count <= 0) {
        return;
    }
    if (!source->handed) {
        FillInput(cinfo);
    }
    // A skip must leave at least one byte: with 10 bytes left, skipping 9 works and skipping 10
    // counts as a premature end.
    if (static_cast<unsigned long>(count) >= source->pub.bytes_in_buffer) {
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Called by the library as its progress monitor while it works through the scans. Scan 500 still
// passes and 501 stops the decoding. The error code only serves to reach ErrorExit, since its text
// is never shown.
void LimitScans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
}

// Lives in DecodeJpeg's frame, outside the function that calls setjmp, so a long jump does not
// skip its destructor and the library's memory and the row buffer are released on every way out.
// The created flag keeps the destructor from destroying a decompressor that was never set up.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors;
    MemorySource source;
    jpeg_progress_mgr progress{};
    std::vector<JSAMPLE> row;
    bool created = false;
    ~Decompressor() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

// Converts one decoded row to the bitmap's blue, green, red bytes. Three components are taken as
// red, green, blue; with any other number only the first sample of each pixel is used.
void StoreRow(CBmp& bitmap, int y, const JSAMPLE* row, int components) {
    const int width = bitmap.GetWidth();
    uint8_t* out = bitmap.GetBuffer() + static_cast<ptrdiff_t>(y) * bitmap.GetStride();
    for (int x = 0; x < width; ++x, out += 3, row += components) {
        if (components == 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        } else {
            out[0] = out[1] = out[2] = row[0];  // grey: first component * 0x010101
        }
    }
}

// Everything that may leave by the error manager's long jump happens in here.
int ReadJpegImage(CBmp& bitmap, Decompressor& d) {
    // The error manager and the jump target must be ready before jpeg_create_decompress, which can
    // already report an error. Source and progress are set after it, because it clears the rest of
    // the struct.
    d.cinfo.err = jpeg_std_error(&d.errors.std);
    d.errors.std.error_exit = ErrorExit;
    d.errors.std.output_message = QuietMessage;
    if (setjmp(d.errors.jump)) {
        return -1;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.src = &d.source.pub;
    d.source.pub.init_source = InitSource;
    d.source.pub.fill_input_buffer = FillInput;
    d.source.pub.skip_input_data = SkipInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = TermSource;
    d.progress.progress_monitor = LimitScans;
    d.cinfo.progress = &d.progress;

    jpeg_read_header(&d.cinfo, TRUE);
    // Checked before decompression starts, so a header that claims a huge picture costs no large
    // buffers.
    if (d.cinfo.image_width > static_cast<JDIMENSION>(CBmp::kMaxImageSide) ||
        d.cinfo.image_height > static_cast<JDIMENSION>(CBmp::kMaxImageSide)) {
        return -1;
    }
#ifdef JCS_EXTENSIONS
    // Colour pictures come out of the library in the bitmap's own blue,
    // green, red order, straight into its rows.
    const bool direct = d.cinfo.out_color_space == JCS_RGB;
    // Grey pictures, among others, do not have JCS_RGB here and go through the row buffer and
    // StoreRow.
    if (direct) {
        d.cinfo.out_color_space = JCS_EXT_BGR;
    }
#else
    const bool direct = false;
#endif
    jpeg_start_decompress(&d.cinfo);
    const int components = d.cinfo.output_components;
    BitmapFormat format;
    format.width = static_cast<int32_t>(d.cinfo.output_width);
    format.height = static_cast<int32_t>(d.cinfo.output_height);
    format.bitsPerPixel = 24;
    format.alignment = 1;
    if (components <= 0 || bitmap.Create(format) != 0) {
        return -1;
    }
    if (!direct) {
        d.row.assign(static_cast<size_t>(components) * format.width, 0);
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // Read before the call below, which advances output_scanline.
        const int y = static_cast<int>(d.cinfo.output_scanline);
        JSAMPROW rows[1] = {direct ? bitmap.GetBuffer() +
                                         static_cast<ptrdiff_t>(y) * bitmap.GetStride()
                                   : d.row.data()};
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) {
            return -1;
        }
        if (!direct) {
            StoreRow(bitmap, y, d.row.data(), components);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return 0;
}

}  // namespace

int CBmp::DecodeJpeg(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count == 0) {
        return -1;
    }
    Decompressor d;
    d.source.data = bytes;
    d.source.size = count;
    const int result = ReadJpegImage(*this, d);
    // A failure can come after Create, with only some rows filled, so no partial picture is kept.
    if (result != 0) {
        Free();
    }
    return result;
}
