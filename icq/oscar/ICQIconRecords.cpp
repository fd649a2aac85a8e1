/*
 * Writes the icon request and reads its reply, both laid out around a uin of variable length that
 * shifts every later field.
 */
#include "icq/oscar/ICQIconRecords.h"

#include <algorithm>

using namespace oscar;

namespace {

constexpr std::size_t kOneByteMax = 0xFF;
// Bytes of the reply between the kept byte and the icon length.
constexpr std::size_t kReplySkipped = 20;

}  // namespace

bool ICQIconRequest::Write(OscarBytes& out, std::size_t offset) const {
    // Both lengths go into single bytes, so they are checked before out is grown.
    if (uin.size() > kOneByteMax || hash.size() > kOneByteMax) {
        return false;
    }
    std::size_t u = uin.size();
    // The six extra bytes are two length bytes, count, the two-byte id and flags: a 9-digit uin
    // with a 16-byte hash takes 31.
    GrowTo(out, offset + u + hash.size() + 6);
    unsigned char* p = out.data() + offset;
    p[0] = static_cast<unsigned char>(u);
    std::copy(uin.begin(), uin.end(), p + 1);
    p[1 + u] = count;
    PutU16BE(p + 2 + u, iconId);
    p[4 + u] = flags;
    p[5 + u] = static_cast<unsigned char>(hash.size());
    std::copy(hash.begin(), hash.end(), p + 6 + u);
    return true;
}

// Checks the remaining length before each field and stores fields as it goes, so a reply cut short
// returns 0 with the earlier fields already replaced.
int ICQIconReply::Read(const OscarBytes& bytes, std::size_t offset) {
    std::size_t left = Remaining(bytes, offset);
    if (left < 1) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    std::size_t u = p[0];
    if (left < 1 + u) {
        return 0;
    }
    uin = GetString(p + 1, u);
    if (left < 3 + u) {
        return 0;
    }
    iconId = GetU16BE(p + 1 + u);
    if (left < 4 + u) {
        return 0;
    }
    flags = p[3 + u];
    if (left < 5 + u || p[4 + u] != kMd5DigestSize) {
        return 0;
    }
    if (left < 21 + u) {
        return 0;
    }
    std::copy_n(p + 5 + u, kMd5DigestSize, hash);
    if (left < 22 + u) {
        return 0;
    }
    afterHash = p[21 + u];
    if (left < 22 + u + kReplySkipped + 2) {
        return 0;
    }
    // With a 9-digit uin the icon length is at byte 51 and the image starts at 53.
    std::size_t size = GetU16BE(p + 42 + u);
    if (left < 44 + u + size) {
        return 0;
    }
    icon.assign(p + 44 + u, p + 44 + u + size);
    return 1;
}
