// Outside PNG bytes (skin entries, pictures from disk) through the bitmap
// decoder, into a plain surface and into one on an arena.
#include <cstddef>
#include <cstdint>

#include "ui/CBmp.h"
#include "ui/CMemoryArena.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBmp bmp;
    if (bmp.LoadFile(u"image.png", false, data, size) == 0) {
        bmp.GetPixel(bmp.GetWidth() - 1, bmp.GetHeight() - 1, true);
    }
    static CMemoryArena arena(1 << 16);
    arena.Reset();
    CBmp onArena;
    onArena.SetArena(&arena);
    onArena.DecodePng(data, size);
    return 0;
}
