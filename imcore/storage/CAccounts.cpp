/*
 * Turns stored account rows into sessions and keeps the two in step. LoadAccounts and AddAccount
 * build sessions through MakeSession, enter them in the map and announce them to the listeners
 * before giving them a status; an account that gets no session has its id put in skipped_. The map
 * holds raw pointers that this class owns, and RemoveAccount hands a session over from there to
 * removed_. AddAccount and UpdateAccount write to the store first and touch sessions only when it
 * reports the change as stored.
 */
#include "imcore/storage/CAccounts.h"

#include "foundation/CEvent.h"
#include "imcore/CCntList.h"
#include "imcore/CImProtocol.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"

namespace {

std::unique_ptr<CAccounts>& InstanceSlot() {
    static std::unique_ptr<CAccounts> slot;
    return slot;
}

StatusList OnlineOnly() {
    return StatusList{StatusEntry(ImStatusOnline)};
}

void SignalStoreChange() {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    // The store may have no events attached, so both the array and its first entry are checked.
    if (store->changeEvents != nullptr && store->changeEvents[0] != nullptr) {
        store->changeEvents[0]->Set();
    }
}

}  // namespace

CAccounts* CAccounts::GetInstance() {
    auto& slot = InstanceSlot();
    if (!slot) {
        slot.reset(new CAccounts());
    }
    return slot.get();
}

void CAccounts::ReleaseInstance() {
    InstanceSlot().reset();
}

void CAccounts::StopAll() {
    // Every session is asked to stop before the first wait, so that they can wind down side by
    // side instead of one after another.
    for (auto& [id, session] : sessions) {
        session->RequestStop();
    }
    for (auto& [id, session] : sessions) {
        session->WaitUntilStopped();
    }
}

CAccounts::~CAccounts() {
    // The map's pointers need an explicit delete; those in removed_ are unique_ptrs and go with
    // the clear below.
    for (auto& [id, session] : sessions) {
        delete session;
    }
    sessions.clear();
    removed_.clear();
}

void CAccounts::AddListener(IAccountListener* listener) {
    if (listener != nullptr) {
        listeners_.push_back(listener);
    }
}

IIm* CAccounts::FindSession(int id) const {
    auto found = sessions.find(id);
    return found != sessions.end() ? found->second : nullptr;
}

bool CAccounts::WasRemoved(const IIm* session) const {
    for (const std::unique_ptr<IIm>& removed : removed_) {
        // Only addresses are compared; the session passed in is not dereferenced.
        if (removed.get() == session) {
            return true;
        }
    }
    return false;
}

IObjectWaiter* CAccounts::Waiter() const {
    return owner_ != nullptr ? owner_->GetObjectWaiter() : nullptr;
}

IIm* CAccounts::MakeSession(const LoginRecord& account, const std::u16string& password) {
    IProtocolFactory* factory = GetProtocolFactory(account.protocol);
    IIm* session = factory != nullptr ? factory->Create(Waiter()) : nullptr;
    // Null covers both an unregistered protocol and a failed creation; callers treat the two
    // alike.
    if (session == nullptr) {
        return nullptr;
    }
    session->SetCredentials(account.login, password);
    session->SetProtocolType(account.protocol);
    session->SetAccountId(account.id);
    return session;
}

void CAccounts::Announce(const AccountSessionRecord& record) {
    for (IAccountListener* listener : listeners_) {
        listener->OnAccountSession(record);
    }
}

void CAccounts::LoadAccounts() {
    for (const LoginRecord& account : CHistoryStorage::GetInstance()->GetLogins()) {
        // Loading twice must not make a second session for an account.
        if (sessions.count(account.id) != 0) {
            continue;
        }
        // A kept password that cannot be read is asked for like one never kept.
        const bool passwordKnown = account.fSavePassword && !account.fPasswordUnreadable;
        const std::u16string password = passwordKnown ? account.password : std::u16string();
        IIm* session = MakeSession(account, password);
        if (session == nullptr) {
            skipped_.push_back(account.id);
            continue;
        }
        sessions[account.id] = session;
        // Accounts that will not connect by themselves are announced too, with an empty password
        // when none is known.
        Announce({account.fAutoConnect, passwordKnown, session, account.login, password});
        if (!account.fAutoConnect) {
            continue;
        }
        if (!passwordKnown) {
            // The prompt takes the place of connecting: no status is set here, and without an
            // owner the session simply stays as it was made.
            if (owner_ != nullptr) {
                owner_->AskPassword(session);
            }
            continue;
        }
        // The saved list is passed on whole, extended status text included; an empty one becomes
        // plain online.
        session->SetStatus(account.LastStatus.empty() ? OnlineOnly() : account.LastStatus);
    }
    SignalStoreChange();
}

bool CAccounts::AddAccount(LoginRecord& account, int connectNow) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    // The row is stored before anything else because account.id keys the session, the skipped
    // entry and the contact row below.
    store->AddLogin(account);
    // An account that would be gone at the next start is not made at all.
    if (!store->LastChangeStored()) {
        return false;
    }
    IIm* session = MakeSession(account, account.password);
    if (session != nullptr) {
        sessions[account.id] = session;
        // The listeners give the session what it announces at login, so
        // they hear of it before it connects.
        Announce({account.fAutoConnect, !account.password.empty(), session, account.login,
                  account.password});
        if (connectNow != 0) {
            ConnectNow(account.id);
        }
    } else {
        // The row is kept for a client that speaks the protocol.
        skipped_.push_back(account.id);
    }
    // The account's own contact row, with its login as uid, is saved whether or not a session
    // could be made.
    ContactInfoRecord own;
    own.account_id = account.id;
    own.uid = account.login;
    store->SaveContactInfo(own, 1);
    return true;
}

void CAccounts::ConnectNow(int id) {
    if (IIm* session = FindSession(id)) {
        session->SetStatus(OnlineOnly());
    }
}

bool CAccounts::UpdateAccount(LoginRecord& account) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    store->UpdateLogin(account);
    if (!store->LastChangeStored()) {
        return false;
    }
    if (IIm* session = FindSession(account.id)) {
        // The screen shows no password that is not saved, nor one that cannot
        // be read: an empty one from it is no new password, and the session
        // keeps the one it was given at the prompt.
        const bool unchanged =
            account.password.empty() && (account.fPasswordUnreadable || !account.fSavePassword);
        // An empty password replaces the session's only when saving is on and the stored one is
        // readable; then it counts as deliberately cleared.
        session->SetCredentials(account.login,
                                unchanged ? session->GetPassword() : account.password);
    }
    return true;
}

void CAccounts::KeepTypedPassword(IIm* session) {
    // The map must hold this very session under its id, so one that has been removed is ignored.
    if (session == nullptr || FindSession(session->GetAccountId()) != session) {
        return;
    }
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    for (LoginRecord& account : store->GetLogins()) {
        if (account.id != session->GetAccountId()) {
            continue;
        }
        // Writes only over a stored password that could not be read. If the user chose not to save
        // one, the typed password stays in the session alone.
        if (account.fSavePassword && account.fPasswordUnreadable &&
            !session->GetPassword().empty()) {
            account.password = session->GetPassword();
            store->UpdateLogin(account);
        }
        return;
    }
}

void CAccounts::RemoveAccount(int id) {
    auto found = sessions.find(id);
    if (found == sessions.end()) {
        return;
    }
    IIm* session = found->second;
    CHistoryStorage::GetInstance()->DeleteLogin(id);
    session->Disconnect();
    if (CCntList* list = session->GetContactList()) {
        list->Clear();
    }
    // SignalEvent is reached through CImProtocol, hence the cast. It follows the clearing, so
    // whoever answers the event finds the contact list already emptied.
    if (auto* base = dynamic_cast<CImProtocol*>(session)) {
        base->SignalEvent(ImEventContactListChanged);
    }
    // Erasing the entry does not delete the session, as the map holds a raw pointer. removed_ then
    // takes ownership, which keeps the object alive and lets WasRemoved recognise it.
    sessions.erase(found);
    removed_.emplace_back(session);
}
