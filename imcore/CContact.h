#pragma once
// One contact of an account, and a group (which is a contact itself).
// Who owns these objects and when they are freed: see CContactKeep.h.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "imcore/ImRecords.h"

class IIm;
class CContactGroup;

class CContact {
public:
    CContact() = default;
    CContact(const CContact&) = delete;
    CContact& operator=(const CContact&) = delete;
    // Deletes the contact's event, which takes it off its waiter.
    virtual ~CContact();

    // Nothing is unread any more; the rows are told to repaint.
    virtual void ClearPending();
    virtual bool IsRemoved() { return false; }
    // A hidden contact gets no row and is not counted in group captions.
    virtual bool IsHidden() { return false; }
    // A phone number held as a contact; its uid is the phone list.
    virtual bool IsPhoneContact() { return false; }
    virtual bool IsConference() { return false; }
    virtual bool IsNotAuthorized() { return false; }
    virtual bool IsTemporary() { return false; }
    virtual bool IsNotInList() { return false; }

    // Keeps only characters a display name may carry and trims blanks;
    // a name left empty becomes the uid.
    void SanitizeNickname();

    // Sets the contact's event when it has one.
    void Signal();

    IIm* owner = nullptr;
    int32_t id = -1;
    std::u16string nickname;
    std::u16string uid;  // key of the contact in every map
    int32_t statusId = ImStatusOffline;
    std::u16string phones;  // joined with ","
    std::u16string statusText;
    StatusList statusList;
    int32_t typing = 0;
    // Screens that show this contact (its chats, the question of its
    // authorisation request), each counting itself: a stranger's temporary
    // contact stays in the list while any does.
    int32_t openChats = 0;
    CContactGroup* group = nullptr;  // not owned
    void* screenData = nullptr;      // the screens' avatar holder; not owned
    // Messages received from the contact and not yet read, counted: what
    // they said is in the chat or the database, so that a flood unread
    // costs nothing per message.
    uint32_t unread = 0;
    CEvent* event = nullptr;      // owned; made by the session's waiter
    ZENTO_CCriticalSection lock;  // guards every field above once in a list
    // How many CContactRefs hold the contact: a stranger's contact that has
    // left its list is freed only once none does (see CContactKeep.h).
    std::atomic<int32_t> m_holders{0};
};

class CContactGroup : public CContact {
public:
    CContactGroup() = default;
    ~CContactGroup() override;

    // Lock order: the group, then the contact.
    void AddContact(CContact* contact);
    void RemoveContact(CContact* contact);
    // Members whose status is not offline.
    int CountOnline();

    std::map<std::u16string, CContact*> members;  // not owned
};
