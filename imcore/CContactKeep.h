#pragma once
// Where a session's contacts and groups go when its list lets go of them.
//
// Ownership rule of the contact-list model:
//  - Every CContact and CContactGroup that enters a session's own contact
//    list belongs to that session's keep (a CContactKeep shared by the
//    session and its list). A CCntList never deletes a contact or a group:
//    its maps hold plain pointers.
//  - When the session's list replaces a contact (CCntList::AddContact with
//    a new object of the same uid), removes a contact or a group, or is
//    emptied, the object is adopted by the keep and stays alive. Screens'
//    copies of the list, contact rows, open chats, group member maps and
//    queued messages may therefore go on reading an object the session has
//    replaced.
//  - The keep deletes every object it adopted when its last holder lets go:
//    the session, its list, and every screen copy that merged the list.
//    Sessions and screens never delete contacts or groups themselves.
//  - Contacts hold a CEvent of the GUI thread's waiter, so every holder of
//    a keep (session, list, screen copy) goes before the waiter does.
// A session that enters objects through the maps' own access is covered too:
// the list adopts what its maps still hold when it is destroyed or emptied.
// A session makes its list with CImProtocol::CreateContactList; a list it
// makes by hand gets the session's keep on first need.
#include <cstddef>
#include <memory>
#include <mutex>

#include "foundation/AddressSlots.h"

class CContact;

class CContactKeep {
public:
    CContactKeep() = default;
    CContactKeep(const CContactKeep&) = delete;
    CContactKeep& operator=(const CContactKeep&) = delete;
    // Deletes every adopted object.
    ~CContactKeep();

    // Takes ownership; adopting an object twice is harmless.
    void Adopt(CContact* object);
    // Adopt for each, under one lock, with the table's places fetched a few
    // objects ahead: a list of thousands adopts them without a stall each.
    void AdoptAll(CContact* const* objects, size_t count);
    bool Holds(const CContact* object) const;
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    // The adopted objects by address: a list of thousands of contacts adopts
    // each without allocating. Nothing ever leaves before the keep goes.
    AddressSlots m_held;
};

using CContactKeepPtr = std::shared_ptr<CContactKeep>;
