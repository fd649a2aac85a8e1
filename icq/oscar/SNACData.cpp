/*
 * Converts a SNAC to and from bytes; since no length is stored, Read takes the rest of the buffer,
 * so 30 bytes read at offset 6 give 14 data bytes.
 */
#include "icq/oscar/SNACData.h"

#include <algorithm>

using namespace oscar;

int SNACData::Read(const OscarBytes& bytes, std::size_t offset) {
    if (Remaining(bytes, offset) < kSnacHeaderSize) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    family = GetU16BE(p);
    subtype = GetU16BE(p + 2);
    flags = GetU16BE(p + 4);
    requestId = GetU32BE(p + 6);
    data.assign(p + kSnacHeaderSize, bytes.data() + bytes.size());
    return 1;
}

void SNACData::Write(OscarBytes& out, std::size_t offset) const {
    // GrowTo keeps a longer out's tail, which a later Read would count as data.
    GrowTo(out, offset + kSnacHeaderSize + data.size());
    unsigned char* p = out.data() + offset;
    PutU16BE(p, family);
    PutU16BE(p + 2, subtype);
    PutU16BE(p + 4, flags);
    PutU32BE(p + 6, requestId);
    std::copy(data.begin(), data.end(), p + kSnacHeaderSize);
}
