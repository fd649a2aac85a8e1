// Contact edits inside an edit transaction, which also keep the group's
// member list on the server current, and the phone texts of a contact.
#include <functional>
#include <set>
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"

namespace {

using namespace listedit;

// A contact step that changes one item and names the group whose member
// list must follow; 0 when it failed, its code telling why.
using ContactStep = std::function<int(std::uint16_t* code, std::set<std::uint16_t>& touched)>;

// One contact step in a transaction of its own: 1 only when its code is 0.
// A failed step still closes the transaction; a transaction that fails
// around it makes the code 4.
int ContactEdit(ICQLib& engine, const std::string& contactUin, std::uint16_t* result,
                const ContactStep& step) {
    if (!ICQLib::IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    ICQLib::ListStep edit = engine.RunListEdit(
        [&](std::set<std::uint16_t>& touched) {
            return step(&code, touched) ? ICQLib::ListStep::Done : ICQLib::ListStep::Refused;
        },
        nullptr);
    if (edit == ICQLib::ListStep::Failed) {
        code = kCodeNoReply;
        return 0;
    }
    return edit == ICQLib::ListStep::Done && code == 0 ? 1 : 0;
}

}  // namespace

int ICQLib::AddSSIContact(std::string contactUin, std::string nickname, std::string groupName,
                          std::uint16_t* result) {
    return ContactEdit(*this, contactUin, result, [&](std::uint16_t* code, auto& touched) {
        if (!AddContactItem(contactUin, nickname, groupName, code)) {
            return 0;
        }
        int found = FindContactIndexByUIN(contactUin);
        if (found >= 0) {
            touched.insert(roster[static_cast<std::size_t>(found)].groupId);
        }
        return 1;
    });
}

int ICQLib::RenameSSIContact(std::string contactUin, std::string nickname, std::uint16_t* result) {
    return ContactEdit(*this, contactUin, result, [&](std::uint16_t* code, auto& touched) {
        int before = FindContactIndexByUIN(contactUin);
        std::uint16_t oldItemId = before >= 0 ? roster[static_cast<std::size_t>(before)].itemId : 0;
        if (!RenameContactItem(contactUin, nickname, code)) {
            return 0;
        }
        int after = FindContactIndexByUIN(contactUin);
        // Re-added under a new item id: the group must list the new one.
        if (after >= 0 && roster[static_cast<std::size_t>(after)].itemId != oldItemId) {
            touched.insert(roster[static_cast<std::size_t>(after)].groupId);
        }
        return 1;
    });
}

int ICQLib::RemoveSSIContact(std::string contactUin, std::uint16_t* result) {
    return ContactEdit(*this, contactUin, result, [&](std::uint16_t* code, auto& touched) {
        int found = FindContactIndexByUIN(contactUin);
        std::uint16_t groupId = found >= 0 ? roster[static_cast<std::size_t>(found)].groupId : 0;
        if (!DeleteContactItem(contactUin, code)) {
            return 0;
        }
        if (groupId != 0) {
            touched.insert(groupId);
        }
        return 1;
    });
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
