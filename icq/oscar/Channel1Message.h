#pragma once
// The text of a channel-1 (plain) message: message TLV 2 holds a features
// fragment and a text fragment; TLV 6 with TLV 0x16 marks a stored message
// with its send time.
#include <cstdint>
#include <string>

#include "icq/oscar/TLVField.h"

struct Channel1Message {
    // 1 when TLV 2 holds a complete first text fragment.
    int Read(const ZENTO_CVector<TLVField>* tlvs);
    // Replaces the list by TLV 6 (empty) and TLV 2; false, with the list
    // untouched, when the text does not fit the fragment's 16-bit length.
    bool WriteTLV(ZENTO_CVector<TLVField>* tlvs) const;

    std::uint16_t charset = 3;
    std::uint16_t subset = 0;
    std::string text;
    // The stored send time, or what the caller put here before Read: the
    // receiver has read its clock already, and a second read costs as much
    // as a third of decoding a short message.
    std::uint32_t time = 0;
};
