/*
 * Contacts and groups each guard their fields with their own lock, and a group reads a member by
 * taking the member's lock inside its own. A group's map only points at its members, so emptying
 * it frees no contact. Signal takes no lock of its own, and ClearPending calls it with the
 * contact's lock held.
 */
#include "imcore/CContact.h"

#include "imcore/NicknameText.h"

CContact::~CContact() {
    ZENTO_CAutoCriticalSection guard(&lock);
    // The event's destructor takes it off the waiter that made it.
    delete event;
    event = nullptr;
}

void CContact::ClearPending() {
    ZENTO_CAutoCriticalSection guard(&lock);
    unread = 0;
    Signal();
}

void CContact::Signal() {
    if (event != nullptr) {
        event->Set();
    }
}

void CContact::SanitizeNickname() {
    ZENTO_CAutoCriticalSection guard(&lock);
    if (IsCleanNicknameText(nickname)) {
        return;
    }
    const ZENTO_CString kept = SanitizeNicknameText(ZENTO_CString(nickname));
    nickname = kept.IsEmpty() ? uid : kept.ToStdString();
}

CContactGroup::~CContactGroup() {
    ZENTO_CAutoCriticalSection guard(&lock);
    members.clear();
}

void CContactGroup::AddContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    // Keyed by the uid of this moment: RemoveContact finds the entry only while the uid stays the
    // same.
    members[contact->uid] = contact;
}

void CContactGroup::RemoveContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    members.erase(contact->uid);
}

int CContactGroup::CountOnline() {
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    int online = 0;
    for (auto& [uid, member] : members) {
        // Members are read without a null check, so no null may enter the map.
        ZENTO_CAutoCriticalSection memberGuard(&member->lock);
        if (member->statusId != ImStatusOffline) {
            ++online;
        }
    }
    return online;
}
