// The collection of stored messages on arbitrary replies: the input is a run
// of (0x15,3) replies, each behind a 16-bit big-endian length, all queued as
// answers to one request before the collection reads them. The engine has no
// connection, so the collection ends when the queue is empty.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICQLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ICQLib engine;
    std::size_t at = 0;
    while (size - at >= 2) {
        std::size_t length = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) {
            length = size - at;
        }
        SNACData reply;
        reply.family = 0x15;
        reply.subtype = 3;
        reply.requestId = 1;
        reply.data.assign(data + at, data + at + length);
        engine.QueueSnac(reply);
        at += length;
    }
    ZENTO_CVector<ICQLib::ICQLibMsg> messages;
    engine.CollectOfflineMessages(&messages, 1);
    return 0;
}
