// The roster model: loading the server-side list, applying the server's
// change notices, the look-ups every other operation uses, and the
// client-side buddy list.
#include <algorithm>
#include <cstddef>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/SSIContactList.h"

namespace {

constexpr std::uint16_t kItemContact = 0;
constexpr std::uint16_t kItemGroup = 1;
constexpr std::uint16_t kItemVisible = 2;
constexpr std::uint16_t kItemInvisible = 3;
constexpr std::uint16_t kItemPrivacy = 4;
constexpr std::uint16_t kItemIgnore = 14;
constexpr std::uint16_t kItemOwnIcon = 20;

constexpr std::uint16_t kListFamily = 0x13;
constexpr std::uint16_t kListPage = 0x06;
constexpr std::uint16_t kListRequest = 0x04;
// Flag bit in a list page's SNAC header: as long as it is set, LoadSSIList waits for another page.
constexpr std::uint16_t kMorePages = 0x0001;

// Icon item value: flags, hash length, hash; shorter values carry no hash.
constexpr std::size_t kIconValueMinimum = 18;

// Where each text TLV of a contact item goes in itemTexts.
struct ItemText {
    std::uint16_t type;
    std::size_t index;
    // When set, the text passes through CutAtSms before it is stored.
    bool cutAtSms;
};
// ReadContactItemTLVs walks this table for each TLV type it has no case for, and uses the index on
// itemTexts without checking it, so a new row needs an index that exists there.
constexpr ItemText kItemTexts[] = {
    {0x13C, 0, false}, {0x137, 1, false}, {0x13A, 2, true},  {0x139, 3, true},
    {0x138, 4, false}, {0x158, 5, false}, {0x159, 6, false},
};

std::string BytesText(const OscarBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Phone numbers come back with " SMS" appended by other clients.
std::string CutAtSms(std::string text) {
    // Everything from the first " SMS" on goes, so "+100 200 SMS" becomes "+100 200"; text without
    // it comes back unchanged.
    std::size_t at = text.find(" SMS");
    if (at != std::string::npos) {
        text.erase(at);
    }
    return text;
}

// The member ids a group item names (TLV 0xC8); none without the TLV.
std::vector<std::uint16_t> MembersOf(const SSIContactListItem& item) {
    std::vector<std::uint16_t> members;
    for (const TLVField& tlv : item.tlvs) {
        if (tlv.type != 0xC8) {
            continue;
        }
        // Ids are two bytes each, high byte first: 00 05 01 02 gives 5 and 258. The bound keeps
        // both bytes inside the value, so an odd byte at the end is ignored.
        for (std::size_t at = 0; at + 2 <= tlv.data.size(); at += 2) {
            members.push_back(static_cast<std::uint16_t>((tlv.data[at] << 8) | tlv.data[at + 1]));
        }
    }
    return members;
}

// Leaves groupName unset, because the item carries only the group's id; CopyGroupNames fills it in
// later.
SSIUINEntry EntryFromItem(const SSIContactListItem& item) {
    SSIUINEntry entry;
    entry.uin = item.name;
    entry.groupId = item.groupId;
    entry.itemId = item.itemId;
    return entry;
}

SSIUINEntry PrivacyEntryFromItem(const SSIContactListItem& item) {
    SSIUINEntry entry = EntryFromItem(item);
    for (const TLVField& tlv : item.tlvs) {
        if (tlv.type == 0x131) {
            entry.nickname = BytesText(tlv.data);
        }
    }
    return entry;
}

// The leading decimal digits of text; 0 when there are none.
std::uint16_t LeadingNumber(const std::string& text) {
    // Digits are taken up to the first other character: "12a" goes 1, then 12, and stops at the
    // "a".
    std::uint16_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
    }
    return value;
}

ICQContactIcon OwnIconFromItem(const SSIContactListItem& item) {
    ICQContactIcon icon;
    icon.iconType = LeadingNumber(item.name);
    icon.itemId = item.itemId;
    for (const TLVField& tlv : item.tlvs) {
        // A 16-byte hash behind the two leading bytes ends exactly at byte 18, so this minimum
        // keeps the copy below within the value for both accepted lengths.
        if (tlv.type != 0xD5 || tlv.data.size() < kIconValueMinimum) {
            continue;
        }
        icon.flags = tlv.data[0];
        std::uint8_t hashLength = tlv.data[1];
        // Any other length leaves hasHash as it was, and the search goes on with the next TLV; the
        // first usable hash ends it.
        if (hashLength == 16 || hashLength == 5) {
            icon.hash.assign(tlv.data.begin() + 2, tlv.data.begin() + 2 + hashLength);
            icon.hasHash = 1;
            break;
        }
    }
    return icon;
}

// Entries hold a copy of the group's name, not a link to it, so this has to run again after groups
// or contacts change. An entry whose group is not found keeps the name it has.
void CopyGroupNames(ZENTO_CVector<SSIUINEntry>& roster,
                    const ZENTO_CVector<SSIGroupEntry>& groups) {
    for (SSIUINEntry& entry : roster) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const SSIGroupEntry& g) { return g.id == entry.groupId; });
        if (group != groups.end()) {
            entry.groupName = group->name;
        }
    }
}

// How far a reader must step to reach the next item: the fixed part plus the two variable lengths.
// A 6-byte name with 10 bytes of TLVs adds 16 to the fixed size.
std::size_t ItemWireSize(const SSIContactListItem& item) {
    return kSsiItemFixedSize + item.nameLength + item.tlvByteCount;
}

}  // namespace

// Accepts three or more characters, all of them decimal digits: "123" passes, "12" and "12a4" do
// not. The length test also turns away empty text, for which all_of would be true.
int ICQLib::IsValidUIN(const std::string& text) {
    if (text.size() < 3) {
        return 0;
    }
    bool digits =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? 1 : 0;
}

// Compares the text exactly and returns the first match, or -1. The index holds only until the
// roster next changes, since erasing entries shifts those behind them.
int ICQLib::FindContactIndexByUIN(const std::string& contactUin) const {
    CheckThread("FindContactIndexByUIN");
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i].uin == contactUin) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ICQLib::FindContactIndexByItemId(std::uint16_t itemId) const {
    CheckThread("FindContactIndexByItemId");
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i].itemId == itemId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ICQLib::FindGroupIndexById(std::uint16_t groupId) const {
    CheckThread("FindGroupIndexById");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].id == groupId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The match is exact, case included; of several groups with the same name the first is found.
int ICQLib::FindGroupIndexByName(const std::string& name) const {
    CheckThread("FindGroupIndexByName");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Sets only the fields whose TLVs are present and leaves the rest of the entry alone, so callers
// pass a fresh one. Both pointers must be valid. The result is 1 in every case.
int ICQLib::ReadContactItemTLVs(const SSIContactListItem* item, SSIUINEntry* entry) {
    for (const TLVField& tlv : item->tlvs) {
        switch (tlv.type) {
            case 0x66:
                entry->awaitingAuthorization = 1;
                // Continues the loop over the TLVs, not just the switch, so a type handled here
                // never reaches the table look-up below.
                continue;
            case 0x6D:
                entry->itemBytes6D = tlv.data;
                continue;
            case 0x131:
                entry->nickname = BytesText(tlv.data);
                continue;
            case 0x15C:
                entry->itemBytes15C = tlv.data;
                // The raw bytes are kept whatever their length, but the token is taken only when
                // the size fits its array exactly; this also keeps the copy within bounds.
                if (tlv.data.size() == entry->detailToken.size()) {
                    entry->hasDetailToken = 1;
                    std::copy(tlv.data.begin(), tlv.data.end(), entry->detailToken.begin());
                }
                continue;
            case 0x15D:
                entry->itemBytes15D = tlv.data;
                continue;
            default:
                break;
        }
        for (const ItemText& text : kItemTexts) {
            if (text.type == tlv.type) {
                std::string value = BytesText(tlv.data);
                entry->itemTexts[text.index] = text.cutAtSms ? CutAtSms(value) : value;
            }
        }
    }
    return 1;
}

int ICQLib::LoadSSIList(std::uint32_t requestId) {
    SNACData page;
    // Set by hand so that the loop asks for the first page; after that the flags are those of the
    // page received.
    page.flags = kMorePages;
    SSIContactList collected;
    while (page.flags & kMorePages) {
        // WaitSnac overwrites the pattern with the reply, and it can accept a reply whose request
        // id is 0. The pattern is therefore set anew for each page, or the next wait could run
        // without our id.
        page.family = kListFamily;
        page.subtype = kListPage;
        page.requestId = requestId;
        // The time limit applies to each page, not to the whole list. Giving up here or on an
        // unreadable page leaves the roster as it was, because nothing is replaced until the last
        // page is in.
        if (WaitSnac(&page, kReplyTimeoutMs) != OscarResult::Ok) {
            return 0;
        }
        if (!collected.Read(page.data, 0)) {
            return 0;
        }
    }

    // Client-side buddies are not part of the server's list and survive.
    std::erase_if(roster, [](const SSIUINEntry& e) { return e.clientSide == 0; });
    groups.clear();
    m_groupMembers.clear();
    ownIcons.clear();
    visibleList.clear();
    invisibleList.clear();
    ignoreList.clear();
    usedItemIds.clear();
    // The list shows what became of every item written before it.
    m_writtenItems.clear();
    iconServiceCookie.clear();
    iconServiceAddress.clear();

    for (const SSIContactListItem& item : collected.items) {
        switch (item.itemType) {
            case kItemContact:
                if (IsValidUIN(item.name)) {
                    SSIUINEntry entry = EntryFromItem(item);
                    ReadContactItemTLVs(&item, &entry);
                    roster.push_back(entry);
                }
                break;
            case kItemGroup:
                // Group 0 is the master group, which holds the others.
                if (item.groupId != 0) {
                    groups.push_back(SSIGroupEntry{item.groupId, item.name});
                    // The member ids are kept apart from the group entry, under the group's id.
                    m_groupMembers[item.groupId] = MembersOf(item);
                }
                break;
            case kItemVisible:
                visibleList.push_back(PrivacyEntryFromItem(item));
                break;
            case kItemInvisible:
                invisibleList.push_back(PrivacyEntryFromItem(item));
                break;
            case kItemIgnore:
                ignoreList.push_back(PrivacyEntryFromItem(item));
                break;
            case kItemPrivacy:
                privacyItemId = item.itemId;
                for (const TLVField& tlv : item.tlvs) {
                    // Only the first byte counts; an empty value is passed over, as it has no byte
                    // to read.
                    if (tlv.type == 0xCA && !tlv.data.empty()) {
                        privacyMode = tlv.data[0];
                    }
                }
                break;
            case kItemOwnIcon:
                ownIcons.push_back(OwnIconFromItem(item));
                break;
            default:
                // An item type without a case above leaves only its id behind.
                usedItemIds.insert(item.itemId);
                break;
        }
    }
    // Done after the loop because a contact may stand in the list before the group it belongs to.
    CopyGroupNames(roster, groups);
    return 1;
}

int ICQLib::ReloadSSIList() {
    std::uint32_t requestId = 0;
    if (SendSnac(kListFamily, kListRequest, &requestId) != OscarResult::Ok) {
        return 0;
    }
    // Waiting under the id of the request just sent ties the pages to this request. If sending
    // failed, the present list stays untouched.
    return LoadSSIList(requestId);
}

// The data holds items back to back, and new and modified ones are treated alike: the id decides
// whether an entry is added or replaced. Only contacts and groups are applied; other items are
// just stepped over. An unreadable item ends the run with 0, and those before it stay applied.
int ICQLib::ApplySSIItemChanges(const ZENTO_CVector<unsigned char>& data) {
    std::size_t position = 0;
    while (position < data.size()) {
        SSIContactListItem item;
        if (!item.Read(data, position)) {
            return 0;
        }
        position += ItemWireSize(item);
        if (item.itemType == kItemContact && IsValidUIN(item.name)) {
            SSIUINEntry entry = EntryFromItem(item);
            if (!item.tlvs.empty()) {
                ReadContactItemTLVs(&item, &entry);
            }
            int found = FindContactIndexByItemId(item.itemId);
            if (found < 0) {
                roster.push_back(entry);
            } else {
                // A modified item keeps the presence it had; all else is new.
                entry.status = roster[static_cast<std::size_t>(found)].status;
                roster[static_cast<std::size_t>(found)] = entry;
            }
        } else if (item.itemType == kItemGroup && item.groupId != 0) {
            int found = FindGroupIndexById(item.groupId);
            if (found < 0) {
                groups.push_back(SSIGroupEntry{item.groupId, item.name});
            } else {
                // Renaming in place keeps the group's position in the list.
                groups[static_cast<std::size_t>(found)].name = item.name;
            }
            m_groupMembers[item.groupId] = MembersOf(item);
        }
    }
    // Replaced entries were built without a group name, and a renamed group must reach the
    // contacts already in it, so the whole roster is gone over.
    CopyGroupNames(roster, groups);
    return 1;
}

int ICQLib::ApplySSIItemDeletions(const ZENTO_CVector<unsigned char>& data) {
    std::size_t position = 0;
    while (position < data.size()) {
        SSIContactListItem item;
        if (!item.Read(data, position)) {
            return 0;
        }
        position += ItemWireSize(item);
        if (item.itemType == kItemContact) {
            // The item id alone names the contact; its name is not compared.
            std::erase_if(roster, [&](const SSIUINEntry& e) { return e.itemId == item.itemId; });
        } else if (item.itemType == kItemGroup && item.groupId != 0) {
            // Deleting a group takes its contacts with it, even when the notice does not list
            // them.
            std::erase_if(roster, [&](const SSIUINEntry& e) { return e.groupId == item.groupId; });
            std::erase_if(groups, [&](const SSIGroupEntry& g) { return g.id == item.groupId; });
        }
    }
    return 1;
}

int ICQLib::AddClientBuddies(const ZENTO_CVector<std::string>& uins) {
    OscarBytes body;
    for (const std::string& buddy : uins) {
        // A length byte cannot announce more.
        if (buddy.size() > 0xFF) {
            return 0;
        }
        // Each name goes out behind its length byte: "123" becomes 03 31 32 33. One name that is
        // too long stops the call before anything is sent or added.
        body.push_back(static_cast<unsigned char>(buddy.size()));
        body.insert(body.end(), buddy.begin(), buddy.end());
    }
    std::uint32_t requestId = 0;
    if (SendSnac(0x03, 0x04, &requestId, &body) != OscarResult::Ok) {
        return 0;
    }
    // The roster changes only once the send has succeeded.
    for (const std::string& buddy : uins) {
        // Searched anew for each name, so one given twice is added once, and a contact already in
        // the roster keeps its entry.
        if (FindContactIndexByUIN(buddy) >= 0) {
            continue;
        }
        SSIUINEntry entry;
        entry.uin = buddy;
        // This mark is what lets the entry survive the clearing in LoadSSIList.
        entry.clientSide = 1;
        roster.push_back(entry);
    }
    return 1;
}

int ICQLib::AddClientBuddy(const std::string& contactUin) {
    // The digit check is made only here; AddClientBuddies itself looks at nothing but the length.
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    ZENTO_CVector<std::string> one;
    one.push_back(contactUin);
    return AddClientBuddies(one);
}
