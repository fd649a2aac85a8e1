#pragma once
// One buddy-icon entry: a contact's icon as its user info announces it, or
// one of the account's own icon items.
#include <cstdint>

#include "icq/oscar/OscarBytes.h"

struct ICQContactIcon {
    std::uint8_t hasHash = 0;
    std::uint16_t iconType = 0;
    std::uint8_t flags = 0;
    OscarBytes hash;
    std::uint16_t itemId = 0;  // own icon items of the server-side list only
    std::uint8_t wanted = 0;   // the entry whose image is to be fetched
    OscarBytes image;
};
