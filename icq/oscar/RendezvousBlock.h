#pragma once
// The body of a channel-2 message: a few values from the message TLVs and the
// rendezvous data of message TLV 5, which carries an ICQ type-2 message.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICQType2Message.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/TLVField.h"

constexpr std::size_t kCapabilitySize = 16;

struct RendezvousData {
    // 1 when the head, the inner TLVs and the inner message (TLV 0x2711) read.
    int Read(const OscarBytes& bytes);
    // Sets out to exactly this record; false, with out untouched, when the
    // inner message does not fit its TLV.
    bool Write(OscarBytes& out) const;

    std::uint16_t messageType = 0;
    unsigned char cookie[kCookieSize] = {};
    unsigned char capability[kCapabilitySize] = {};
    std::uint32_t address = 0;  // read from inner TLV 4, written as TLV 3
    std::uint16_t port = 0;
    ICQType2Message message;
};

struct RendezvousBlock {
    // Takes the four values (a present one must be long enough) and TLV 5.
    int Read(const ZENTO_CVector<TLVField>* tlvs);
    // Replaces the list by TLV 5 alone; false, with the list untouched, when
    // the rendezvous data does not fit it.
    bool WriteTLV(ZENTO_CVector<TLVField>* tlvs) const;

    // Sender values from message TLVs 1, 6, 0x0F and 3; never sent.
    std::uint16_t userClass = 0;
    std::uint32_t userStatus = 0;
    std::uint32_t onlineTime = 0;
    std::uint32_t signOnTime = 0;
    RendezvousData data;
};
