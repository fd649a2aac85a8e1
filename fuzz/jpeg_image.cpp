// Outside JPEG bytes (downloaded avatars, skin entries) through the bitmap
// decoder: every corrupt or cut stream must come back as a failure.
#include <cstddef>
#include <cstdint>

#include "ui/CBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBmp bmp;
    if (bmp.LoadFile(u"avatar.jpg", false, data, size) == 0) {
        bmp.GetPixel(bmp.GetWidth() - 1, bmp.GetHeight() - 1, true);
    }
    return 0;
}
