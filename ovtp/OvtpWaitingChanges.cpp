// Changes of listed contacts the server has not acknowledged yet. A change
// sent on a connection that ends before the answer may never have reached
// the server, and the list a login brings was made before the server read
// what the login sends: merged as it stands, it would bring a deleted
// contact back and old numbers with it.
#include <algorithm>

#include "imcore/CCntList.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpPacketHeader.h"

const CVelotakSessionOps::WaitingChange* CVelotakSessionOps::WaitingChangeOf(
    const std::u16string& uid) const {
    auto found = m_changes.find(uid);
    return found != m_changes.end() ? &found->second : nullptr;
}

CVelotakSessionOps::WaitingChange& CVelotakSessionOps::EnterChange(const std::u16string& uid,
                                                                   bool removing) {
    WaitingChange& change = m_changes[uid];
    // An add the server may not have read yet stays one: were it lost, a
    // change alone would name a contact the server does not list.
    const bool added = change.added && !removing;
    std::u16string authText = added ? std::move(change.authText) : std::u16string();
    change = WaitingChange{};
    change.edit = ++m_lastEdit;
    change.added = added;
    change.removed = removing;
    change.authText = std::move(authText);
    return change;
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
    const bool add = packet.messageCode == OvtpCode::AddContact;
    if (!add && packet.messageCode != OvtpCode::ModifyContact) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_changesLock);
    (add ? m_addsUnanswered : m_changesUnanswered).push_back(packet.presetSequence);
    for (auto& [uid, change] : m_changes) {
        if (change.sequence == packet.presetSequence) {
            change.sent = true;
            return;
        }
    }
}

void CVelotakSessionOps::HandleListEditAnswer(uint32_t code) {
    std::u16string uid;
    uint64_t edit = 0;
    {
        std::lock_guard<std::mutex> guard(m_changesLock);
        auto& unanswered =
            code == OvtpCode::AddContactAnswer ? m_addsUnanswered : m_changesUnanswered;
        if (unanswered.empty()) {
            return;
        }
        const uint32_t sequence = unanswered.front();
        unanswered.pop_front();
        auto answered = std::find_if(m_changes.begin(), m_changes.end(), [&](const auto& entry) {
            return sequence != 0 && entry.second.sequence == sequence;
        });
        // The answer of an older edit of the contact leaves the newer waiting.
        if (answered == m_changes.end()) {
            return;
        }
        uid = answered->first;
        edit = answered->second.edit;
        m_changes.erase(answered);
    }
    if (onChangeDone) {
        onChangeDone(uid, edit);
    }
}

void CVelotakSessionOps::BeginConnection() {
    std::lock_guard<std::mutex> guard(m_changesLock);
    m_addsUnanswered.clear();
    m_changesUnanswered.clear();
    // Packets still queued carry the ids of the last list; they go again
    // after this connection's list, as the changes that were sent do.
    std::vector<uint32_t> queued;
    for (auto& [uid, change] : m_changes) {
        if (change.sequence == 0) {
            continue;
        }
        if (!change.sent) {
            queued.push_back(change.sequence);
        }
        if (change.authorizeSequence != 0) {
            queued.push_back(change.authorizeSequence);
        }
        change.sequence = 0;
        change.authorizeSequence = 0;
        change.sent = false;
    }
    // Under the changes' lock, as an edit queues its packet: no packet of a
    // change slips into the queue between the two.
    if (!queued.empty() && takeOutQueued) {
        takeOutQueued(queued);
    }
}

bool CVelotakSessionOps::IsDeletionWaiting(const std::u16string& uid) {
    std::lock_guard<std::mutex> guard(m_changesLock);
    const WaitingChange* change = WaitingChangeOf(uid);
    return change != nullptr && change->removed;
}

std::optional<CVelotakSessionOps::StoredChange> CVelotakSessionOps::StoredChangeOf(
    const std::u16string& uid) {
    std::lock_guard<std::mutex> guard(m_changesLock);
    const WaitingChange* change = WaitingChangeOf(uid);
    if (change == nullptr) {
        return std::nullopt;
    }
    StoredChange stored;
    stored.edit = change->edit;
    stored.record.kind = kWaitingContactChange;
    stored.record.uid = uid;
    stored.record.text = change->nickname;
    stored.record.phones = change->phones;
    stored.record.groupId = change->groupId;
    stored.record.flags =
        (change->removed ? kWaitingRemoved : 0) | (change->added ? kWaitingAdded : 0);
    return stored;
}

uint64_t CVelotakSessionOps::RestoreChange(const WaitingRecord& record) {
    std::lock_guard<std::mutex> guard(m_changesLock);
    if (record.kind != kWaitingContactChange || WaitingChangeOf(record.uid) != nullptr) {
        return 0;
    }
    WaitingChange& change = EnterChange(record.uid, (record.flags & kWaitingRemoved) != 0);
    change.added = !change.removed && (record.flags & kWaitingAdded) != 0;
    change.nickname = record.text;
    change.phones = record.phones;
    change.groupId = record.groupId;
    return change.edit;
}

// ---- changes that waited for a list ----

void CVelotakSessionOps::SendHeldChanges(CCntList& list) {
    std::vector<std::pair<std::u16string, uint64_t>> done;
    for (auto it = m_changes.begin(); it != m_changes.end();) {
        if (it->second.sequence != 0 || SendHeldChange(list, it->first, it->second)) {
            ++it;
            continue;
        }
        done.emplace_back(it->first, it->second.edit);
        it = m_changes.erase(it);
    }
    m_listedDeletions.clear();
    if (!onChangeDone) {
        return;
    }
    for (const auto& [uid, edit] : done) {
        onChangeDone(uid, edit);
    }
}

bool CVelotakSessionOps::SendHeldChange(CCntList& list, const std::u16string& uid,
                                        WaitingChange& change) {
    if (change.removed) {
        // A contact the server no longer lists is deleted there already.
        auto listed = std::find_if(m_listedDeletions.begin(), m_listedDeletions.end(),
                                   [&](const ListedDeletion& entry) { return entry.uid == uid; });
        if (listed == m_listedDeletions.end()) {
            return false;
        }
        const uint32_t flags =
            (listed->flags & ~VelotakContactFlag::Flag20) | VelotakContactFlag::Removed;
        change.sequence = QueueModifyPacket(uid, listed->id, change, flags);
        return true;
    }
    CContact* contact = list.FindContact(uid);
    if (change.added) {
        if (contact == nullptr) {
            contact = CreateContact(uid, change.groupId, false);
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            LayChangeOver(list, *contact, change);
        }
        QueueAdditionPackets(uid, change, false);
        return true;
    }
    // A change of a contact the server no longer lists has nothing to change.
    if (contact == nullptr) {
        return false;
    }
    int32_t id = 0;
    {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        id = contact->id;
    }
    change.sequence = QueueModifyPacket(uid, id, change, 0);
    return true;
}
