// What the engine itself reads of a server's bytes: the extra block of a
// flagged SNAC, and the rate classes behind a rate notice's code, each then
// put through the pacing arithmetic.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ICQRateClass.h"
#include "icq/oscar/SNACData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    SNACData snac;
    if (!snac.Read(bytes, 0)) {
        return 0;
    }
    RemoveSnacExtraBlock(snac);
    for (std::size_t offset = 2; offset + kRateClassWireSize <= snac.data.size();
         offset += kRateClassWireSize) {
        ICQRateClass rate;
        if (!rate.Read(snac.data, offset)) {
            break;
        }
        std::uint32_t now = rate.lastTime;
        volatile std::uint32_t level = rate.ComputeLevel(now);
        for (int kind : {1, 2, 3, 16, 17, 18, 19}) {
            level = level + rate.GetThreshold(kind);
        }
    }
    return 0;
}
