#pragma once
// The ICBM envelope of a message: sent as the body of SNAC 4/6, received as
// the body of SNAC 4/7 (which also carries sender information).
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/TLVField.h"

constexpr std::size_t kCookieSize = 8;
// The uin length travels in one byte.
constexpr std::size_t kMaxUinLength = 0xFF;

namespace IcbmChannel {
constexpr std::uint16_t PlainText = 1;
constexpr std::uint16_t Rendezvous = 2;
constexpr std::uint16_t IcqMessage = 4;
}  // namespace IcbmChannel

struct BaseMsg {
    virtual ~BaseMsg() = default;

    unsigned char cookie[kCookieSize] = {};
    std::uint16_t channel = 0;
    std::string uin;
    ZENTO_CVector<TLVField> tlvs;
};

struct BaseOutgoingMsg : BaseMsg {
    ~BaseOutgoingMsg() override = default;
    // false, with out untouched, for a uin over 255 bytes or a TLV over 65535.
    bool Write(OscarBytes& out, std::size_t offset) const;
};

struct BaseIncomingMsg : BaseMsg {
    ~BaseIncomingMsg() override = default;
    // The sender information is read and dropped; the message TLVs run to the end.
    int Read(const OscarBytes& bytes, std::size_t offset);
};
