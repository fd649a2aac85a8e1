// The visible, invisible and ignore lists and the privacy-mode item of the
// server-side list.
#include <algorithm>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"

namespace {

using namespace listedit;

// Edits the visible, invisible and ignore lists and the privacy mode one item at a time. A public
// call picks the local list and its item type, then the shared set or remove routine builds the
// item, sends it and waits for its acknowledgement. Local state changes only after the server has
// taken the item, so a refused or unanswered edit leaves it as it was. The methods return 1 for
// done or already so, and 0 otherwise.
constexpr std::uint16_t kVisible = 2;
constexpr std::uint16_t kInvisible = 3;
constexpr std::uint16_t kIgnore = 14;
constexpr std::uint16_t kPrivacyModeItem = 4;

SSIContactListItem PrivacyItem(const std::string& uin, std::uint16_t itemId, std::uint16_t itemType,
                               const std::string& nickname) {
    SSIContactListItem item;
    item.name = uin;
    item.itemId = itemId;
    item.itemType = itemType;
    // An empty nickname leaves the 0x131 field out altogether instead of sending it empty.
    if (!nickname.empty()) {
        item.tlvs.push_back(TLVField(nickname, 0x131));
    }
    return item;
}

// One item, one acknowledgement: 1 only when it came with code 0.
int SendItemAccepted(ICQLib& engine, SSIContactListItem item, std::uint16_t subtype) {
    OscarBytes data;
    if (!item.Write(data, 0)) {
        return 0;
    }
    // The send is passed as a function so that SendAcknowledged gets the request id it was written
    // with. It refers to data, which lives until that call has returned.
    auto send = [&](std::uint32_t* requestId) {
        return engine.SendSnac(kListFamily, subtype, requestId, &data) == OscarResult::Ok;
    };
    std::uint16_t code = 0;
    return engine.SendAcknowledged(send, &code) == ICQLib::ListStep::Done ? 1 : 0;
}

}  // namespace

int ICQLib::SetPrivacyListItem(ZENTO_CVector<SSIUINEntry>* list, std::uint16_t itemType,
                               std::string contactUin, std::string nickname) {
    if (list == nullptr || !IsValidUIN(contactUin)) {
        return 0;
    }
    auto found = std::find_if(list->begin(), list->end(),
                              [&](const SSIUINEntry& e) { return e.uin == contactUin; });
    // The same UIN with the same nickname needs no traffic. A new nickname goes out as a modify
    // under the item id the entry already has.
    if (found != list->end() && found->nickname == nickname) {
        return 1;
    }
    // A new item takes an id that no item of the list uses.
    std::uint16_t itemId = found != list->end() ? found->itemId : GetFreeItemId();
    if (itemId == 0) {
        return 0;
    }
    std::uint16_t subtype = found != list->end() ? kModify : kAdd;
    if (!SendItemAccepted(*this, PrivacyItem(contactUin, itemId, itemType, nickname), subtype)) {
        return 0;
    }
    if (found != list->end()) {
        found->nickname = nickname;
        return 1;
    }
    SSIUINEntry entry;
    entry.uin = contactUin;
    entry.nickname = nickname;
    entry.itemId = itemId;
    list->push_back(entry);
    return 1;
}

int ICQLib::RemovePrivacyListItem(ZENTO_CVector<SSIUINEntry>* list, std::uint16_t itemType,
                                  std::string contactUin) {
    if (list == nullptr || !IsValidUIN(contactUin)) {
        return 0;
    }
    auto found = std::find_if(list->begin(), list->end(),
                              [&](const SSIUINEntry& e) { return e.uin == contactUin; });
    // A UIN that is not on the list counts as removed, and nothing is sent.
    if (found == list->end()) {
        return 1;
    }
    SSIContactListItem item = PrivacyItem(contactUin, found->itemId, itemType, found->nickname);
    if (!SendItemAccepted(*this, item, kDelete)) {
        return 0;
    }
    std::erase_if(*list, [&](const SSIUINEntry& e) { return e.uin == contactUin; });
    return 1;
}

// The mode is held in one item. With privacyItemId at 0 no such item is known, so a free id is
// taken and the item added; after that success the same id is modified. Both fields are set only
// after the acknowledgement, so a failed add is tried as an add again.
int ICQLib::SetPrivacyMode(std::uint8_t mode) {
    std::uint16_t itemId = privacyItemId != 0 ? privacyItemId : GetFreeItemId();
    if (itemId == 0) {
        return 0;
    }
    SSIContactListItem item = PrivacyItem("", itemId, kPrivacyModeItem, "");
    item.tlvs.push_back(TLVField(mode, 0xCA));
    if (!SendItemAccepted(*this, item, privacyItemId != 0 ? kModify : kAdd)) {
        return 0;
    }
    privacyMode = mode;
    privacyItemId = itemId;
    return 1;
}

int ICQLib::AddToVisibleList(std::string contactUin, std::string nickname) {
    return SetPrivacyListItem(&visibleList, kVisible, std::move(contactUin), std::move(nickname));
}

int ICQLib::AddToInvisibleList(std::string contactUin, std::string nickname) {
    return SetPrivacyListItem(&invisibleList, kInvisible, std::move(contactUin),
                              std::move(nickname));
}

int ICQLib::AddToIgnoreList(std::string contactUin, std::string nickname) {
    return SetPrivacyListItem(&ignoreList, kIgnore, std::move(contactUin), std::move(nickname));
}

// The second string is accepted but not used: the entry is found by its UIN alone.
int ICQLib::RemoveFromVisibleList(std::string contactUin, std::string) {
    return RemovePrivacyListItem(&visibleList, kVisible, std::move(contactUin));
}

int ICQLib::RemoveFromInvisibleList(std::string contactUin, std::string) {
    return RemovePrivacyListItem(&invisibleList, kInvisible, std::move(contactUin));
}

int ICQLib::RemoveFromIgnoreList(std::string contactUin, std::string) {
    return RemovePrivacyListItem(&ignoreList, kIgnore, std::move(contactUin));
}
