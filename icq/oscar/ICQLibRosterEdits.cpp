// Server-side list edits: the acknowledgement, the free-id searches, the
// item senders, and the group and contact operations.
#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"
#include "icq/oscar/SeededRandom.h"

namespace {

using namespace listedit;

// Ids at and above this are never handed out.
constexpr std::uint32_t kIdLimit = 0xFFFE;
// Both the highest seeded id and the bit mask that SeededFreeId applies, so it has to stay one
// below a power of two.
constexpr std::uint16_t kSeededIdMax = 0x7FFF;
// Fixed, so the search starts at the same id on each call and the set of taken ids alone decides
// the result.
constexpr std::uint32_t kItemIdSeed = 2189475;

// The item id is left at its default and no 0xC8 list is attached. Group id 0 with an empty name
// gives the master group's item, as EditGroupAndMaster and SendGroupUpdate use it.
SSIContactListItem GroupItem(const SSIGroupEntry& group) {
    SSIContactListItem item;
    item.name = group.name;
    item.groupId = group.id;
    item.itemType = 1;
    return item;
}

// Carries just the nickname and the waiting mark; the other texts and byte fields come from
// FillContactItemTLVs. The 0x66 mark has no value: its presence alone says that the contact awaits
// authorisation.
SSIContactListItem ShortContactItem(const SSIUINEntry& entry) {
    SSIContactListItem item;
    item.name = entry.uin;
    item.groupId = entry.groupId;
    item.itemId = entry.itemId;
    if (!entry.nickname.empty()) {
        item.tlvs.push_back(TLVField(entry.nickname, 0x131));
    }
    if (entry.awaitingAuthorization) {
        item.tlvs.push_back(TLVField(nullptr, 0, 0x66));
    }
    return item;
}

// One item as the whole data of SNAC 0x13/subtype; 1 when it went out.
int SendItem(ICQLib& engine, SSIContactListItem item, std::uint16_t subtype,
             std::uint32_t* requestId) {
    OscarBytes data;
    if (!item.Write(data, 0)) {
        return 0;
    }
    return engine.SendSnac(kListFamily, subtype, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

// Works for any container whose elements have an itemId, so the roster, the icons and the privacy
// lists share it.
template <typename Entries>
void AddItemIds(std::set<std::uint16_t>& taken, const Entries& entries) {
    for (const auto& e : entries) {
        taken.insert(e.itemId);
    }
}

// The item ids of every kind of item the engine knows, and of the items
// written that the server may hold.
std::set<std::uint16_t> TakenItemIds(const ICQLib& engine, std::set<std::uint16_t> taken) {
    // The set is passed by value and grows from what the caller already put in it, here the
    // written ids. Group ids are not added; a caller that must avoid them inserts them itself.
    taken.insert(engine.usedItemIds.begin(), engine.usedItemIds.end());
    taken.insert(engine.privacyItemId);
    AddItemIds(taken, engine.roster);
    AddItemIds(taken, engine.ownIcons);
    AddItemIds(taken, engine.visibleList);
    AddItemIds(taken, engine.invisibleList);
    AddItemIds(taken, engine.ignoreList);
    return taken;
}

// The lowest id from 1 that is not taken, below the two reserved ones; 0
// when there is none.
std::uint16_t FirstFree(const std::set<std::uint16_t>& taken) {
    // The counter is wider than an id, so the comparison with the limit cannot wrap. With 1, 2 and
    // 4 taken the result is 3; the highest id it can return is 0xFFFD.
    for (std::uint32_t id = 1; id < kIdLimit; ++id) {
        if (taken.count(static_cast<std::uint16_t>(id)) == 0) {
            return static_cast<std::uint16_t>(id);
        }
    }
    return 0;
}

// Wraps from 0x7FFF to 1 and leaves out 0, which the searches return for no free id.
std::uint16_t NextSeeded(std::uint16_t id) {
    return id == kSeededIdMax ? 1 : static_cast<std::uint16_t>(id + 1);
}

// The seeded id search: from a fixed-seed start, the first id not taken.
// Each id from 1 to the maximum is tried at most once: when all are taken
// there is nothing to return.
std::uint16_t SeededFreeId(const std::set<std::uint16_t>& taken) {
    SeededRandom random(kItemIdSeed);
    int r = random.Next();
    // Scales the random number to roughly twice its size before the mask cuts it to 15 bits. For r
    // = 100 the product is 199.99, t is 199 and the search starts at 200.
    auto t = static_cast<std::uint32_t>(static_cast<double>(r) * 65535.0 / 32768.0);
    auto id = static_cast<std::uint16_t>((1 + t) & kSeededIdMax);
    // The mask can yield 0: r = 16384 gives t = 32767, and 32768 masked with 0x7FFF is 0. The
    // search then starts at 1, since 0 is not a usable id.
    if (id == 0) {
        id = 1;
    }
    for (std::uint32_t tried = 0; tried < kSeededIdMax; ++tried) {
        if (taken.count(id) == 0) {
            return id;
        }
        id = NextSeeded(id);
    }
    return 0;
}

}  // namespace

// Returns 1 when an acknowledgement with at least one code came, whether or not the edit was
// accepted; the caller must look at the code. On a return of 0 the code is left as it was.
int ICQLib::WaitSSIAck(std::uint16_t* code, std::uint32_t requestId) {
    if (code == nullptr) {
        return 0;
    }
    SNACData ack;
    ack.family = kListFamily;
    ack.subtype = kAck;
    ack.requestId = requestId;
    if (WaitSnac(&ack, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    // An acknowledgement without a single code says nothing about the edit.
    if (ack.data.size() < 2) {
        return 0;
    }
    // The data is a row of big-endian 16-bit codes. The first one that is not 0 is kept, so a
    // single refused item marks the whole request as refused: bytes 00 00 00 0E give 14. An odd
    // last byte is ignored.
    for (std::size_t at = 0; at + 2 <= ack.data.size(); at += 2) {
        *code = static_cast<std::uint16_t>((ack.data[at] << 8) | ack.data[at + 1]);
        if (*code != 0) {
            break;
        }
    }
    return 1;
}

// Failed means not sent or not answered, Refused means answered with a code other than 0. The
// sender must fill in the request id, because the wait looks for the answer by it. A null code
// ends as Failed after the request went out, so the last line never reads through it.
ICQLib::ListStep ICQLib::SendAcknowledged(const ListChangeSender& send, std::uint16_t* code) {
    std::uint32_t requestId = 0;
    if (!send(&requestId) || !WaitSSIAck(code, requestId)) {
        return ListStep::Failed;
    }
    return *code == 0 ? ListStep::Done : ListStep::Refused;
}

// Frames the steps with the edit start and the edit end. The steps put into the set the groups
// whose lists must follow, and these are sent after the steps return. updateRefused is only ever
// set to true here, so the caller has to start it at false.
ICQLib::ListStep ICQLib::RunListEdit(const ListEditSteps& steps, bool* updateRefused) {
    if (!SendSSIEditStart()) {
        return ListStep::Failed;
    }
    std::set<std::uint16_t> touched;
    ListStep step = steps(touched);
    // A refused step still closes the transaction, but its touched groups are not sent.
    if (step == ListStep::Refused) {
        return SendSSIEditEnd() ? ListStep::Refused : ListStep::Failed;
    }
    // With no answer to a step, the edit stops here: neither the group lists nor the edit end are
    // sent.
    if (step == ListStep::Failed) {
        return ListStep::Failed;
    }
    // Being a set, touched yields each group once, in ascending order, however many contacts of
    // that group were edited.
    for (std::uint16_t group : touched) {
        std::uint16_t code = 0;
        ListStep update = SendAcknowledged(
            [&](std::uint32_t* requestId) { return SendGroupUpdate(group, requestId); }, &code);
        if (update == ListStep::Failed) {
            return ListStep::Failed;
        }
        // A refused list does not stop the loop: the remaining groups are still sent and the edit
        // still ends as Done. The flag is the caller's only sign of it.
        if (updateRefused != nullptr && update == ListStep::Refused) {
            *updateRefused = true;
        }
    }
    return SendSSIEditEnd() ? ListStep::Done : ListStep::Failed;
}

// groupIds is the complete list of groups as it should stand after the edit, not the change alone.
// The code is that of the last item answered, and it can be 0 when the result is Failed, for
// example when the edit end could not be sent; callers therefore check for Failed first.
ICQLib::ListStep ICQLib::EditGroupAndMaster(const SSIGroupEntry& group, std::uint16_t subtype,
                                            const OscarBytes& groupIds, std::uint16_t* code) {
    auto sendGroup = [&](std::uint32_t* requestId) {
        return SendGroupItem(group, subtype, requestId);
    };
    auto sendMaster = [&](std::uint32_t* requestId) {
        SSIContactListItem master = GroupItem({0, ""});
        if (!groupIds.empty()) {
            master.tlvs.push_back(TLVField(&groupIds, 0xC8));
        }
        return SendItem(*this, std::move(master), kModify, requestId);
    };
    // A refused group item must not change the master group's list.
    return RunListEdit(
        [&](std::set<std::uint16_t>&) {
            ListStep item = SendAcknowledged(sendGroup, code);
            return item == ListStep::Done ? SendAcknowledged(sendMaster, code) : item;
        },
        nullptr);
}

// Ids start at 1 because group id 0 is the master group; a result of 0 means that no id is free.
std::uint16_t ICQLib::GetFreeGroupId() const {
    std::set<std::uint16_t> taken;
    for (const SSIGroupEntry& g : groups) {
        taken.insert(g.id);
    }
    return FirstFree(taken);
}

std::uint16_t ICQLib::GetFreeItemId() const {
    return FirstFree(TakenItemIds(*this, WrittenItemIds()));
}

std::uint16_t ICQLib::GetFreeItemIdFromSeed() const {
    // The seed gives the same start at every call: an earlier move whose
    // add is not in the roster yet would otherwise hand out its id again.
    std::set<std::uint16_t> taken = WrittenItemIds();
    // Group ids count as taken too, so a moved contact's new item id never equals the id of a
    // group in the list.
    AddItemIds(taken, roster);
    for (const SSIGroupEntry& g : groups) {
        taken.insert(g.id);
    }
    return SeededFreeId(taken);
}

// Uses the same seeded start as a contact move, but avoids all the item ids that TakenItemIds
// gathers as well as the group ids. The result lies between 1 and 0x7FFF, or is 0 when none is
// free.
std::uint16_t ICQLib::GetFreeOwnIconItemId() const {
    std::set<std::uint16_t> taken = TakenItemIds(*this, WrittenItemIds());
    for (const SSIGroupEntry& g : groups) {
        taken.insert(g.id);
    }
    return SeededFreeId(taken);
}

int ICQLib::SendGroupItem(SSIGroupEntry group, std::uint16_t subtype, std::uint32_t* requestId) {
    return SendItem(*this, GroupItem(group), subtype, requestId);
}

int ICQLib::SendContactItem(SSIUINEntry entry, std::uint16_t subtype, std::uint32_t* requestId) {
    return SendItem(*this, ShortContactItem(entry), subtype, requestId);
}

// Appends to the item and leaves its name and ids to the caller. Empty fields are left out. The
// 0x66 waiting mark is not added here; a caller that needs it appends it. An index outside the
// roster returns 0 with the item untouched.
int ICQLib::FillContactItemTLVs(std::size_t index, SSIContactListItem& item) const {
    if (index >= roster.size()) {
        return 0;
    }
    const SSIUINEntry& entry = roster[index];
    auto addText = [&](const std::string& text, std::uint16_t type) {
        if (!text.empty()) {
            item.tlvs.push_back(TLVField(text, type));
        }
    };
    auto addBytes = [&](const OscarBytes& bytes, std::uint16_t type) {
        if (!bytes.empty()) {
            item.tlvs.push_back(TLVField(&bytes, type));
        }
    };
    // The order of these calls is the order of the TLVs in the item, and it does not follow the
    // slot numbers: 5 goes before 4, and 1 and 0 come last among the texts.
    addText(entry.nickname, 0x131);
    addText(entry.itemTexts[2], 0x13A);
    addText(entry.itemTexts[3], 0x139);
    addText(entry.itemTexts[5], 0x158);
    addText(entry.itemTexts[4], 0x138);
    addText(entry.itemTexts[6], 0x159);
    addText(entry.itemTexts[1], 0x137);
    addText(entry.itemTexts[0], 0x13C);
    addBytes(entry.itemBytes6D, 0x6D);
    addBytes(entry.itemBytes15C, 0x15C);
    addBytes(entry.itemBytes15D, 0x15D);
    return 1;
}

// Sends a group's whole member list, or for id 0 the list of all groups in the master item. The
// ids are gathered at the time of the call, so it belongs after the changes it should reflect. An
// unknown group sends nothing and returns 0, which RunListEdit takes as Failed.
int ICQLib::SendGroupUpdate(std::uint16_t groupId, std::uint32_t* requestId) {
    SSIGroupEntry group;
    group.id = groupId;
    OscarBytes ids;
    if (groupId != 0) {
        int found = FindGroupIndexById(groupId);
        if (found < 0) {
            return 0;
        }
        group.name = groups[static_cast<std::size_t>(found)].name;
        for (std::uint16_t member : GroupMemberIds(groupId)) {
            PutU16(ids, member);
        }
    } else {
        for (const SSIGroupEntry& g : groups) {
            PutU16(ids, g.id);
        }
    }
    SSIContactListItem item = GroupItem(group);
    if (!ids.empty()) {
        item.tlvs.push_back(TLVField(&ids, 0xC8));
    }
    return SendItem(*this, std::move(item), kModify, requestId);
}

int ICQLib::RenameSSIGroup(std::string oldName, std::string newName, std::uint16_t* result) {
    int found = FindGroupIndexByName(oldName);
    if (found < 0) {
        SetResult(result, kCodeNotFound);
        return 0;
    }
    // The new name goes into a copy; the held group and its contacts change only once the server
    // has accepted it.
    SSIGroupEntry renamed = groups[static_cast<std::size_t>(found)];
    renamed.name = newName;
    std::uint16_t code = 0;
    ListStep edit = RunListEdit(
        [&](std::set<std::uint16_t>&) {
            return SendAcknowledged(
                [&](std::uint32_t* requestId) {
                    return SendGroupItem(renamed, kModify, requestId);
                },
                &code);
        },
        nullptr);
    SetResult(result, edit == ListStep::Failed ? kCodeNoReply : code);
    if (edit != ListStep::Done) {
        return 0;
    }
    // Each entry keeps its own copy of the group name. ReAddContactItem finds the group again
    // through that copy, so an entry left with the old name would be deleted and then not find its
    // group.
    for (SSIUINEntry& entry : roster) {
        if (entry.groupId == renamed.id) {
            entry.groupName = newName;
        }
    }
    groups[static_cast<std::size_t>(found)].name = newName;
    return 1;
}

int ICQLib::AddSSIGroup(std::string name, std::uint16_t* newGroupId, std::uint16_t* result) {
    std::uint16_t id = GetFreeGroupId();
    if (id == 0) {
        SetResult(result, kCodeNoFreeId);
        return 0;
    }
    if (name.empty()) {
        SetResult(result, kCodeEmptyName);
        return 0;
    }
    // The master list needs the existing ids as well as the new one. With groups 1, 2 and 4 the
    // new id is 3 and the list sent is 1, 2, 4, 3.
    OscarBytes ids;
    for (const SSIGroupEntry& g : groups) {
        PutU16(ids, g.id);
    }
    PutU16(ids, id);
    std::uint16_t code = 0;
    ListStep edit = EditGroupAndMaster({id, name}, kAdd, ids, &code);
    SetResult(result, edit == ListStep::Failed ? kCodeNoReply : code);
    if (edit != ListStep::Done) {
        return 0;
    }
    if (newGroupId != nullptr) {
        *newGroupId = id;
    }
    groups.push_back({id, name});
    return 1;
}

// Returns 1 once the server has answered, even with a refusal, so callers must check the result as
// well. It opens no transaction and sends no member list; that is left to the caller, as in
// RemoveSSIContact.
int ICQLib::DeleteContactItem(std::string contactUin, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int found = FindContactIndexByUIN(contactUin);
    if (found < 0) {
        SetResult(result, kCodeNotFound);
        return 0;
    }
    std::uint16_t code = 0;
    auto sendDelete = [&](std::uint32_t* requestId) {
        return SendContactItem(roster[static_cast<std::size_t>(found)], kDelete, requestId);
    };
    if (SendAcknowledged(sendDelete, &code) == ListStep::Failed) {
        SetResult(result, kCodeNoReply);
        return 0;
    }
    SetResult(result, code);
    // A refused deletion keeps the entry, since the server still holds the contact.
    if (code == 0) {
        roster.erase(roster.begin() + found);
    }
    return 1;
}

int ICQLib::AddContactItem(std::string contactUin, std::string nickname, std::string groupName,
                           std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int group = FindGroupIndexByName(groupName);
    if (group < 0) {
        SetResult(result, kCodeNotFound);
        return 0;
    }
    SSIUINEntry entry;
    entry.uin = contactUin;
    entry.nickname = nickname;
    entry.groupId = groups[static_cast<std::size_t>(group)].id;
    entry.groupName = groups[static_cast<std::size_t>(group)].name;
    entry.itemId = GetFreeItemId();
    if (entry.itemId == 0) {
        SetResult(result, kCodeNoFreeId);
        return 0;
    }
    std::uint16_t code = 0;
    // Captures the entry by reference, so the second attempt sends it with the waiting mark set
    // below, under the same item id.
    auto sendAdd = [&](std::uint32_t* requestId) {
        return SendContactItem(entry, kAdd, requestId);
    };
    // If the first answer is kCodeNeedsAuthorization, the entry is marked and sent once more.
    // Whatever code comes back then is final, because the mark is already set.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (SendAcknowledged(sendAdd, &code) == ListStep::Failed) {
            SetResult(result, kCodeNoReply);
            return 0;
        }
        // The server takes this contact only as one awaiting authorisation.
        if (code != kCodeNeedsAuthorization || entry.awaitingAuthorization) {
            break;
        }
        entry.awaitingAuthorization = 1;
    }
    SetResult(result, code);
    // The entry is stored as it was last sent, so a contact taken on the second attempt is held as
    // awaiting authorisation. A refusal returns 1 as well, with its code in the result.
    if (code == 0) {
        roster.push_back(entry);
    }
    return 1;
}

int ICQLib::RenameContactItem(std::string contactUin, std::string nickname, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int found = FindContactIndexByUIN(contactUin);
    if (found < 0) {
        SetResult(result, kCodeNotFound);
        return 0;
    }
    SSIUINEntry renamed = roster[static_cast<std::size_t>(found)];
    // The entry passed on is a copy, and has to be: the deletion in ReAddContactItem erases the
    // roster's own element, and a reference to that would no longer be valid for the add or the
    // restore.
    if (renamed.awaitingAuthorization) {
        return ReAddContactItem(renamed, nickname, result);
    }
    renamed.nickname = nickname;
    std::uint16_t code = 0;
    auto sendRenamed = [&](std::uint32_t* requestId) {
        return SendContactItem(renamed, kModify, requestId);
    };
    if (SendAcknowledged(sendRenamed, &code) == ListStep::Failed) {
        SetResult(result, kCodeNoReply);
        return 0;
    }
    SetResult(result, code);
    if (code == 0) {
        roster[static_cast<std::size_t>(found)] = renamed;
    }
    return 1;
}

int ICQLib::ReAddContactItem(const SSIUINEntry& entry, std::string nickname,
                             std::uint16_t* result) {
    // Such an item cannot be modified: it is deleted and added anew. A
    // refused step must not leave the uin listed twice, nor not at all.
    std::uint16_t code = 0;
    int deleted = DeleteContactItem(entry.uin, &code);
    SetResult(result, code);
    // Nothing has been removed yet, so there is nothing to restore. The return is 0 without an
    // answer and 1 for a refusal, the same as for a plain rename.
    if (!deleted || code != 0) {
        return deleted;
    }
    // The add draws a fresh item id, which is why the callers of RenameContactItem compare the ids
    // before and after and update the group's list when they differ.
    int added = AddContactItem(entry.uin, nickname, entry.groupName, &code);
    SetResult(result, code);
    if (added && code == 0) {
        return 1;
    }
    // The restore has its own code, so the result still tells why the add did not succeed. It
    // sends the old entry with its former nickname, item id and waiting mark.
    std::uint16_t restored = 0;
    auto sendRestore = [&](std::uint32_t* requestId) {
        return SendContactItem(entry, kAdd, requestId);
    };
    if (SendAcknowledged(sendRestore, &restored) == ListStep::Done) {
        roster.push_back(entry);
    }
    // A successful restore does not turn this into a success: for a refused add it returns 1 with
    // the refusal's code in the result, and 0 if the add was never answered.
    return added;
}
