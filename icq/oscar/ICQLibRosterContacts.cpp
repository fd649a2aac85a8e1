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
        // The group the item went into: the roster may still hold the uin
        // elsewhere (an add of a listed contact, or after a deletion that got
        // no answer), and that group's list is none of this add's.
        int group = FindGroupIndexByName(groupName);
        if (*code == 0 && group >= 0) {
            touched.insert(groups[static_cast<std::size_t>(group)].id);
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
    // The item goes out with the new texts; the entry keeps them only once
    // the server has taken them, so that a refusal leaves what it holds.
    constexpr std::size_t kSlots[] = {2, 5, 4, 6};
    std::string texts[] = {std::move(text13A), std::move(text158), std::move(text138),
                           std::move(text159)};
    SSIUINEntry& entry = roster[index];
    SSIContactListItem item;
    item.name = entry.uin;
    item.groupId = entry.groupId;
    item.itemId = entry.itemId;
    for (std::size_t i = 0; i < 4; ++i) {
        std::swap(entry.itemTexts[kSlots[i]], texts[i]);
    }
    FillContactItemTLVs(index, item);
    for (std::size_t i = 0; i < 4; ++i) {
        std::swap(entry.itemTexts[kSlots[i]], texts[i]);
    }
    OscarBytes data;
    if (!item.Write(data, 0)) {
        return 0;
    }
    std::uint16_t code = 0;
    const ListStep step = SendAcknowledged(
        [&](std::uint32_t* requestId) {
            return SendSnac(kListFamily, kModify, requestId, &data) == OscarResult::Ok;
        },
        &code);
    if (step != ListStep::Done) {
        return 0;
    }
    // What the server sent meanwhile waits in the queue: the roster is as it was.
    for (std::size_t i = 0; i < 4; ++i) {
        roster[index].itemTexts[kSlots[i]] = std::move(texts[i]);
    }
    return 1;
}
