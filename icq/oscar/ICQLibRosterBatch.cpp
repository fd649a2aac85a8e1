// Moving a contact between groups, several contact edits in one edit
// transaction, removing a whole group, and the client-side buddy removal.
#include <algorithm>
#include <set>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"

namespace {

using namespace listedit;

// The move's two requests carry fixed ids, so both can be sent before
// either acknowledgement is awaited.
constexpr std::uint32_t kMoveDeleteRequest = 0x3000A;
constexpr std::uint32_t kMoveAddRequest = 0x30008;

void SetAllResults(ZENTO_CVector<ICQLib::SSITransactContact>& batch, std::uint16_t code) {
    for (auto& record : batch) {
        record.result = code;
    }
}

enum class BatchStep { Add, Rename, Remove };

// Waits for one of the move's acknowledgements: false when none came, the
// code (also in the result) when one did.
bool WaitMoveAck(ICQLib& engine, std::uint32_t request, std::uint16_t* result,
                 std::uint16_t& code) {
    code = 0;
    if (!engine.WaitSSIAck(&code, request)) {
        SetResult(result, kCodeNoReply);
        return false;
    }
    SetResult(result, code);
    return true;
}

}  // namespace

int ICQLib::SendGroupUpdates(const ZENTO_CVector<unsigned short>* groupIds,
                             std::uint32_t* requestId) {
    if (groupIds == nullptr) {
        return 0;
    }
    OscarBytes data;
    for (unsigned short id : *groupIds) {
        int found = FindGroupIndexById(id);
        if (found < 0) {
            return 0;
        }
        OscarBytes members;
        for (std::uint16_t member : GroupMemberIds(id)) {
            PutU16(members, member);
        }
        SSIContactListItem item;
        item.name = groups[static_cast<std::size_t>(found)].name;
        item.groupId = id;
        item.itemType = 1;
        item.tlvs.push_back(TLVField(&members, 0xC8));
        if (!item.Write(data, data.size())) {
            return 0;
        }
    }
    return SendSnac(kListFamily, kModify, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::MoveContactItem(std::string contactUin, std::string groupName, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int contact = FindContactIndexByUIN(contactUin);
    int target = FindGroupIndexByName(groupName);
    if (contact < 0 || target < 0) {
        return 0;
    }
    auto index = static_cast<std::size_t>(contact);
    SSIGroupEntry group = groups[static_cast<std::size_t>(target)];
    const SSIContactListItem held = ContactItemAsHeld(index);
    std::uint16_t newItemId = GetFreeItemIdFromSeed();
    if (newItemId == 0) {
        SetResult(result, 12);
        return 0;
    }
    SSIContactListItem item = held;
    OscarBytes removal;
    if (!item.Write(removal, 0) ||
        SendSnac(kListFamily, kDelete, nullptr, &removal, kMoveDeleteRequest) != OscarResult::Ok) {
        return 0;
    }
    item.groupId = group.id;
    item.itemId = newItemId;
    OscarBytes addition;
    if (!item.Write(addition, 0) ||
        SendSnac(kListFamily, kAdd, nullptr, &addition, kMoveAddRequest) != OscarResult::Ok) {
        return 0;
    }
    std::uint16_t code = 0;
    if (!WaitMoveAck(*this, kMoveDeleteRequest, result, code)) {
        return 0;
    }
    if (code != 0) {
        // The contact is not where we had it: an add taken beside its item
        // would list it twice.
        std::uint16_t added = 0;
        if (WaitMoveAck(*this, kMoveAddRequest, nullptr, added) && added == 0) {
            TakeBackMovedItem(item);
        }
        return 0;
    }
    if (!WaitMoveAck(*this, kMoveAddRequest, result, code)) {
        return 0;
    }
    // The contact is already gone from its old group: one still waiting for
    // its authorisation comes back only with the waiting mark, as a new add
    // does, or the move would drop it from the list.
    if (code == kCodeNeedsAuthorization) {
        item.tlvs.push_back(TLVField(nullptr, 0, 0x66));
        OscarBytes marked;
        if (!item.Write(marked, 0) ||
            SendSnac(kListFamily, kAdd, nullptr, &marked, kMoveAddRequest) != OscarResult::Ok ||
            !WaitMoveAck(*this, kMoveAddRequest, result, code)) {
            return 0;
        }
        if (code == 0) {
            roster[index].awaitingAuthorization = 1;
        }
    }
    if (code != 0) {
        PutBackMovedItem(index, held);
        return 0;
    }
    roster[index].itemId = newItemId;
    roster[index].groupId = group.id;
    roster[index].groupName = group.name;
    ZENTO_CVector<unsigned short> updates;
    updates.push_back(std::min(held.groupId, group.id));
    updates.push_back(std::max(held.groupId, group.id));
    if (!SendGroupUpdates(&updates, nullptr)) {
        SetResult(result, kCodeNoReply);
        return 0;
    }
    return 1;
}

SSIContactListItem ICQLib::ContactItemAsHeld(std::size_t index) const {
    const SSIUINEntry& entry = roster[index];
    SSIContactListItem item;
    item.name = entry.uin;
    item.groupId = entry.groupId;
    item.itemId = entry.itemId;
    // An earlier move the roster has not taken yet gave it another item.
    if (const WrittenListItem* added = LastAddOf(entry.uin)) {
        item.groupId = added->groupId;
        item.itemId = added->itemId;
    }
    FillContactItemTLVs(index, item);
    return item;
}

ICQLib::ListStep ICQLib::PutBackMovedItem(std::size_t index, SSIContactListItem held) {
    constexpr std::uint16_t kAwaitingTlv = 0x66;
    auto awaiting = [&] {
        return std::any_of(held.tlvs.begin(), held.tlvs.end(),
                           [](const TLVField& tlv) { return tlv.type == kAwaitingTlv; });
    };
    if (roster[index].awaitingAuthorization && !awaiting()) {
        held.tlvs.push_back(TLVField(nullptr, 0, kAwaitingTlv));
    }
    auto putBack = [&](std::uint16_t* code) {
        OscarBytes data;
        if (!held.Write(data, 0)) {
            return ListStep::Failed;
        }
        return SendAcknowledged(
            [&](std::uint32_t* requestId) {
                return SendSnac(kListFamily, kAdd, requestId, &data) == OscarResult::Ok;
            },
            code);
    };
    std::uint16_t code = 0;
    ListStep step = putBack(&code);
    // Deleted, the contact needs the user's authorisation again: it comes
    // back waiting for it, as a new add does, rather than not at all.
    if (step == ListStep::Refused && code == kCodeNeedsAuthorization && !awaiting()) {
        held.tlvs.push_back(TLVField(nullptr, 0, kAwaitingTlv));
        step = putBack(&code);
        if (step == ListStep::Done) {
            roster[index].awaitingAuthorization = 1;
        }
    }
    if (step == ListStep::Done) {
        roster[index].groupId = held.groupId;
        roster[index].itemId = held.itemId;
        int group = FindGroupIndexById(held.groupId);
        if (group >= 0) {
            roster[index].groupName = groups[static_cast<std::size_t>(group)].name;
        }
    } else if (step == ListStep::Refused) {
        // The server holds the contact nowhere now: neither does the roster.
        roster.erase(roster.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Without an answer the next sign-on's list tells where it is.
    return step;
}

int ICQLib::PutBackDeletedItem(const OscarBytes& deletion) {
    SSIContactListItem held;
    if (held.Read(deletion, 0) != 1) {
        return 0;
    }
    // Only where the roster holds the contact under that item alone: one
    // that a later write gave another item is not lost.
    int index = -1;
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i].uin != held.name || roster[i].clientSide) {
            continue;
        }
        if (roster[i].itemId != held.itemId || index >= 0) {
            return 0;
        }
        index = static_cast<int>(i);
    }
    if (index < 0) {
        return 0;
    }
    // The group's member list names the item again, as the server holds it.
    const ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>& touched) {
            const ListStep step = PutBackMovedItem(static_cast<std::size_t>(index), held);
            if (step != ListStep::Failed) {
                touched.insert(held.groupId);
            }
            return step == ListStep::Failed ? step : ListStep::Done;
        },
        nullptr);
    return edit == ListStep::Done ? 1 : 0;
}

void ICQLib::TakeBackMovedItem(const SSIContactListItem& added) {
    OscarBytes data;
    SSIContactListItem item = added;
    if (!item.Write(data, 0)) {
        return;
    }
    std::uint16_t code = 0;
    SendAcknowledged(
        [&](std::uint32_t* requestId) {
            return SendSnac(kListFamily, kDelete, requestId, &data) == OscarResult::Ok;
        },
        &code);
}

int ICQLib::MoveSSIContactToGroup(std::string contactUin, std::string groupName,
                                  std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int contact = FindContactIndexByUIN(contactUin);
    if (contact < 0) {
        return 0;
    }
    SSIContactListItem item = ContactItemAsHeld(static_cast<std::size_t>(contact));
    OscarBytes data;
    if (!item.Write(data, 0) || SendSnac(kListFamily, kModify, nullptr, &data) != OscarResult::Ok) {
        return 0;
    }
    // A move that fails still closes its transaction.
    ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>&) {
            return MoveContactItem(contactUin, groupName, result) ? ListStep::Done
                                                                  : ListStep::Refused;
        },
        nullptr);
    if (edit == ListStep::Failed) {
        SetResult(result, kCodeNoReply);
    }
    return edit == ListStep::Done ? 1 : 0;
}

namespace {

// Runs one kind of step over every record, collecting the groups whose
// member lists must follow.
void RunBatchSteps(ICQLib& engine, ZENTO_CVector<ICQLib::SSITransactContact>& batch, BatchStep step,
                   std::set<std::uint16_t>& touched) {
    auto groupOf = [&](const std::string& uin) -> int {
        int found = engine.FindContactIndexByUIN(uin);
        return found < 0 ? -1 : engine.roster[static_cast<std::size_t>(found)].groupId;
    };
    if (step == BatchStep::Remove) {
        for (const auto& record : batch) {
            int group = groupOf(record.uin);
            if (group >= 0) {
                touched.insert(static_cast<std::uint16_t>(group));
            }
        }
    }
    for (auto& record : batch) {
        if (step == BatchStep::Add) {
            if (engine.AddContactItem(record.uin, record.nickname, record.groupName,
                                      &record.result) &&
                groupOf(record.uin) >= 0) {
                touched.insert(static_cast<std::uint16_t>(groupOf(record.uin)));
            }
        } else if (step == BatchStep::Rename) {
            int before = engine.FindContactIndexByUIN(record.uin);
            std::uint16_t oldItemId =
                before < 0 ? 0 : engine.roster[static_cast<std::size_t>(before)].itemId;
            if (engine.RenameContactItem(record.uin, record.nickname, &record.result)) {
                int after = engine.FindContactIndexByUIN(record.uin);
                if (after >= 0 &&
                    engine.roster[static_cast<std::size_t>(after)].itemId != oldItemId) {
                    touched.insert(engine.roster[static_cast<std::size_t>(after)].groupId);
                }
            }
        } else {
            engine.DeleteContactItem(record.uin, &record.result);
        }
    }
}

// Runs one kind of step over the batch inside a transaction and updates the
// member lists of the groups it touched. A single record's failure shows in
// its own result only.
int RunBatch(ICQLib& engine, ZENTO_CVector<ICQLib::SSITransactContact>* batch, BatchStep step) {
    if (batch == nullptr) {
        return 0;
    }
    auto steps = [&](std::set<std::uint16_t>& touched) {
        RunBatchSteps(engine, *batch, step, touched);
        return ICQLib::ListStep::Done;
    };
    bool refused = false;
    if (engine.RunListEdit(steps, &refused) == ICQLib::ListStep::Failed) {
        SetAllResults(*batch, kCodeNoReply);
        return 0;
    }
    // A group whose member list the server refuses is out of step with it.
    return refused ? 0 : 1;
}

}  // namespace

int ICQLib::AddSSIContacts(ZENTO_CVector<SSITransactContact>* batch) {
    return RunBatch(*this, batch, BatchStep::Add);
}

int ICQLib::RenameSSIContacts(ZENTO_CVector<SSITransactContact>* batch) {
    return RunBatch(*this, batch, BatchStep::Rename);
}

int ICQLib::RemoveSSIContacts(ZENTO_CVector<SSITransactContact>* batch) {
    return RunBatch(*this, batch, BatchStep::Remove);
}

int ICQLib::RemoveSSIGroup(std::string name, std::uint16_t* result) {
    int found = FindGroupIndexByName(name);
    if (found < 0) {
        SetResult(result, kCodeNotFound);
        return 0;
    }
    SSIGroupEntry group = groups[static_cast<std::size_t>(found)];
    ZENTO_CVector<SSITransactContact> members;
    for (const SSIUINEntry& entry : roster) {
        if (entry.groupId == group.id) {
            members.push_back({entry.uin, entry.nickname, entry.groupName, 0});
        }
    }
    if (!RemoveSSIContacts(&members)) {
        SetResult(result, kCodeNoReply);
        return 0;
    }
    OscarBytes ids;
    for (const SSIGroupEntry& g : groups) {
        if (g.id != group.id) {
            PutU16(ids, g.id);
        }
    }
    std::uint16_t code = 0;
    ListStep edit = EditGroupAndMaster(group, kDelete, ids, &code);
    SetResult(result, edit == ListStep::Failed ? kCodeNoReply : code);
    if (edit != ListStep::Done) {
        return 0;
    }
    std::erase_if(groups, [&](const SSIGroupEntry& g) { return g.id == group.id; });
    return 1;
}

int ICQLib::RemoveClientBuddies(const ZENTO_CVector<std::string>* uins) {
    if (uins == nullptr) {
        return 0;
    }
    OscarBytes body;
    for (const std::string& buddy : *uins) {
        if (buddy.size() > 0xFF) {
            return 0;
        }
        body.push_back(static_cast<unsigned char>(buddy.size()));
        body.insert(body.end(), buddy.begin(), buddy.end());
    }
    if (SendSnac(0x03, 0x05, nullptr, &body) != OscarResult::Ok) {
        return 0;
    }
    for (const std::string& buddy : *uins) {
        for (int found = FindContactIndexByUIN(buddy);
             found >= 0 && roster[static_cast<std::size_t>(found)].clientSide;
             found = FindContactIndexByUIN(buddy)) {
            roster.erase(roster.begin() + found);
        }
    }
    return 1;
}

int ICQLib::RemoveClientBuddy(std::string contactUin) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    ZENTO_CVector<std::string> one;
    one.push_back(contactUin);
    return RemoveClientBuddies(&one);
}
