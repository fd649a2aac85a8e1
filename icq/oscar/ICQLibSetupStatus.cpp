// The own presence: the status SNAC and the choice of what the set-up
// sequence announces.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::uint16_t kStatusTlv = 0x0006;
constexpr std::uint16_t kDirectConnectionTlv = 0x000C;
constexpr std::uint16_t kExtraBeforeTlv = 0x0008;
constexpr std::uint16_t kExtraAfterTlv = 0x001F;
// Every status goes out with the "web aware" and "direct connections to
// contacts only" bits set.
constexpr std::uint32_t kStatusWireBits = 0x10020000;
constexpr std::uint32_t kInvisibleFlag = 0x0100;
constexpr std::uint8_t kPrivacyAllowVisible = 3;
constexpr std::uint8_t kPrivacyBlockInvisible = 4;
// Any fixed value: this client accepts no direct connections.
constexpr unsigned char kDirectCookie[] = {0x5A, 0x3C, 0x91, 0x0E};
constexpr std::size_t kDirectBlockSize = 37;

OscarBytes DirectConnectionBlock() {
    OscarBytes block(kDirectBlockSize, 0);
    unsigned char* p = block.data();
    p[8] = 0x04;  // firewalled: no address or port offered
    oscar::PutU16BE(p + 9, 0x0009);
    std::copy(std::begin(kDirectCookie), std::end(kDirectCookie), p + 11);
    oscar::PutU32BE(p + 15, 0x00000BF5);
    oscar::PutU32BE(p + 19, 0x00000003);
    return block;
}

}  // namespace

int ICQLib::SendStatus(std::uint32_t flags, std::uint8_t extra) {
    std::uint8_t mode = flags & kInvisibleFlag ? kPrivacyAllowVisible : kPrivacyBlockInvisible;
    if (privacyMode != mode) {
        SetPrivacyMode(mode);  // the status goes out whether or not this holds
    }
    TLVPack fields;
    fields.fields.push_back(TLVField(flags | kStatusWireBits, kStatusTlv));
    if (extra) {
        fields.fields.push_back(TLVField(std::uint16_t{0}, kExtraBeforeTlv));
    }
    OscarBytes block = DirectConnectionBlock();
    fields.fields.push_back(TLVField(&block, kDirectConnectionTlv));
    if (extra) {
        fields.fields.push_back(TLVField(std::uint16_t{0}, kExtraAfterTlv));
    }
    OscarBytes body;
    if (!fields.Write(body, 0)) {
        return 0;
    }
    return SendSnac(0x0001, 0x001E, nullptr, &body) == OscarResult::Ok ? 1 : 0;
}

void ICQLib::ChooseStatus(std::uint32_t flags) {
    m_chosenStatusFlags = flags & ~kOfflineStatusFlags;
    m_statusChosen = true;
}

std::uint32_t ICQLib::SetupStatusFlags() const {
    if (m_statusChosen) {
        return m_chosenStatusFlags;
    }
    return statusFlags == kOfflineStatusFlags ? kOnlineStatusFlags : statusFlags;
}
