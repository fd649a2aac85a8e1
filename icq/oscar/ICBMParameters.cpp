/*
 * Moves the parameter record between the struct and a byte buffer at a given offset. Read refuses
 * a short buffer before it changes a field; it requires all 16 bytes but uses 14, and Write fills
 * the last two with zero.
 */
#include "icq/oscar/ICBMParameters.h"

using namespace oscar;

int ICBMParameters::Read(const OscarBytes& bytes, std::size_t offset) {
    if (Remaining(bytes, offset) < kIcbmParametersSize) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    channel = GetU16BE(p);
    flags = GetU32BE(p + 2);
    maxMessageSize = GetU16BE(p + 6);
    maxSenderWarning = GetU16BE(p + 8);
    maxReceiverWarning = GetU16BE(p + 10);
    minMessageInterval = GetU16BE(p + 12);
    return 1;
}

void ICBMParameters::Write(OscarBytes& out, std::size_t offset) const {
    GrowTo(out, offset + kIcbmParametersSize);
    // Taken after GrowTo, because growing the buffer may move its bytes.
    unsigned char* p = out.data() + offset;
    PutU16BE(p, channel);
    PutU32BE(p + 2, flags);
    PutU16BE(p + 6, maxMessageSize);
    PutU16BE(p + 8, maxSenderWarning);
    PutU16BE(p + 10, maxReceiverWarning);
    PutU16BE(p + 12, minMessageInterval);
    PutU16BE(p + 14, 0);
}
