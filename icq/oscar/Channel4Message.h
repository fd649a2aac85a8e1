#pragma once
// The old-style ICQ message of channel 4, little-endian inside message TLV 5.
#include <cstdint>
#include <string>

#include "icq/oscar/TLVField.h"

struct Channel4Message {
    // 1 when the first TLV 5 holds the head and the counted text.
    int Read(const ZENTO_CVector<TLVField>* tlvs);
    // Replaces the list by TLV 5; false, with the list untouched, when the
    // text does not fit the 16-bit length.
    bool WriteTLV(ZENTO_CVector<TLVField>* tlvs) const;

    std::uint32_t uin = 0;
    std::uint8_t type = 1;
    std::uint8_t flags = 1;
    std::string text;
};
