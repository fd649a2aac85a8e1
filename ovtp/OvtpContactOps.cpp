// Changes of the contact list the session makes on its own: contacts made
// locally, conferences, and the removal of a contact.
#include "imcore/CCntList.h"
#include "ovtp/CVelotakSessionOps.h"

namespace {
// Each operation holds the list lock from its first lookup or insertion to the closing
// ImEventContactListChanged, so no other holder of that lock sees a half-made change. Creation
// fills a new contact before the list holds it. Adding a conference and deleting a contact also
// pass the change on as a request, while plain creation sends nothing.
constexpr const char16_t* kConferenceGroupName = u"Конференции";
}

CVelotakContact* CVelotakSessionOps::CreateContact(const std::u16string& uid, int32_t groupId,
                                                   bool temporary) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    auto* contact = new CVelotakContact();
    contact->event = NewEvent();
    contact->uid = uid == u"phone" ? std::u16string() : uid;
    contact->nickname = uid;
    // DropUnlisted takes out only contacts with ids from 20 up, so -1 keeps this one when a server
    // list does not name it.
    contact->id = -1;
    contact->statusId = ImStatusNotAuthorized;
    auto group = list.groups.find(groupId);
    // Unlike the conference path, an unknown groupId creates no group and leaves the contact
    // without one.
    contact->group = group != list.groups.end() ? group->second : nullptr;
    contact->owner = &im_;
    if (temporary) {
        contact->contactFlags |= VelotakContactFlag::Temporary;
    } else {
        contact->serverFlags |= VelotakServerFlag::NotAuthorized;
    }
    list.AddContact(contact);
    if (temporary) {
        list.NoteTemporaryContact(contact);
    }
    im_.SignalEvent(ImEventContactListChanged);
    return contact;
}

void CVelotakSessionOps::AddConferenceContact(const std::u16string& uid,
                                              const std::u16string& name) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    // EnsureGroup makes the group when it is missing, so the contact always gets one.
    CContactGroup* group = EnsureGroup(kConferenceGroupId, kConferenceGroupName);
    auto* contact = new CVelotakContact();
    contact->event = NewEvent();
    contact->uid = uid;
    contact->id = -1;
    contact->nickname = name;
    contact->statusId = ImStatusNotAuthorized;
    contact->group = group;
    contact->owner = &im_;
    list.AddContact(contact);
    SendAddConferenceRequest(uid, name);
    im_.SignalEvent(ImEventContactListChanged);
}

void CVelotakSessionOps::DeleteContact(const std::u16string& uid) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    CContact* contact = list.FindContact(uid);
    if (contact == nullptr) {
        return;
    }
    std::u16string nickname, phones;
    uint32_t flags = 0;
    int32_t groupId = kNoGroupId;
    {
        // The request's values are copied under the contact's lock, which is released before
        // sending.
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        nickname = contact->nickname;
        phones = contact->phones;
        if (auto* own = dynamic_cast<CVelotakContact*>(contact)) {
            flags = own->contactFlags;
        }
        if (contact->group != nullptr) {
            groupId = contact->group->id;
        }
    }
    // A contact of another class left flags at 0, so its request carries Removed alone.
    flags = (flags & ~VelotakContactFlag::Flag20) | VelotakContactFlag::Removed;
    SendModifyContact(uid, nickname, phones, flags, static_cast<uint32_t>(groupId));
    // Group first, then list, the same order as in DropUnlisted.
    if (contact->group != nullptr) {
        contact->group->RemoveContact(contact);
    }
    list.RemoveContact(contact);
    im_.SignalEvent(ImEventContactListChanged);
}
