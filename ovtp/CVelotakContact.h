#pragma once
// A contact of an OVTP account: the model's contact plus the two flag words
// the server keeps for it.
#include <cstdint>
#include <string>
#include <utility>

#include "imcore/CContact.h"

// Bits of the contact flag word (the server's first contact column).
namespace VelotakContactFlag {
constexpr uint32_t Removed = 0x1;
constexpr uint32_t Hidden = 0x10;
constexpr uint32_t Flag20 = 0x20;  // cleared when the client deletes the contact
constexpr uint32_t Conference = 0x80;
constexpr uint32_t InConferenceGroup = 0x100;
constexpr uint32_t Temporary = 0x10000;  // added here, not on the server's list
constexpr uint32_t Phone = 0x100000;
}  // namespace VelotakContactFlag

// Bits of the server flag word.
namespace VelotakServerFlag {
constexpr uint32_t NotAuthorized = 0x1;
}

// Ids of the groups the client makes for contacts no server group holds.
constexpr int32_t kNoGroupId = 1000001;
constexpr int32_t kPhoneGroupId = 1000003;
constexpr int32_t kConferenceGroupId = 1000004;

// The groups above only sort contacts on this side: no contact can be put
// into one of them on the server.
inline bool IsOvtpServerGroup(int32_t id) {
    return id != kNoGroupId && id != kPhoneGroupId && id != kConferenceGroupId;
}

class CVelotakContact : public CContact {
public:
    CVelotakContact() = default;

    bool IsRemoved() override { return (contactFlags & VelotakContactFlag::Removed) != 0; }
    bool IsHidden() override { return (contactFlags & VelotakContactFlag::Hidden) != 0; }
    bool IsPhoneContact() override { return (contactFlags & VelotakContactFlag::Phone) != 0; }
    bool IsConference() override { return (contactFlags & VelotakContactFlag::Conference) != 0; }
    bool IsNotAuthorized() override {
        return (serverFlags & VelotakServerFlag::NotAuthorized) != 0;
    }
    bool IsTemporary() override { return (contactFlags & VelotakContactFlag::Temporary) != 0; }
    bool IsNotInList() override { return IsNotAuthorized() || IsTemporary(); }

    // Guarded by the contact's lock like the base's fields.
    uint32_t contactFlags = 0;
    uint32_t serverFlags = 0;
};

// A contact list or a status packet describes the contact's presence entry:
// it replaces the entry that is there instead of adding one per packet.
// The text is copied into the entry's own string, which keeps its room.
inline void SetStatusEntry(StatusList& list, const std::u16string& text) {
    for (StatusEntry& entry : list) {
        if (entry.id == 0) {
            entry.text.assign(text);
            return;
        }
    }
    list.emplace_back(0, text);
}
