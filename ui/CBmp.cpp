/*
 * Fills a drawing surface from encoded image data. LoadFile picks a decoder by extension and feeds
 * it caller's bytes or a file read whole, then applies the colour key. LoadDeferred runs the same
 * load as a trial, drops the pixels and remembers decoder and bytes, from which MakePixels later
 * builds them again. Bitmap resources go through DecodeBmp on a temporary surface and are copied
 * over pixel by pixel.
 */
#include "ui/CBmp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "ui/CMemoryArena.h"
#include "ui/LittleEndian.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The whole file, or false when it cannot be read or is too large.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& out) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(platform::ToNativePath(path).c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    // ftell gives -1 on failure, so the sign is tested before the unsigned comparison. An empty
    // file passes here with no bytes, and DecodeBmp then refuses it for its length.
    const long size = std::ftell(file.get());
    if (size < 0 || static_cast<unsigned long>(size) > CBmp::kMaxFileBytes ||
        std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    out.resize(static_cast<size_t>(size));
    return std::fread(out.data(), 1, out.size(), file.get()) == out.size();
}

constexpr size_t kBmpFileHeader = 14;
constexpr size_t kBmpInfoHeader = 40;
constexpr uint32_t kBmpUncompressed = 0;

}  // namespace

int CBmp::LoadFile(const std::u16string& path, bool colourKey, const uint8_t* bytes, size_t count) {
    const size_t dot = path.rfind(u'.');
    const std::u16string extension = dot == std::u16string::npos ? u"" : path.substr(dot + 1);
    // Stays -1 for an unknown or missing extension. The comparison is exact, so "A.PNG" is
    // refused.
    int result = -1;
    if (extension == u"bmp") {
        result = LoadFromFile(path, &CBmp::DecodeBmp);
    } else if (extension == u"jpg") {
        result =
            bytes != nullptr ? DecodeJpeg(bytes, count) : LoadFromFile(path, &CBmp::DecodeJpeg);
    } else if (extension == u"png") {
        result = bytes != nullptr ? DecodePng(bytes, count) : LoadFromFile(path, &CBmp::DecodePng);
    }
    // Comes after decoding, because a decoder such as DecodeBmp creates the surface from a new
    // format that does not carry the caller's key. It is applied after a failure too.
    SetColourKey(colourKey);
    return result;
}

// Returns null for "bmp" and unknown extensions, which sends LoadDeferred down the immediate path.
CBmp::Decoder CBmp::EncodedDecoderFor(const std::u16string& path) {
    const size_t dot = path.rfind(u'.');
    const std::u16string_view extension =
        dot == std::u16string::npos ? u"" : std::u16string_view(path).substr(dot + 1);
    if (extension == u"png") {
        return &CBmp::DecodePng;
    }
    return extension == u"jpg" ? &CBmp::DecodeJpeg : nullptr;
}

int CBmp::LoadDeferred(const std::u16string& path, bool colourKey, const uint8_t* bytes,
                       size_t count) {
    const Decoder decoder = EncodedDecoderFor(path);
    CMemoryArena* arena = GetArena();
    if (decoder == nullptr || bytes == nullptr || arena == nullptr) {
        return LoadFile(path, colourKey, bytes, count);
    }
    // The check decodes into the arena and gives the space back at once.
    const CMemoryArena::Mark mark = arena->GetMark();
    if (LoadFile(path, colourKey, bytes, count) != 0) {
        return -1;
    }
    // The format is copied after LoadFile has applied the colour key and before Free, then put
    // back, so size and key can be asked for while there are no pixels.
    const BitmapFormat format = m_format;
    Free();
    // Everything taken from the arena since the mark is given back, so the surface has to let go
    // of its pixels first.
    arena->Rewind(mark);
    m_format = format;
    m_deferredDecoder = decoder;
    m_deferredBytes = bytes;
    m_deferredCount = count;
    m_pixelsDeferred = true;
    return 0;
}

// Clears the flag before decoding, so the surface no longer counts as deferred while it is being
// filled. The colour key is saved first and set again last, the same order as in LoadFile.
void CBmp::MakePixels() {
    m_pixelsDeferred = false;
    const bool colourKey = m_format.colourKey;
    // The same bytes decoded before: only running out of memory fails, and
    // leaves a surface without pixels, which draws nothing.
    (this->*m_deferredDecoder)(m_deferredBytes, m_deferredCount);
    SetColourKey(colourKey);
}

// The buffer lives only for this call, so the decoder has to finish with it before returning.
// Deferring therefore needs bytes that the caller keeps.
int CBmp::LoadFromFile(const std::u16string& path, int (CBmp::*decode)(const uint8_t*, size_t)) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        return -1;
    }
    return (this->*decode)(bytes.data(), bytes.size());
}

// Gives fewer bytes than wanted when the data runs out: with 10 left and 16 wanted it copies 10
// and returns 10, and the next call returns 0. Pointer and remaining count move together.
size_t CBmp::TakeBytes(uint8_t* out, size_t wanted) {
    const size_t n = wanted < m_remaining ? wanted : m_remaining;
    if (n > 0) {
        std::memcpy(out, m_readPointer, n);
        m_readPointer += n;
        m_remaining -= n;
    }
    return n;
}

int CBmp::DecodeBmp(const uint8_t* bytes, size_t count) {
    // Both headers, 54 bytes together, must be present before the fixed offsets below are read.
    if (bytes == nullptr || count < kBmpFileHeader + kBmpInfoHeader || bytes[0] != 'B' ||
        bytes[1] != 'M') {
        return -1;
    }
    const uint32_t dataOffset = LoadLe(bytes + 10, 4);
    const uint32_t infoSize = LoadLe(bytes + 14, 4);
    const int32_t width = static_cast<int32_t>(LoadLe(bytes + 18, 4));
    const int32_t rawHeight = static_cast<int32_t>(LoadLe(bytes + 22, 4));
    const uint32_t bitCount = LoadLe(bytes + 28, 2);
    const uint32_t compression = LoadLe(bytes + 30, 4);
    if (infoSize < kBmpInfoHeader || compression != kBmpUncompressed ||
        (bitCount != 24 && bitCount != 32)) {
        return -1;
    }
    // A negative height is a top-down bitmap; its size is the absolute value.
    if (width <= 0 || width > kMaxImageSide || rawHeight == 0 || rawHeight < -kMaxImageSide ||
        rawHeight > kMaxImageSide) {
        return -1;
    }
    // The range test above has already refused the lowest int32_t value, whose negation would
    // overflow.
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    // Rows are padded to a multiple of 4 bytes. A 24-bit row 5 pixels wide has 15 bytes, and (15 +
    // 3) / 4 * 4 gives 16.
    const size_t stride = (static_cast<size_t>(bitCount) * width / 8 + 3) / 4 * 4;
    // The offset is tested first so that count - dataOffset cannot wrap. The side limit of 4096
    // keeps the product within 64 MiB.
    if (dataOffset > count || stride * static_cast<size_t>(height) > count - dataOffset) {
        return -1;
    }
    BitmapFormat format;
    format.width = width;
    format.height = height;
    format.bitsPerPixel = static_cast<int32_t>(bitCount);
    format.alignment = 4;
    format.alpha = bitCount == 32;
    // Whole rows are copied with the file's stride, so the surface must have the same one, or the
    // copy would misplace or overrun rows.
    if (Create(format) != 0 || static_cast<size_t>(GetStride()) != stride) {
        Free();
        return -1;
    }
    const uint8_t* row = bytes + dataOffset;
    for (int32_t i = 0; i < height; ++i, row += stride) {
        // Bottom-up files store the lowest row first: with height 3, file row 0 goes to surface
        // row 2. Top-down rows keep their index.
        std::memcpy(PixelAt(0, topDown ? i : height - 1 - i), row, stride);
    }
    return 0;
}

int CBmp::LoadBitmapResource(platform::HMODULE module, int resourceId, bool colourKey) {
    const std::string id = std::to_string(resourceId);
    const platform::ResourceEntry* entry =
        platform::FindResource(module, u"BITMAP", std::u16string(id.begin(), id.end()));
    // Decoding into a temporary leaves this surface alone until the resource has proved readable.
    CBmp decoded;
    if (entry == nullptr || decoded.DecodeBmp(entry->data, entry->size) != 0) {
        Free();
        SetColourKey(colourKey);
        return -1;
    }
    BitmapFormat format;
    format.width = decoded.GetWidth();
    format.height = decoded.GetHeight();
    format.colourKey = colourKey;
    Create(format);
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            // The mask keeps the three colour bytes and drops the top byte that a 32-bit source
            // may carry.
            WriteRaw(x, y, decoded.ReadRaw(x, y) & 0xFFFFFF);
        }
    }
    return 0;
}
