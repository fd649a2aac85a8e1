// A contact's user-info block (SNAC 3/0x0B): its status word, and for a
// contact of the roster its announced icons and status texts.
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVField.h"

using namespace oscar;

namespace {

constexpr std::uint16_t kTlvStatusWord = 6;
constexpr std::uint16_t kTlvDirectInfo = 0x0C;
constexpr std::uint16_t kTlvAddress = 0x0A;
constexpr std::uint16_t kTlvExtendedStatus = 0x1D;
constexpr std::size_t kIconHashSize = 16;

struct ExtendedStatus {
    ZENTO_CVector<ICQContactIcon> icons;
    bool hasNote = false;
    std::string note;
    bool hasMood = false;
    std::string mood;
};

bool IsIconItem(std::uint8_t type) {
    return type == 1 || type == 8 || type == 12;
}

// The note item: a 16-bit length (its low byte counts) and the text; false
// when the text runs past the value, the part that is there being kept.
bool ReadNote(const OscarBytes& value, std::size_t at, std::size_t n, std::string* note) {
    note->clear();
    if (n == 0) {
        return true;
    }
    if (Remaining(value, at) < 2) {
        return false;
    }
    std::size_t length = value[at + 1];
    std::size_t present = std::min(length, Remaining(value, at + 2));
    *note = GetString(value.data() + at + 2, present);
    return present == length;
}

ExtendedStatus ReadExtendedStatus(const OscarBytes& value) {
    ExtendedStatus out;
    std::size_t at = 0;
    while (Remaining(value, at) >= 4) {
        std::uint8_t type = value[at + 1];
        std::uint8_t flags = value[at + 2];
        std::size_t n = value[at + 3];
        std::size_t dataAt = at + 4;
        if (Remaining(value, dataAt) < n) {
            break;
        }
        if (IsIconItem(type) && n == kIconHashSize) {
            ICQContactIcon icon;
            icon.hasHash = 1;
            icon.iconType = type;
            icon.flags = flags;
            icon.hash.assign(value.data() + dataAt, value.data() + dataAt + n);
            out.icons.push_back(std::move(icon));
        } else if (type == 2) {
            out.hasNote = true;
            if (!ReadNote(value, dataAt, n, &out.note)) {
                break;
            }
        } else if (type == 14) {
            out.hasMood = true;
            out.mood = GetString(value.data() + dataAt, n);
        }
        at = dataAt + n;
    }
    return out;
}

}  // namespace

int ICQLib::ReadUserInfo(std::string* contactUin, std::uint32_t* statusWord,
                         const OscarBytes& data) {
    if (data.empty() || data.size() < std::size_t{data[0]} + 1) {
        return 0;
    }
    std::size_t length = data[0];
    *contactUin = GetString(data.data() + 1, length);
    if (!IsValidUIN(*contactUin) || data.size() < length + 5) {
        return 0;
    }
    *statusWord = 0;
    int index = FindContactIndexByUIN(*contactUin);
    std::size_t count = GetU16BE(data.data() + length + 3);
    std::size_t at = length + 5;
    for (std::size_t i = 0; i < count; ++i) {
        TLVField field;
        if (!field.Read(data, at)) {
            return 0;
        }
        at += field.WireSize();
        std::size_t size = field.data.size();
        if (field.type == kTlvStatusWord) {
            if (size < 4) {
                return 0;
            }
            *statusWord = GetU32BE(field.data.data());
        } else if ((field.type == kTlvDirectInfo && size < 8) ||
                   (field.type == kTlvAddress && size < 4)) {
            return 0;
        } else if (field.type == kTlvExtendedStatus && index >= 0) {
            ApplyExtendedStatus(static_cast<std::size_t>(index), field.data);
        }
    }
    return 1;
}

void ICQLib::ApplyExtendedStatus(std::size_t index, const OscarBytes& value) {
    ExtendedStatus status = ReadExtendedStatus(value);
    std::string contactUin = roster[index].uin;
    UpdateContactIcons(index, std::move(status.icons), contactUin);
    if (!status.hasMood && !status.hasNote) {
        return;
    }
    SSIUINEntry& entry = roster[index];
    if (status.hasMood) {
        if (!status.mood.empty()) {
            entry.moodText = status.mood;
        } else {
            entry.moodText.clear();
            entry.statusNote.clear();
            entry.statusExtraText.clear();
        }
    }
    if (status.hasNote) {
        entry.statusNote = status.note;
    }
    OnContactStatusTexts(contactUin, entry.moodText, entry.statusNote, entry.statusExtraText);
}
