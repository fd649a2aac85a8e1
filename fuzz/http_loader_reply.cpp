// The avatar loader's reading of an HTTP reply head: whatever arrives, the
// stored body stays inside the received bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/HttpLoaderWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    HttpReplyHead head;
    if (ParseHttpReplyHead(text, size, &head) != HttpHeadState::Complete) {
        return 0;
    }
    std::size_t body = StorableBodyLength(head, size);
    if (head.bodyOffset > size || (body > 0 && head.bodyOffset + body > size) ||
        body > kMaxHttpBodyBytes) {
        std::abort();
    }
    return 0;
}
