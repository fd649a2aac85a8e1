// The functions of Nettle that the program calls. A digest is made only at
// an ICQ sign-on and for the account's own picture: the library is loaded
// from the start of a digest to its end and is not mapped in between.
#include <nettle/md5.h>

#include "platform/LateLibrary.h"
#include "platform/LateNettle.h"

namespace platform {

LateLibrary& NettleLibrary() {
    static LateLibrary library(VELOTAK_LIBNETTLE_SONAME);
    return library;
}

}  // namespace platform

using platform::NettleLibrary;

void nettle_md5_init(struct md5_ctx* context) {
    NettleLibrary().Hold();
    reinterpret_cast<decltype(&nettle_md5_init)>(NettleLibrary().Symbol("nettle_md5_init"))(
        context);
}

VELOTAK_LATE_FUNCTION(NettleLibrary(), void, nettle_md5_update,
                      (struct md5_ctx * context, size_t length, const uint8_t* data),
                      (context, length, data))

void nettle_md5_digest(struct md5_ctx* context, size_t length, uint8_t* digest) {
    reinterpret_cast<decltype(&nettle_md5_digest)>(NettleLibrary().Symbol("nettle_md5_digest"))(
        context, length, digest);
    NettleLibrary().Release();
}
