// The SNAC reader on arbitrary bytes, and the TLV list most SNACs carry.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICBMParameters.h"
#include "icq/oscar/SNACData.h"
#include "icq/oscar/TLVPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    SNACData snac;
    if (!snac.Read(bytes, 0)) {
        return 0;
    }
    TLVPack pack;
    pack.Read(snac.data, 0);
    ICBMParameters parameters{};
    parameters.Read(snac.data, 0);
    OscarBytes again;
    snac.Write(again, 0);
    return 0;
}
