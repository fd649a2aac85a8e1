/*
 * Writes and reads the envelope around a message: cookie, channel, uin with its length byte, then
 * a run of TLVs. Write checks every size before it touches the output. Read measures the head
 * first, steps over the sender's TLVs with SkipTlv and only then replaces tlvs, so a failure among
 * the skipped ones leaves the old list but a new cookie, channel and uin.
 */
#include "icq/oscar/MessageEnvelope.h"

#include <algorithm>

#include "icq/oscar/TLVPack.h"

using namespace oscar;

namespace {

// cookie, channel and the uin length byte
constexpr std::size_t kHeadSize = kCookieSize + 3;

// Steps over one whole TLV at position without copying it; false when it is
// cut short (TLVField::Read's checks).
bool SkipTlv(const OscarBytes& bytes, std::size_t& position) {
    const std::size_t left = Remaining(bytes, position);
    if (left < 4) {
        return false;
    }
    const std::size_t length = GetU16BE(bytes.data() + position + 2);
    if (left - 4 < length) {
        return false;
    }
    position += 4 + length;
    return true;
}

}  // namespace

bool BaseOutgoingMsg::Write(OscarBytes& out, std::size_t offset) const {
    if (uin.size() > kMaxUinLength || !TlvRunFits(tlvs)) {
        return false;
    }
    // The head takes 8 + 3 = 11 bytes, so a uin of 9 digits puts the first TLV at offset + 20.
    GrowTo(out, offset + kHeadSize + uin.size());
    unsigned char* p = out.data() + offset;
    std::copy(cookie, cookie + kCookieSize, p);
    PutU16BE(p + 8, channel);
    p[10] = static_cast<unsigned char>(uin.size());
    std::copy(uin.begin(), uin.end(), p + kHeadSize);
    return WriteTlvRun(tlvs, out, offset + kHeadSize + uin.size());
}

int BaseIncomingMsg::Read(const OscarBytes& bytes, std::size_t offset) {
    std::size_t left = Remaining(bytes, offset);
    if (left < kHeadSize) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    std::size_t length = p[10];
    // The 4 covers the warning level and the TLV count, two bytes each, which are read below
    // without another check.
    if (left < kHeadSize + length + 4) {
        return 0;
    }
    std::copy(p, p + kCookieSize, cookie);
    channel = GetU16BE(p + 8);
    uin.assign(reinterpret_cast<const char*>(p + kHeadSize), length);
    std::size_t position = offset + kHeadSize + length + 2;  // the warning level is not kept
    std::uint16_t infoCount = GetU16BE(bytes.data() + position);
    position += 2;
    for (std::uint16_t i = 0; i < infoCount; ++i) {
        if (!SkipTlv(bytes, position)) {
            return 0;
        }
    }
    tlvs.clear();
    return ReadTlvRun(bytes, position, tlvs);
}
