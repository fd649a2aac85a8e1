// The set-up sequence's readers of what a service server sends, on arbitrary
// bytes. The first byte picks the reader; the rest is the reply, queued as
// the answer to its request:
//   0 the family list, 1 the family versions (then the client-ready
//   announcement built from them), 2 the rate classes (then their
//   acknowledgement and a SNAC paced by them), 3 the message parameters,
//   4 the own user info, 5 the migration notice of a paused session,
//   6 the server-side list in pages: each a 16-bit big-endian length, a
//     flags byte and the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/PairedEngine.h"
#include "icq/oscar/ServiceAddress.h"

namespace {

void LoadListPages(PairedEngine& paired, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= 3) {
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        std::uint8_t flags = data[at + 2];
        at += 3;
        if (length > size - at) {
            length = size - at;
        }
        SNACData page;
        page.family = 0x13;
        page.subtype = 0x06;
        page.flags = flags;
        page.requestId = 1;
        page.data.assign(data + at, data + at + length);
        paired.engine.QueueSnac(page);
        at += length;
    }
    paired.engine.LoadSSIList(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    HurriedClock clock;
    PairedEngine paired(clock);
    ICQLib& engine = paired.engine;
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    std::string host;
    std::int32_t port = 0;
    OscarBytes cookie;
    switch (data[0] % 7) {
        case 0:
            paired.Queue(0x01, 0x03, 0, rest, left);
            engine.WaitServerFamilies();
            break;
        case 1:
            paired.Queue(0x01, 0x18, 0, rest, left);
            engine.WaitFamilyVersions();
            engine.SendClientReady();
            break;
        case 2:
            paired.Queue(0x01, 0x07, 1, rest, left);
            if (engine.WaitRateClasses(1)) {
                engine.AcknowledgeRateClasses();
                engine.SendSnac(0x04, 0x06);
            }
            break;
        case 3:
            paired.Queue(0x04, 0x05, 1, rest, left);
            engine.WaitICBMParameters(1);
            break;
        case 4:
            paired.Queue(0x01, 0x0F, 1, rest, left);
            engine.WaitOwnInfo(1);
            break;
        case 5: {
            OscarBytes notice(rest, rest + left);
            ReadMigrationNotice(notice, &host, &port, &cookie);
            break;
        }
        default:
            LoadListPages(paired, rest, left);
            break;
    }
    return 0;
}
