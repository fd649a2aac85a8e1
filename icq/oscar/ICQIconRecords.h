#pragma once
// The buddy-icon service's request (SNAC 0x10/6) and reply (SNAC 0x10/7).
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/OscarBytes.h"

struct ICQIconRequest {
    // false, with out untouched, for a uin or hash over 255 bytes (one-byte lengths).
    bool Write(OscarBytes& out, std::size_t offset) const;

    std::string uin;
    std::uint8_t count = 1;
    std::uint16_t iconId = 0;
    std::uint8_t flags = 0;
    OscarBytes hash;
};

struct ICQIconReply {
    // 1 when the reply is whole and its hash is 16 bytes long.
    int Read(const OscarBytes& bytes, std::size_t offset);

    std::string uin;
    std::uint16_t iconId = 0;
    std::uint8_t flags = 0;
    unsigned char hash[kMd5DigestSize] = {};
    std::uint8_t afterHash = 0;  // the byte behind the hash, kept as it came
    OscarBytes icon;
};
