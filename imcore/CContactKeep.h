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
//  - One exception keeps a session with many strangers bounded: a
//    stranger's temporary contact that leaves the session's list is
//    released (Release), and Collect frees it once no CContactRef holds it.
//    Whatever keeps a contact beyond the current call on the GUI thread
//    (a row, a chat or its unbuilt record, a box, a dialog, a queued
//    message) does so through a CContactRef. Collect runs on the GUI thread
//    under the session list's lock, after the screens' copy of that list
//    has let go of the contacts that left it; a session's thread takes a
//    contact only from its list under that lock, where a released one no
//    longer stands. So nothing can reach a contact Collect frees.
//  - Contacts hold a CEvent of the GUI thread's waiter, so every holder of
//    a keep (session, list, screen copy) goes before the waiter does.
// A session that enters objects through the maps' own access is covered too:
// the list adopts what its maps still hold when it is destroyed or emptied.
// A session makes its list with CImProtocol::CreateContactList; a list it
// makes by hand gets the session's keep on first need.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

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

    // A stranger's temporary contact has left the session's list: it is
    // freed by a later Collect once nothing holds it. Only an adopted object
    // is released.
    void Release(CContact* object);
    // It stands in a list again: it stays.
    void Readmit(CContact* object);
    // The last CContactRef of this keep on object went: a released object
    // is freed by the next Collect. Reads nothing of the object, which may
    // be gone by then.
    void NoteUnheld(CContact* object);
    // The last hold on a contact went from a CContactRef without a keep:
    // which keep released it is not known, so every keep's next Collect
    // looks at all it released.
    static void NoteKeeplessUnheld();
    // Frees every released object that no CContactRef holds, first handing
    // each to beforeFree (which may read it; the object is still whole) and
    // taking it out of its group's members. Callers: the GUI thread, holding
    // the session list's lock. Returns how many went.
    size_t Collect(const std::function<void(CContact*)>& beforeFree);
    // Released objects still held.
    size_t ReleasedCount() const;
    // True when a Collect now would free something.
    bool HasUnheld() const;

private:
    mutable std::mutex m_mutex;
    // The adopted objects by address: a list of thousands of contacts adopts
    // each without allocating. Only a released object leaves before the
    // keep goes.
    AddressSlots m_held;
    // Released and not yet freed: as many as something still holds, or as
    // left the list since the last Collect.
    std::unordered_set<CContact*> m_released;
    // Of those, the ones whose last hold went since the last Collect (or
    // never held when released): a Collect looks only at these, as a
    // thousand strangers' conversations may hold theirs while one goes.
    std::unordered_set<CContact*> m_unheld;
    // NoteKeeplessUnheld's count when this keep last looked at all.
    uint64_t m_keeplessSeen = 0;
    // Whether the next look must be at every released object; under m_mutex.
    bool KeeplessSinceLastWalk() const;
    static std::atomic<uint64_t> s_keeplessUnheld;
};

using CContactKeepPtr = std::shared_ptr<CContactKeep>;
