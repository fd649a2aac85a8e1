/*
 * Sets contacts' typing flags and clears them when their count runs out. Start raises the flag and
 * adds an entry, Tick counts the entries down on a one-tick timer, and Stop and StopAll end them
 * early. The timer runs only while entries exist, so each path that removes the last one also
 * stops it. Entries name the contact by account id and uid, which Tick resolves again through
 * CAccounts and the contact list.
 */
#include "app/CTypingFlags.h"

#include <algorithm>

#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"

namespace {

// Sets or clears the flag of a contact under its lock and tells its rows.
void SetFlag(CContact* contact, bool on) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    contact->typing = on ? 1 : 0;
    contact->Signal();
}

int AccountOf(IIm* session) {
    return session != nullptr ? session->GetAccountId() : -1;
}

// Returns a copy, so that the uid can be compared and stored after the contact's lock is left.
std::u16string UidOf(CContact* contact) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->uid;
}

}  // namespace

CTypingFlags::~CTypingFlags() {
    Detach();
}

void CTypingFlags::Attach(IObjectWaiter* waiter, std::function<void()> changed) {
    m_waiter = waiter;
    m_changed = std::move(changed);
}

void CTypingFlags::Detach() {
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    m_waiter = nullptr;
    m_timerOn = false;
    // Only the counts are dropped here; a flag already set on a contact stays as it is.
    m_entries.clear();
}

void CTypingFlags::Start(IIm* session, CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    const int accountId = AccountOf(session);
    const std::u16string uid = UidOf(contact);
    SetFlag(contact, true);
    // Dropping the earlier entry first keeps one entry per contact: a notice 60 ticks after
    // another starts again at 100, and the older count cannot clear the flag at its own end.
    Forget(accountId, uid);
    m_entries.push_back({accountId, uid, kTicks});
    StartTimer();
    if (m_changed) {
        m_changed();
    }
}

void CTypingFlags::Stop(IIm* session, CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    SetFlag(contact, false);
    Forget(AccountOf(session), UidOf(contact));
    if (m_entries.empty()) {
        StopTimer();
    }
}

void CTypingFlags::StopAll(IIm* session) {
    const int accountId = AccountOf(session);
    std::vector<std::u16string> uids;
    for (const Entry& entry : m_entries) {
        if (entry.accountId == accountId) {
            uids.push_back(entry.uid);
        }
    }
    if (uids.empty()) {
        return;
    }
    std::erase_if(m_entries, [&](const Entry& e) { return e.accountId == accountId; });
    if (m_entries.empty()) {
        StopTimer();
    }
    if (CCntList* list = session->GetContactList()) {
        // The list's lock is taken before the contact's, which SetFlag takes inside it; Tick keeps
        // the same order.
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (const std::u16string& uid : uids) {
            if (CContact* contact = list->FindContact(uid)) {
                SetFlag(contact, false);
            }
        }
    }
    if (m_changed) {
        m_changed();
    }
}

void CTypingFlags::Forget(int accountId, const std::u16string& uid) {
    std::erase_if(m_entries,
                  [&](const Entry& e) { return e.accountId == accountId && e.uid == uid; });
}

void CTypingFlags::StartTimer() {
    if (m_timerOn || m_waiter == nullptr) {
        return;
    }
    m_waiter->AddTimer(1, this, &CTypingFlags::OnTick, 0);
    m_timerOn = true;
}

void CTypingFlags::StopTimer() {
    if (!m_timerOn || m_waiter == nullptr) {
        return;
    }
    // Only this object's handler of the period goes.
    m_waiter->RemoveTimer(this, 1);
    m_timerOn = false;
}

int CTypingFlags::OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CTypingFlags*>(object)->Tick();
    return 0;
}

void CTypingFlags::Tick() {
    std::vector<Entry> due;
    for (Entry& entry : m_entries) {
        // An entry starts at 100 and falls due on the hundredth tick it sees, when the count
        // reaches 0. Due entries are copied out, as the erase below removes them before their
        // contacts are looked up.
        if (--entry.ticksLeft <= 0) {
            due.push_back(entry);
        }
    }
    std::erase_if(m_entries, [](const Entry& e) { return e.ticksLeft <= 0; });
    if (m_entries.empty()) {
        StopTimer();
    }
    bool cleared = false;
    for (const Entry& entry : due) {
        IIm* session = CAccounts::GetInstance()->FindSession(entry.accountId);
        CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
        if (list == nullptr) {
            continue;  // the account or its list has gone: nothing to clear
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        if (CContact* contact = list->FindContact(entry.uid)) {
            SetFlag(contact, false);
            cleared = true;
        }
    }
    // One call covers all flags cleared in this tick, and it comes after the list locks are
    // released.
    if (cleared && m_changed) {
        m_changed();
    }
}
