#pragma once
// A drawing surface filled from an image: BMP, PNG or JPEG, chosen by the
// file name's extension, from a file or from bytes in memory (skin archive
// entries), or from a bitmap resource of the program. Pixels end up in the
// surface's blue-green-red order; images with alpha become 32-bit surfaces
// with the alpha flag.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Resources.h"
#include "ui/CMemDC.h"

class CBmp : public CMemDC {
public:
    // Images larger than this on either side are refused: no screen of the
    // program shows one, and a hostile header must not size the allocation.
    static constexpr int kMaxImageSide = 4096;
    // Image files are read whole before decoding; larger ones are refused.
    static constexpr size_t kMaxFileBytes = 64u << 20;

    CBmp() = default;

    // 0 on success, -1 on failure. The extension after the last '.' decides
    // the format ("bmp", "jpg", "png", compared exactly). With bytes, PNG and
    // JPEG are decoded from them instead of the file; BMP always reads the file.
    virtual int LoadFile(const std::u16string& path, bool colourKey, const uint8_t* bytes = nullptr,
                         size_t count = 0);
    // As LoadFile from bytes in memory, but the pixels are let go once the
    // decoding has shown the image sound and given its format, and decoded
    // again from the same bytes (which must stay valid until the next load)
    // when first used: most of a skin is never on the screen at one time.
    // Only PNG and JPEG on a surface with an arena defer; others load now.
    int LoadDeferred(const std::u16string& path, bool colourKey, const uint8_t* bytes,
                     size_t count);
    // A bitmap resource ("BITMAP", the id in decimal) as a 24-bit surface.
    virtual int LoadBitmapResource(platform::HMODULE module, int resourceId, bool colourKey);

    // The decoders over bytes in memory; 0 or -1. A failure leaves no pixels.
    int DecodeBmp(const uint8_t* bytes, size_t count);
    int DecodePng(const uint8_t* bytes, size_t count);
    int DecodeJpeg(const uint8_t* bytes, size_t count);

    // libpng's read callback takes bytes from here during a PNG load.
    size_t TakeBytes(uint8_t* out, size_t wanted);

protected:
    void MakePixels() override;

private:
    using Decoder = int (CBmp::*)(const uint8_t*, size_t);
    static Decoder EncodedDecoderFor(const std::u16string& path);
    int LoadFromFile(const std::u16string& path, int (CBmp::*decode)(const uint8_t*, size_t));

    const uint8_t* m_readPointer = nullptr;
    size_t m_remaining = 0;
    Decoder m_deferredDecoder = nullptr;
    const uint8_t* m_deferredBytes = nullptr;
    size_t m_deferredCount = 0;
};
