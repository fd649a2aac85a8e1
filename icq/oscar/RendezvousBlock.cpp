/*
 * Converts a channel-2 message body between a list of message TLVs and plain fields, layer by
 * layer. Reading goes inwards: the block takes its sender values, finds TLV 5 and passes that
 * TLV's bytes to the rendezvous data, which splits a fixed head from a run of inner TLVs and gives
 * inner TLV 0x2711 to the ICQ message. Writing goes outwards and builds in local fields first, so
 * the caller's data changes after the size checks have passed.
 */
#include "icq/oscar/RendezvousBlock.h"

#include <algorithm>

#include "icq/oscar/TLVPack.h"

using namespace oscar;

namespace {

constexpr std::size_t kHeadSize = 2 + kCookieSize + kCapabilitySize;
constexpr std::uint16_t kTlvRendezvous = 5;
constexpr std::uint16_t kInnerAddressOut = 3;
constexpr std::uint16_t kInnerAddressIn = 4;
constexpr std::uint16_t kInnerPort = 5;
constexpr std::uint16_t kInnerTen = 0x0A;
constexpr std::uint16_t kInnerEmpty = 0x0F;
constexpr std::uint16_t kInnerMessage = 0x2711;

const TLVField* FindTlv(const ZENTO_CVector<TLVField>* tlvs, std::uint16_t type) {
    auto found = std::find_if(tlvs->begin(), tlvs->end(),
                              [type](const TLVField& f) { return f.type == type; });
    return found == tlvs->end() ? nullptr : &*found;
}

// A present TLV must hold the number; an absent one leaves it as it was.
template <typename T>
bool TakeIfPresent(const ZENTO_CVector<TLVField>* tlvs, std::uint16_t type, T* value) {
    const TLVField* field = FindTlv(tlvs, type);
    if (field == nullptr) {
        return true;
    }
    // The destination's width picks the reader. With a 32-bit destination, a TLV of 2 bytes fails
    // the whole read, while one of 6 bytes gives its first four.
    if constexpr (sizeof(T) == 2) {
        return field->ReadUInt16(value) != 0;
    } else {
        return field->ReadUInt32(value) != 0;
    }
}

}  // namespace

int RendezvousData::Read(const OscarBytes& bytes) {
    if (bytes.size() < 2) {
        return 0;
    }
    messageType = GetU16BE(bytes.data());
    if (bytes.size() < 2 + kCookieSize) {
        return 0;
    }
    std::copy_n(bytes.data() + 2, kCookieSize, cookie);
    if (bytes.size() < kHeadSize) {
        return 0;
    }
    std::copy_n(bytes.data() + 2 + kCookieSize, kCapabilitySize, capability);
    ZENTO_CVector<TLVField> inner;
    if (!ReadTlvRun(bytes, kHeadSize, inner) || !TakeIfPresent(&inner, kInnerAddressIn, &address) ||
        !TakeIfPresent(&inner, kInnerPort, &port)) {
        return 0;
    }
    // Unlike the address and port, the carried message is required. A result of 0 here still
    // leaves the fields read so far overwritten.
    const TLVField* carried = FindTlv(&inner, kInnerMessage);
    return carried != nullptr && message.Read(carried->data, 0) ? 1 : 0;
}

bool RendezvousData::Write(OscarBytes& out) const {
    ZENTO_CVector<TLVField> inner;
    inner.push_back(TLVField(address, kInnerAddressOut));
    inner.push_back(TLVField(port, kInnerPort));
    inner.push_back(TLVField(std::uint16_t{1}, kInnerTen));
    inner.push_back(TLVField(nullptr, 0, kInnerEmpty));
    inner.push_back(TLVField(nullptr, 0, kInnerMessage));
    // inner.back() is the 0x2711 field just pushed, so the message is written straight into its
    // data.
    if (!message.Write(inner.back().data, 0) || !TlvRunFits(inner)) {
        return false;
    }
    out.assign(kHeadSize, 0);
    PutU16BE(out.data(), messageType);
    std::copy_n(cookie, kCookieSize, out.data() + 2);
    std::copy_n(capability, kCapabilitySize, out.data() + 2 + kCookieSize);
    return WriteTlvRun(inner, out, kHeadSize);
}

int RendezvousBlock::Read(const ZENTO_CVector<TLVField>* tlvs) {
    // TakeIfPresent leaves an absent value alone, so a reused block would otherwise keep the
    // previous sender's numbers.
    userClass = 0;
    userStatus = 0;
    onlineTime = 0;
    signOnTime = 0;
    if (!TakeIfPresent(tlvs, 1, &userClass) || !TakeIfPresent(tlvs, 6, &userStatus) ||
        !TakeIfPresent(tlvs, 0x0F, &onlineTime) || !TakeIfPresent(tlvs, 3, &signOnTime)) {
        return 0;
    }
    const TLVField* rendezvous = FindTlv(tlvs, kTlvRendezvous);
    return rendezvous != nullptr && data.Read(rendezvous->data) ? 1 : 0;
}

bool RendezvousBlock::WriteTLV(ZENTO_CVector<TLVField>* tlvs) const {
    TLVField rendezvous(nullptr, 0, kTlvRendezvous);
    // The head and the inner run together must also fit TLV 5, whatever the inner fields' own
    // sizes.
    if (!data.Write(rendezvous.data) || rendezvous.data.size() > kTlvMaxData) {
        return false;
    }
    tlvs->clear();
    tlvs->push_back(std::move(rendezvous));
    return true;
}
