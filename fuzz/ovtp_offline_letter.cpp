// An offline-letter packet rewritten as an incoming message and read by the
// message reader. An even first byte wraps the rest as the letter of a
// well-formed packet, so that the mutations reach the letter; an odd one
// takes the rest as the packet body itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ZENTO_CIMMessage.h"
#include "ovtp/OvtpOfflineLetter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<unsigned char> body;
    if ((data[0] & 1) == 0) {
        body.assign(kOfflineLetterIdSize, 0x5A);
        const auto length = static_cast<uint32_t>(size - 1);
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<unsigned char>(length >> (8 * i)));
    }
    body.insert(body.end(), data + 1, data + size);

    ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
    auto* copy = static_cast<unsigned char*>(std::malloc(body.size() + 1));
    if (!body.empty())
        std::memcpy(copy, body.data(), body.size());
    record.packet.body.reset(copy);
    record.packet.bodyLength = static_cast<uint32_t>(body.size());
    ReadOfflineMessage(record);
    return 0;
}
