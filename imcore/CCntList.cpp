/*
 * Keeps contacts by uid and groups by id as bare pointers, and hands the objects to a keep instead
 * of deleting them. Additions go through AddContactAt, which also settles what becomes of a
 * replaced contact. Removals are recorded twice: as departed uids for DeparturesSince, and as a
 * new slot generation for holders of iterators. NoteTemporaryContact limits the number of
 * strangers by dropping old ones, whose uids are then remembered as set aside. The list's lock is
 * taken before a contact's own.
 */
#include "imcore/CCntList.h"

#include <algorithm>
#include <atomic>

#include "imcore/IIm.h"
#include "platform/CaseFold.h"

CCntList::CCntList(IIm* owner_, CContactKeepPtr keep_) : owner(owner_), keep(std::move(keep_)) {}

CCntList::~CCntList() {
    // The owner may be gone by now: only a keep already attached is used.
    ZENTO_CAutoCriticalSection guard(&lock);
    if (keep) {
        for (const auto& [uid, contact] : contacts) {
            keep->Adopt(contact);
        }
        for (const auto& [id, group] : groups) {
            keep->Adopt(group);
        }
    }
    contacts.clear();
    groups.clear();
}

// Where both lists have a uid or id, the object of other takes the entry. Only this list's lock is
// taken, so other must not change during the call.
void CCntList::Merge(CCntList* other) {
    if (other == nullptr || other == this) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    for (const auto& [uid, contact] : other->contacts) {
        contacts[uid] = contact;
    }
    for (const auto& [id, group] : other->groups) {
        groups[id] = group;
    }
    // The copied entries are bare pointers; holding the keeps of other, and those it gathered
    // itself, lets them outlive the lists they came from.
    HoldKeep(other->keep);
    for (const CContactKeepPtr& held : other->sharedKeeps) {
        HoldKeep(held);
    }
}

void CCntList::AddGroup(CContactGroup* group) {
    if (group == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    // A new id gets a null slot here, which Retire ignores.
    CContactGroup*& slot = groups[group->id];
    if (slot != group) {
        Retire(slot);
    }
    slot = group;
    Retire(group);
}

void CCntList::AddContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    AddContactAt(contacts.lower_bound(contact->uid), contact);
}

// Gives the first entry not below uid, which may be another contact or the end; AddContactAt
// checks which it is. It takes no lock itself.
CCntList::ContactSlot CCntList::FindContactSlot(const std::u16string& uid) {
    return contacts.lower_bound(uid);
}

CCntList::ContactSlot CCntList::AddContactAt(ContactSlot slot, CContact* contact) {
    // AddContact and AddContactsAtEnd already hold this lock, so it has to be one a thread can
    // enter again.
    ZENTO_CAutoCriticalSection guard(&lock);
    if (slot == contacts.end() || slot->first != contact->uid) {
        slot = contacts.emplace_hint(slot, contact->uid, nullptr);
    }
    CContact*& entry = slot->second;
    if (entry != nullptr && entry != contact) {
        // Copied before Leave, which may release the replaced contact.
        contact->screenData = entry->screenData;
        Retire(entry);
        Leave(entry);
    }
    // Replacing the pointer keeps the map's node, so existing slots stay valid and the slot
    // generation does not change.
    entry = contact;
    Retire(contact);
    if (keep) {
        keep->Readmit(contact);
    }
    return slot;
}

// Fills slots so that slots[i] belongs to sorted[i]. The contacts must not be null, and the end
// hint saves time only when they are in ascending order and follow those already listed.
void CCntList::AddContactsAtEnd(const std::vector<CContact*>& sorted,
                                std::vector<ContactSlot>& slots) {
    ZENTO_CAutoCriticalSection guard(&lock);
    slots.clear();
    slots.reserve(sorted.size());
    // Sorted contacts lie all over the heap: each one's object and then its
    // uid are fetched a few steps before it goes in.
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // At i = 4 this asks for the object at 12 and the uid text of the one at 8, whose object
        // was asked for at i = 0.
        if (i + 2 * kAhead < sorted.size()) {
            __builtin_prefetch(sorted[i + 2 * kAhead]);
        }
        if (i + kAhead < sorted.size()) {
            __builtin_prefetch(sorted[i + kAhead]->uid.data());
        }
        CContact* contact = sorted[i];
        ContactSlot slot = contacts.emplace_hint(contacts.end(), contact->uid, contact);
        // The uid was already listed, so nothing was inserted and the entry has to be replaced the
        // usual way.
        if (slot->second != contact) {
            slot = AddContactAt(slot, contact);
        }
        slots.push_back(slot);
    }
    // Adopting twice is harmless: one that replaced another is already held.
    if (CContactKeep* target = ResolveKeep()) {
        target->AdoptAll(sorted.data(), sorted.size());
    }
}

void CCntList::RemoveGroup(CContactGroup* group) {
    if (group == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    // The id decides, so the group listed under it goes even when it is another object than the
    // one passed.
    auto found = groups.find(group->id);
    if (found == groups.end()) {
        return;
    }
    Retire(found->second);
    groups.erase(found);
}

void CCntList::RemoveContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    auto found = contacts.find(contact->uid);
    if (found == contacts.end()) {
        return;
    }
    // A removed contact does not count as set aside; DropTemporary sets the mark again afterwards.
    ForgetSetAside(contact->uid);
    NoteDeparture(found->first);
    // Retire goes first because it may attach the owner's keep, and Leave does nothing without
    // one.
    Retire(found->second);
    Leave(found->second);
    contacts.erase(found);
    // Slots that pointed at the erased entry are now invalid, and the new number lets their
    // holders notice.
    m_slotGeneration = NewSlotGeneration();
}

void CCntList::DropMissingFrom(const CCntList& other) {
    ZENTO_CAutoCriticalSection guard(&lock);
    bool dropped = false;
    for (auto it = contacts.begin(); it != contacts.end();) {
        auto listed = other.contacts.find(it->first);
        // The same uid with a different object counts as missing too, so only entries shared with
        // other remain.
        if (listed == other.contacts.end() || listed->second != it->second) {
            NoteDeparture(it->first);
            Retire(it->second);
            Leave(it->second);
            it = contacts.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped) {
        m_slotGeneration = NewSlotGeneration();
    }
}

// Takes no lock; the methods here that use it hold the list's lock while they work with the
// result.
CContact* CCntList::FindContact(const std::u16string& uid) {
    auto found = contacts.find(uid);
    return found == contacts.end() ? nullptr : found->second;
}

namespace {

bool SameAddress(const std::u16string& a, const std::u16string& b) {
    // Equal lengths are checked first because std::equal reads as many units of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return platform::ToLowerChar(x) == platform::ToLowerChar(y);
           });
}

bool IsOwnContact(CContact* contact) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return !contact->IsRemoved() && !contact->IsTemporary() && !contact->IsNotInList();
}

}  // namespace

bool CCntList::HasListedContact(const std::u16string& uid) {
    ZENTO_CAutoCriticalSection guard(&lock);
    // An exact match decides alone, even when the answer is no; the scan that ignores case runs
    // only without one.
    if (CContact* exact = FindContact(uid)) {
        return IsOwnContact(exact);
    }
    for (const auto& [key, contact] : contacts) {
        if (contact != nullptr && SameAddress(key, uid) && IsOwnContact(contact)) {
            return true;
        }
    }
    return false;
}

bool CCntList::NoteTemporaryContact(CContact* contact) {
    if (contact == nullptr) {
        return false;
    }
    ZENTO_CAutoCriticalSection guard(&lock);
    m_temporaryOrder.push_back(contact->uid);
    // Forget what is no longer a temporary contact here (added to the list
    // since, or gone), then count the rest.
    std::deque<std::u16string> still;
    for (const std::u16string& uid : m_temporaryOrder) {
        CContact* listed = FindContact(uid);
        if (listed == nullptr) {
            continue;
        }
        ZENTO_CAutoCriticalSection contactGuard(&listed->lock);
        // A uid noted again keeps its first place in the order and is counted once.
        if (listed->IsTemporary() && std::find(still.begin(), still.end(), uid) == still.end()) {
            still.push_back(uid);
        }
    }
    m_temporaryOrder.swap(still);
    bool dropped = false;
    // The contact just entered is the newest and never the one that goes.
    for (auto it = m_temporaryOrder.begin(); m_temporaryOrder.size() > kTemporaryContactLimit &&
                                             it != m_temporaryOrder.end() && *it != contact->uid;) {
        // A contact with an open chat is passed over for the next oldest, so the list can stay
        // above its limit.
        if (DropTemporary(*it)) {
            it = m_temporaryOrder.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}

bool CCntList::DropTemporary(const std::u16string& uid) {
    CContact* contact = FindContact(uid);
    if (contact == nullptr) {
        // Counts as dropped, so that the caller takes the uid out of its order.
        return true;
    }
    CContactGroup* group = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        if (contact->openChats > 0) {
            return false;
        }
        group = contact->group;
    }
    // The group lets go of the contact first, since RemoveContact may release it. The contact's
    // lock is already free by then.
    if (group != nullptr) {
        group->RemoveContact(contact);
    }
    RemoveContact(contact);
    // Has to follow RemoveContact, which clears this mark.
    SetAside(uid);
    return true;
}

void CCntList::SetAside(const std::u16string& uid) {
    // Taking out an older mark first moves the uid to the newest end and keeps the map and the
    // order list in step.
    ForgetSetAside(uid);
    m_setAside.emplace(uid, m_setAsideOrder.insert(m_setAsideOrder.end(), uid));
    while (m_setAside.size() > kSetAsideLimit) {
        // A copy, because ForgetSetAside erases the node that holds the text.
        const std::u16string oldest = m_setAsideOrder.front();
        ForgetSetAside(oldest);
        // The uid already departed when it left the list; this second note tells that its mark is
        // gone as well.
        NoteDeparture(oldest);
    }
}

void CCntList::NoteDeparture(const std::u16string& uid) {
    m_departed.push_back(uid);
    ++m_departures;
    while (m_departed.size() > kDeparturesKept) {
        m_departed.pop_front();
    }
}

bool CCntList::DeparturesSince(uint64_t count, std::vector<std::u16string>& uids) const {
    // With 10 departures counted and the last 8 kept, a count of 7 gives the last three uids,
    // while a count of 1 would need nine and fails. After a failure the caller cannot learn the
    // changes one by one.
    if (count > m_departures || m_departures - count > m_departed.size()) {
        return false;
    }
    uids.assign(m_departed.end() - static_cast<std::ptrdiff_t>(m_departures - count),
                m_departed.end());
    return true;
}

void CCntList::ForgetSetAside(const std::u16string& uid) {
    auto found = m_setAside.find(uid);
    if (found == m_setAside.end()) {
        return;
    }
    m_setAsideOrder.erase(found->second);
    m_setAside.erase(found);
}

bool CCntList::WasSetAside(const std::u16string& uid) const {
    return m_setAside.count(uid) != 0;
}

void CCntList::Clear() {
    ZENTO_CAutoCriticalSection guard(&lock);
    for (const auto& [uid, contact] : contacts) {
        Retire(contact);
        Leave(contact);
    }
    for (const auto& [id, group] : groups) {
        Retire(group);
    }
    contacts.clear();
    m_setAside.clear();
    m_setAsideOrder.clear();
    m_slotGeneration = NewSlotGeneration();
    // Everyone left: more than the list keeps.
    m_departed.clear();
    // The jump puts every count taken before it out of reach, so DeparturesSince fails for it.
    m_departures += kDeparturesKept + 1;
    groups.clear();
    // Nothing listed any more: the merged lists' keeps need not be held.
    sharedKeeps.clear();
}

CContactKeep* CCntList::ResolveKeep() {
    // The keep found is stored, so the owner is asked only until it gives one.
    if (!keep && owner != nullptr) {
        // A session that made its list by hand and only set the owner: its
        // objects still belong to it. The owner is alive here, since only
        // the session changes its own list.
        keep = owner->GetContactKeep();
    }
    return keep.get();
}

// Called for objects that enter the list as well as for those that leave it; nothing is deleted
// here.
void CCntList::Retire(CContact* object) {
    if (object == nullptr) {
        return;
    }
    // A list without a keep is a view of objects someone else owns.
    if (CContactKeep* target = ResolveKeep()) {
        target->Adopt(object);
    }
}

void CCntList::Leave(CContact* object) {
    // Only the session's own list lets a contact go; a copy's entries are
    // views of objects its session still decides on.
    if (object == nullptr || !keep) {
        return;
    }
    bool temporary = false;
    {
        ZENTO_CAutoCriticalSection guard(&object->lock);
        temporary = object->IsTemporary();
    }
    // Other contacts stay with the keep after leaving the list. The contact's lock is released
    // before the keep is called.
    if (temporary) {
        keep->Release(object);
    }
}

void CCntList::HoldKeep(const CContactKeepPtr& other) {
    if (!other || other == keep) {
        return;
    }
    if (std::find(sharedKeeps.begin(), sharedKeeps.end(), other) == sharedKeeps.end()) {
        sharedKeeps.push_back(other);
    }
}

uint64_t CCntList::NewSlotGeneration() {
    // Shared by every list, so that a list made where a freed one stood
    // never matches slots kept from that one.
    static std::atomic<uint64_t> last{0};
    // Relaxed order is enough, as the numbers only have to differ. The first is 1, so 0 is never
    // given out.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
