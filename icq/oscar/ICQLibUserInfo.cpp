// A contact's user-info block (SNAC 3/0x0B): its status word, and the
// extended-status items that carry its icons, mood and status note.
#include <algorithm>
#include <map>
#include <string>

#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/ICQLib.h"

namespace {

constexpr std::uint16_t kTlvStatus = 0x06;
constexpr std::uint16_t kTlvExternalAddress = 0x0A;
constexpr std::uint16_t kTlvDirectInfo = 0x0C;
constexpr std::uint16_t kTlvExtendedStatus = 0x1D;
constexpr unsigned kItemStatusNote = 0x02;
constexpr unsigned kItemMood = 0x0E;

bool IsIconType(unsigned type) {
    return type == 1 || type == 8 || type == 12;
}

// The two flags tell an absent item from an empty one: an empty mood clears the contact's texts,
// while a missing mood leaves them as they are.
struct ExtendedStatus {
    ZENTO_CVector<ICQContactIcon> icons;
    bool hasMood = false;
    std::string mood;
    bool hasNote = false;
    std::string note;
};

// Items of TLV 0x1D back to back: type (second byte counts), flags, length n
// and n bytes. Reading stops at an item that does not fit.
ExtendedStatus ReadExtendedStatus(const OscarBytes& value) {
    ExtendedStatus status;
    std::size_t at = 0;
    // The subtraction cannot wrap: at moves on only after the check below has shown that the
    // item's n bytes lie within the value.
    while (value.size() - at >= 4) {
        unsigned type = value[at + 1];
        std::uint8_t flags = value[at + 2];
        std::size_t n = value[at + 3];
        std::size_t body = at + 4;
        if (value.size() - body < n) {
            break;
        }
        // An icon item whose hash is not 16 bytes long is stepped over, and reading goes on with
        // the next item.
        if (IsIconType(type) && n == kMd5DigestSize) {
            ICQContactIcon icon;
            icon.hasHash = 1;
            icon.iconType = static_cast<std::uint16_t>(type);
            icon.flags = flags;
            icon.hash.assign(value.begin() + body, value.begin() + body + n);
            status.icons.push_back(std::move(icon));
        } else if (type == kItemMood) {
            status.hasMood = true;
            status.mood = oscar::GetString(value.data() + body, n);
        } else if (type == kItemStatusNote) {
            status.hasNote = true;
            status.note.clear();
            // An empty note has no length word. Without this branch the bytes of the next item
            // would be read as one.
            if (n == 0) {
                at = body;
                continue;
            }
            // The note's own length word may claim more than the value holds:
            // what is there counts, and nothing behind it is read.
            std::size_t left = value.size() - body;
            if (left < 2) {
                break;
            }
            std::size_t length = value[body + 1];
            // With 5 bytes left and a claimed length of 10, the length word takes 2 and the note
            // gets the other 3. As 3 is less than 10, reading then ends.
            std::size_t taken = std::min(length, left - 2);
            status.note = oscar::GetString(value.data() + body + 2, taken);
            if (taken < length) {
                break;
            }
        }
        at = body + n;
    }
    return status;
}

// The entry to fetch: the first one when a type-8 icon comes with another
// kind, else the last of type 8, 12 or 1, in that preference.
std::size_t WantedIcon(const ZENTO_CVector<ICQContactIcon>& icons) {
    std::map<std::uint16_t, std::size_t> lastOfType;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        // Later entries overwrite earlier ones, so types 12, 12, 1 give index 1, the second icon
        // of type 12.
        lastOfType[icons[i].iconType] = i;
    }
    bool has8 = lastOfType.count(8) != 0;
    bool has12 = lastOfType.count(12) != 0;
    bool has1 = lastOfType.count(1) != 0;
    if (has8 && (has12 || has1)) {
        return 0;
    }
    if (has8) {
        return lastOfType[8];
    }
    return has12 ? lastOfType[12] : lastOfType[1];
}

}  // namespace

void ICQLib::ApplyContactIcons(std::size_t index, ZENTO_CVector<ICQContactIcon> icons,
                               const std::string& contactUin) {
    // A status without icons leaves the stored ones alone. WantedIcon relies on this check too,
    // since its result is used as an index into the list.
    if (index >= roster.size() || icons.empty()) {
        return;
    }
    if (IconListsEqual(icons, roster[index].icons)) {
        return;
    }
    icons[WantedIcon(icons)].wanted = 1;
    roster[index].icons = std::move(icons);
    // Comes last, when the new list is already stored, because the callback may change the roster
    // and make index stale.
    OnContactIconChanged(contactUin);
}

// The block is a length byte, the UIN, two bytes that are skipped, a 2-byte TLV count and the
// TLVs. A 6-digit UIN puts the count at offset 9 and the first TLV at 11. On a return of 0, uinOut
// may already be written, and an extended status met before the bad TLV stays applied.
int ICQLib::ReadUserInfo(std::string* uinOut, std::uint32_t* statusWord, const OscarBytes& data) {
    if (data.empty() || data.size() < 1u + data[0]) {
        return 0;
    }
    std::size_t length = data[0];
    *uinOut = oscar::GetString(data.data() + 1, length);
    if (!IsValidUIN(*uinOut)) {
        return 0;
    }
    if (data.size() < length + 5) {
        return 0;
    }
    *statusWord = 0;
    const std::string contactUin = *uinOut;
    std::uint16_t count = oscar::GetU16BE(data.data() + length + 3);
    std::size_t at = length + 5;
    for (std::uint16_t i = 0; i < count; ++i) {
        TLVField tlv;
        if (!tlv.Read(data, at)) {
            return 0;
        }
        at += tlv.WireSize();
        switch (tlv.type) {
            case kTlvStatus:
                if (!tlv.ReadUInt32(statusWord)) {
                    return 0;
                }
                break;
            case kTlvDirectInfo:
                // This field and the external address are checked for length but not kept; one
                // that is too short rejects the block.
                if (tlv.data.size() < 8) {
                    return 0;
                }
                break;
            case kTlvExternalAddress:
                if (tlv.data.size() < 4) {
                    return 0;
                }
                break;
            case kTlvExtendedStatus:
                ApplyExtendedStatus(contactUin, tlv.data);
                break;
            default:
                break;
        }
    }
    return 1;
}

void ICQLib::ApplyExtendedStatus(const std::string& contactUin, const OscarBytes& value) {
    int index = FindContactIndexByUIN(contactUin);
    if (index < 0) {
        return;
    }
    ExtendedStatus status = ReadExtendedStatus(value);
    ApplyContactIcons(static_cast<std::size_t>(index), std::move(status.icons), contactUin);
    // Icons alone do not report the texts, as none of them changed.
    if (!status.hasMood && !status.hasNote) {
        return;
    }
    // The icon callback may have changed the roster.
    index = FindContactIndexByUIN(contactUin);
    if (index < 0) {
        return;
    }
    SSIUINEntry& entry = roster[static_cast<std::size_t>(index)];
    // A mood with text replaces just the mood. An empty one clears all three texts, which is why
    // the note is stored afterwards: an empty mood sent with the note "lunch" still leaves
    // "lunch".
    if (status.hasMood && !status.mood.empty()) {
        entry.moodText = status.mood;
    } else if (status.hasMood) {
        entry.moodText.clear();
        entry.statusNote.clear();
        entry.statusExtraText.clear();
    }
    if (status.hasNote) {
        entry.statusNote = status.note;
    }
    OnContactStatusTexts(contactUin, entry.moodText, entry.statusNote, entry.statusExtraText);
}
