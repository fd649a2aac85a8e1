#pragma once
// The contact list of one account: its groups and contacts by key. The
// session's own list and the screens' copies (filled by Merge) point to the
// same objects. No list ever deletes a contact or a group; see CContactKeep.h
// for who does and when.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "imcore/CContact.h"
#include "imcore/CContactKeep.h"
#include "imcore/UidOrder.h"
#include "foundation/ZENTO_CCriticalSection.h"

class IIm;

class CCntList {
public:
    CCntList() = default;
    // A session's own list: its objects go to the session's keep.
    CCntList(IIm* owner_, CContactKeepPtr keep_);
    CCntList(const CCntList&) = delete;
    CCntList& operator=(const CCntList&) = delete;
    // Hands what the maps still hold to the keep; deletes nothing itself.
    virtual ~CCntList();

    // Takes every contact and group of other (read without its lock: the
    // caller holds it or owns other); entries other lacks stay. The objects
    // are shared, and so is other's keep, so they outlive this list's use.
    virtual void Merge(CCntList* other);
    // An earlier group of that id goes to the keep.
    virtual void AddGroup(CContactGroup* group);
    // A contact replaced by a new object of its uid hands its screen data to
    // the new one and goes to the keep: whoever still reads it may go on.
    virtual void AddContact(CContact* contact);
    virtual void RemoveGroup(CContactGroup* group);
    // A stranger's temporary contact taken out of a session's own list (or
    // replaced, or emptied with it) is released to the keep, which frees it
    // once nothing holds it (see CContactKeep.h).
    virtual void RemoveContact(CContact* contact);
    // A screen's copy lets go of every contact that other (its session's
    // list, locked by the caller) no longer holds, under its uid or at all
    // (replaced by another object): the copy points only to what its
    // session still lists.
    void DropMissingFrom(const CCntList& other);

    // No lock of its own: callers hold the list's lock around it.
    CContact* FindContact(const std::u16string& uid);

    // One look-up that serves both finding a contact and adding one: where
    // uid stands in the map, or where it would go (end or a later key when
    // absent). Callers hold the list's lock until they are done with it.
    using ContactSlot = std::map<std::u16string, CContact*, UidOrder>::iterator;
    ContactSlot FindContactSlot(const std::u16string& uid);
    // AddContact, starting from the slot FindContactSlot gave for the
    // contact's uid (any slot gives the right result; that one saves the
    // second look-up); returns the contact's own entry.
    ContactSlot AddContactAt(ContactSlot slot, CContact* contact);
    // AddContact for each, in order, into slots: contacts (none null) of
    // distinct uids sorted as the map orders them, each after every key
    // already there, go in without a search (any others still go in right),
    // and the keep adopts them all at once. Callers hold the list's lock.
    void AddContactsAtEnd(const std::vector<CContact*>& sorted, std::vector<ContactSlot>& slots);
    // Changes with every erasure from the contacts map, to a value no list
    // has had before: slots kept from an earlier look-up in this list are
    // still good while it stays the same. Callers hold the list's lock.
    uint64_t SlotGeneration() const { return m_slotGeneration; }
    // True when the list holds uid as one of the account's own contacts
    // (neither deleted, a stranger's temporary contact nor one outside the
    // list), compared as addresses are, without regard to case: adding it
    // again would change nothing. Takes the list's lock and each contact's.
    bool HasListedContact(const std::u16string& uid);

    // Strangers who write or type each get a temporary contact; an account
    // keeps at most this many.
    static constexpr std::size_t kTemporaryContactLimit = 100;
    // Notes a temporary contact the session has just entered. Past the
    // limit the oldest temporary contacts that no screen in front of the
    // user shows (see CContactInSight) leave the list, the keep still
    // holding them, and are remembered as set aside. Callers hold the
    // list's lock; true when any left.
    bool NoteTemporaryContact(CContact* contact);
    // True for a uid whose temporary contact left only to keep the list
    // within its limit (not removed since, nor the list emptied): his
    // conversation stays on "Диалоги", and opens when the user asks.
    // Callers hold the list's lock.
    bool WasSetAside(const std::u16string& uid) const;
    // Uids remembered as set aside, at most; past it the one set aside
    // longest ago is forgotten, and with it his conversation on "Диалоги"
    // (what he wrote stays in the database, and his next message opens it
    // again).
    static constexpr std::size_t kSetAsideLimit = 1000;
    std::size_t SetAsideCount() const { return m_setAside.size(); }

    // Uids that may have left: a contact taken out of the list, or a uid
    // set aside that was forgotten. A screen that looked at every uid when
    // there had been a number of them looks afterwards only at those noted
    // since, while the list still keeps them: a thousand strangers'
    // conversations need not all be looked at for the one who went. Callers
    // hold the list's lock.
    uint64_t DepartureCount() const { return m_departures; }
    // The uids noted after the first count; false when the list no longer
    // keeps them all (or was emptied since), and every uid must be looked at.
    bool DeparturesSince(uint64_t count, std::vector<std::u16string>& uids) const;
    static constexpr std::size_t kDeparturesKept = 64;

    // Empties both maps under the lock, handing every object to the keep,
    // and lets go of the keeps of merged lists.
    void Clear();

    // A session may fill these directly under the lock, but replaces an
    // object only through AddContact or AddGroup (an entry overwritten by
    // plain assignment is lost to the keep) and takes a contact out only
    // through RemoveContact or Clear (which move SlotGeneration on).
    std::map<int32_t, CContactGroup*> groups;
    std::map<std::u16string, CContact*, UidOrder> contacts;
    IIm* owner = nullptr;
    ZENTO_CCriticalSection lock;  // guards both maps
    // Owner of this list's objects; set for a session's own list (or found
    // through the owning session on first need), null for a screen's copy.
    CContactKeepPtr keep;
    // Keeps of the lists merged into this one, held so that the objects this
    // list points to stay alive as long as it does.
    std::vector<CContactKeepPtr> sharedKeeps;

private:
    // Takes a temporary contact out of its group and the list, unless a
    // chat shows it.
    bool DropTemporary(const std::u16string& uid);
    // Remembers uid as set aside, the newest, within kSetAsideLimit.
    void SetAside(const std::u16string& uid);
    void ForgetSetAside(const std::u16string& uid);
    void NoteDeparture(const std::u16string& uid);
    CContactKeep* ResolveKeep();
    void Retire(CContact* object);
    // A temporary contact leaving the session's own list is released.
    void Leave(CContact* object);
    void HoldKeep(const CContactKeepPtr& other);

    // Uids of the temporary contacts noted, oldest first; a uid that is no
    // longer a temporary contact of the list is forgotten.
    std::deque<std::u16string> m_temporaryOrder;
    // Set aside, oldest first, and where each stands in that order.
    std::list<std::u16string> m_setAsideOrder;
    std::map<std::u16string, std::list<std::u16string>::iterator> m_setAside;
    // The newest departures, and how many there have been.
    std::deque<std::u16string> m_departed;
    uint64_t m_departures = 0;
    uint64_t m_slotGeneration = NewSlotGeneration();
    static uint64_t NewSlotGeneration();
};
