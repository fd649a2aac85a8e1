// Contact edits inside an edit transaction, which also keep the group's
// member list on the server current, and the phone texts of a contact.
#include <set>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"

namespace {

using namespace listedit;

// The result of a single-contact edit: its step's code, or 4 when the
// transaction around it failed. A step that fails is taken as refused, so
// that it still closes the transaction it runs in.
int ContactEditResult(ICQLib::ListStep edit, std::uint16_t& code) {
    if (edit == ICQLib::ListStep::Failed) {
        code = kCodeNoReply;
        return 0;
    }
    return edit == ICQLib::ListStep::Done && code == 0 ? 1 : 0;
}

}  // namespace

int ICQLib::AddSSIContact(std::string contactUin, std::string nickname, std::string groupName,
                          std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>& touched) {
            if (!AddContactItem(contactUin, nickname, groupName, &code)) {
                return ListStep::Refused;
            }
            int found = FindContactIndexByUIN(contactUin);
            if (found >= 0) {
                touched.insert(roster[static_cast<std::size_t>(found)].groupId);
            }
            return ListStep::Done;
        },
        nullptr);
    return ContactEditResult(edit, code);
}

int ICQLib::RenameSSIContact(std::string contactUin, std::string nickname, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>& touched) {
            int before = FindContactIndexByUIN(contactUin);
            std::uint16_t oldItemId =
                before >= 0 ? roster[static_cast<std::size_t>(before)].itemId : 0;
            if (!RenameContactItem(contactUin, nickname, &code)) {
                return ListStep::Refused;
            }
            int after = FindContactIndexByUIN(contactUin);
            // Re-added under a new item id: the group must list the new one.
            if (after >= 0 && roster[static_cast<std::size_t>(after)].itemId != oldItemId) {
                touched.insert(roster[static_cast<std::size_t>(after)].groupId);
            }
            return ListStep::Done;
        },
        nullptr);
    return ContactEditResult(edit, code);
}

int ICQLib::RemoveSSIContact(std::string contactUin, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>& touched) {
            int found = FindContactIndexByUIN(contactUin);
            std::uint16_t groupId =
                found >= 0 ? roster[static_cast<std::size_t>(found)].groupId : 0;
            if (!DeleteContactItem(contactUin, &code)) {
                return ListStep::Refused;
            }
            if (groupId != 0) {
                touched.insert(groupId);
            }
            return ListStep::Done;
        },
        nullptr);
    return ContactEditResult(edit, code);
}

int ICQLib::UpdateContactPhones(std::string contactUin, std::string text13A, std::string text158,
                                std::string text138, std::string text159) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int found = FindContactIndexByUIN(contactUin);
    if (found < 0) {
        return 0;
    }
    auto index = static_cast<std::size_t>(found);
    SSIUINEntry& entry = roster[index];
    entry.itemTexts[2] = std::move(text13A);
    entry.itemTexts[5] = std::move(text158);
    entry.itemTexts[4] = std::move(text138);
    entry.itemTexts[6] = std::move(text159);
    SSIContactListItem item;
    item.name = entry.uin;
    item.groupId = entry.groupId;
    item.itemId = entry.itemId;
    FillContactItemTLVs(index, item);
    OscarBytes data;
    if (!item.Write(data, 0)) {
        return 0;
    }
    return SendSnac(kListFamily, kModify, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}
