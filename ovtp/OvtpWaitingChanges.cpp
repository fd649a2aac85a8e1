// Changes of listed contacts the server may not have yet. Changes made while
// the account is away wait in the send queue for the next login, and the
// list that login brings was made before the server read them: merged as it
// stands, it would bring a deleted contact back and old numbers with it.
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpPacketHeader.h"

const CVelotakSessionOps::WaitingChange* CVelotakSessionOps::WaitingChangeOf(
    const std::u16string& uid) const {
    auto found = m_changes.find(uid);
    return found != m_changes.end() ? &found->second : nullptr;
}

void CVelotakSessionOps::LayChangeOver(CCntList& list, CContact& contact,
                                       const WaitingChange& change) {
    contact.nickname = change.nickname;
    // A group id the list does not hold leaves the contact where it is.
    auto group = list.groups.find(change.groupId);
    if (group != list.groups.end()) {
        contact.group = group->second;
    }
    contact.phones = change.phones;
}

void CVelotakSessionOps::NoteSent(const COvtpMessage& packet) {
    if (packet.messageCode != OvtpCode::ModifyContact) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_changesLock);
    for (auto& [uid, change] : m_changes) {
        if (change.sequence == packet.presetSequence) {
            change.sent = true;
            return;
        }
    }
}

void CVelotakSessionOps::ForgetSentChanges() {
    std::lock_guard<std::mutex> guard(m_changesLock);
    std::erase_if(m_changes, [](const auto& entry) { return entry.second.sent; });
}

bool CVelotakSessionOps::IsDeletionWaiting(const std::u16string& uid) {
    std::lock_guard<std::mutex> guard(m_changesLock);
    const WaitingChange* change = WaitingChangeOf(uid);
    return change != nullptr && change->removed;
}
