// Outside BMP bytes through the bitmap reader, then drawn into a surface.
#include <cstddef>
#include <cstdint>

#include "ui/CBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBmp bmp;
    if (bmp.DecodeBmp(data, size) != 0) {
        return 0;
    }
    CMemDC target;
    BitmapFormat format;
    format.width = 16;
    format.height = 16;
    target.Create(format);
    target.DrawBitmap(bmp, -3, -3);
    return 0;
}
