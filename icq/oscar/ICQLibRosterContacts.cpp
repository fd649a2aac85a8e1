// Contact edits inside an edit transaction, which also keep the group's
// member list on the server current, and the phone texts of a contact.
#include "icq/oscar/ICQLib.h"

namespace {

constexpr std::uint16_t kListFamily = 0x13;
constexpr std::uint16_t kModify = 0x09;
constexpr std::uint16_t kEditStart = 0x11;
constexpr std::uint16_t kCodeNoReply = 4;

// A failed step still closes the transaction it runs in.
int CloseAfterFailedStep(ICQLib& engine, std::uint16_t& code) {
    if (!engine.SendSSIEditEnd()) {
        code = kCodeNoReply;
    }
    return 0;
}

}  // namespace

int ICQLib::AddSSIContact(std::string contactUin, std::string nickname, std::string groupName,
                          std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    if (SendSnac(kListFamily, kEditStart) != OscarResult::Ok) {
        code = kCodeNoReply;
        return 0;
    }
    if (!AddContactItem(contactUin, nickname, groupName, &code)) {
        return CloseAfterFailedStep(*this, code);
    }
    int found = FindContactIndexByUIN(contactUin);
    if (found >= 0) {
        std::uint32_t requestId = 0;
        std::uint16_t updateCode = 0;
        if (!SendGroupUpdate(roster[static_cast<std::size_t>(found)].groupId, &requestId) ||
            !WaitSSIAck(&updateCode, requestId)) {
            code = kCodeNoReply;
            return 0;
        }
    }
    if (!SendSSIEditEnd()) {
        code = kCodeNoReply;
        return 0;
    }
    return code == 0 ? 1 : 0;
}

int ICQLib::RenameSSIContact(std::string contactUin, std::string nickname, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    if (SendSnac(kListFamily, kEditStart) != OscarResult::Ok) {
        code = kCodeNoReply;
        return 0;
    }
    int before = FindContactIndexByUIN(contactUin);
    std::uint16_t oldItemId = before >= 0 ? roster[static_cast<std::size_t>(before)].itemId : 0;
    if (!RenameContactItem(contactUin, nickname, &code)) {
        return CloseAfterFailedStep(*this, code);
    }
    int after = FindContactIndexByUIN(contactUin);
    // Re-added under a new item id: the group must list the new one.
    if (after >= 0 && roster[static_cast<std::size_t>(after)].itemId != oldItemId) {
        std::uint32_t requestId = 0;
        std::uint16_t updateCode = 0;
        if (!SendGroupUpdate(roster[static_cast<std::size_t>(after)].groupId, &requestId) ||
            !WaitSSIAck(&updateCode, requestId)) {
            code = kCodeNoReply;
            return 0;
        }
    }
    if (!SendSSIEditEnd()) {
        code = kCodeNoReply;
        return 0;
    }
    return code == 0 ? 1 : 0;
}

int ICQLib::RemoveSSIContact(std::string contactUin, std::uint16_t* result) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    std::uint16_t local = 0;
    std::uint16_t& code = result != nullptr ? *result : local;
    if (SendSnac(kListFamily, kEditStart) != OscarResult::Ok) {
        code = kCodeNoReply;
        return 0;
    }
    int found = FindContactIndexByUIN(contactUin);
    std::uint16_t groupId = found >= 0 ? roster[static_cast<std::size_t>(found)].groupId : 0;
    if (!DeleteContactItem(contactUin, &code)) {
        return CloseAfterFailedStep(*this, code);
    }
    if (groupId != 0) {
        std::uint32_t requestId = 0;
        std::uint16_t updateCode = 0;
        if (!SendGroupUpdate(groupId, &requestId) || !WaitSSIAck(&updateCode, requestId)) {
            code = kCodeNoReply;
            return 0;
        }
    }
    if (!SendSSIEditEnd()) {
        code = kCodeNoReply;
        return 0;
    }
    return code == 0 ? 1 : 0;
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
