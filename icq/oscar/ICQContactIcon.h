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

    // The server names an icon by type, flags and hash; where it is kept
    // and whether it was fetched do not make it another icon.
    bool operator==(const ICQContactIcon& other) const {
        return iconType == other.iconType && flags == other.flags && hash == other.hash;
    }
};

// 1 when both lists hold as many entries and each new one is in current.
int IconListsEqual(const ZENTO_CVector<ICQContactIcon>& newList,
                   const ZENTO_CVector<ICQContactIcon>& current);
