#pragma once
// The engine's copy of the server-side list: one contact (also the element
// of the privacy lists) and one group.
#include <array>
#include <cstdint>
#include <string>

#include "icq/oscar/ICQContactIcon.h"
#include "icq/oscar/OscarBytes.h"

// Automatic-reply message types 0xE8 to 0xEC, one text each.
constexpr int kAwayMessageKinds = 5;

struct SSIUINEntry {
    std::string uin;
    std::string nickname;
    std::uint16_t groupId = 0;
    std::string groupName;
    std::uint16_t itemId = 0;
    std::uint8_t awaitingAuthorization = 0;
    ZENTO_CVector<ICQContactIcon> icons;
    std::uint8_t hasDetailToken = 0;
    std::array<unsigned char, 16> detailToken = {};
    OscarBytes itemBytes6D;
    OscarBytes itemBytes15D;
    OscarBytes itemBytes15C;
    std::uint32_t status = 0x1000;  // offline
    std::uint32_t statusFlags = 0;
    std::uint8_t invisible = 0;
    std::string moodText;
    std::string statusNote;
    std::string statusExtraText;
    std::uint8_t clientSide = 0;
    std::array<std::string, kAwayMessageKinds> awayMessages;
    // TLVs 0x13C, 0x137, 0x13A, 0x139, 0x138, 0x158, 0x159 of the item.
    std::array<std::string, 7> itemTexts;
};

struct SSIGroupEntry {
    std::uint16_t id = 0;
    std::string name;
};
