#pragma once
// The server-side contact list (SNAC family 0x13): one item (contact, group,
// privacy entry, icon item) and the whole list as SNAC 0x13/6 carries it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/TLVField.h"

// Item bytes beside the name and the TLVs.
constexpr std::size_t kSsiItemFixedSize = 10;

struct SSIContactListItem {
    // 1 when the TLVs fill the item's TLV byte count exactly.
    int Read(const OscarBytes& bytes, std::size_t offset);
    // Recomputes and stores the name length and TLV byte count, then writes;
    // false, with the record and out untouched, when either exceeds 16 bits.
    bool Write(OscarBytes& out, std::size_t offset);

    std::uint16_t nameLength = 0;
    std::string name;
    std::uint16_t groupId = 0;
    std::uint16_t itemId = 0;
    std::uint16_t itemType = 0;
    std::uint16_t tlvByteCount = 0;
    ZENTO_CVector<TLVField> tlvs;
};

struct SSIContactList {
    // Appends the N items to items (not emptied first), then the change time.
    int Read(const OscarBytes& bytes, std::size_t offset);

    std::uint8_t version = 0;
    std::uint16_t itemCount = 0;
    std::uint32_t lastChangeTime = 0;
    ZENTO_CVector<SSIContactListItem> items;
};
