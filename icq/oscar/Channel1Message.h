#pragma once
// The text of a channel-1 (plain) message: message TLV 2 holds a features
// fragment and a text fragment; TLV 6 with TLV 0x16 marks a stored message
// with its send time.
#include <cstdint>
#include <string>

#include "icq/oscar/TLVField.h"

struct Channel1Message {
    Channel1Message();

    // 1 when TLV 2 holds a complete first text fragment.
    int Read(const ZENTO_CVector<TLVField>* tlvs);
    // Replaces the list by TLV 6 (empty) and TLV 2; false, with the list
    // untouched, when the text does not fit the fragment's 16-bit length.
    bool WriteTLV(ZENTO_CVector<TLVField>* tlvs) const;

    std::uint16_t charset = 3;
    std::uint16_t subset = 0;
    std::string text;
    std::uint32_t time;  // tick count at construction, or the stored send time
};
