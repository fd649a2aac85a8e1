#pragma once
// The program's one registry of protocol sessions, one per stored account.
// At start it turns every account row into a running session; the account
// screens add, change and remove accounts through it. Used on the GUI thread
// only. It lives beside the history store because it reads and writes the
// account rows and sets the store's change event.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/IObjectSignalHandler.h"
#include "imcore/AccountSessionRecord.h"
#include "imcore/IAccountsOwner.h"
#include "imcore/IIm.h"
#include "imcore/ImRecords.h"

class CAccounts : public IObjectSignalHandler {
public:
    static CAccounts* GetInstance();
    // Deletes the singleton and with it every session (at shutdown, before
    // the database is closed).
    static void ReleaseInstance();
    // Ends every session's connection, all of them side by side, and waits
    // until each has ended; the sessions stay, with what they queued.
    void StopAll();

    CAccounts(const CAccounts&) = delete;
    CAccounts& operator=(const CAccounts&) = delete;
    ~CAccounts() override;

    // Makes a session for every stored account, tells the listeners, and
    // connects those that connect at start (or asks the owner for their
    // password). An account whose protocol has no factory gets no session;
    // its row stays as it is and its id is listed in SkippedAccounts.
    virtual void LoadAccounts();
    // Stores the account, writes its new id into the record and makes its
    // session; connectNow non-zero connects it at once. False when the
    // account could not be stored: then no session is made either.
    virtual bool AddAccount(LoginRecord& account, int connectNow);
    // Connects the account's session (its status becomes online); nothing
    // when the account has none.
    virtual void ConnectNow(int id);
    // Rewrites the row of the record's id and hands the login and password
    // to its session. An empty password that is not saved, or a saved one
    // that cannot be read, is no new password: the session keeps the one it
    // has (typed at the prompt). False when the row could not be written;
    // the session then keeps what it had.
    virtual bool UpdateAccount(LoginRecord& account);
    // The password just typed at the prompt for the session (its
    // GetPassword) is stored when its account keeps its password and the
    // stored one could not be read, so that the prompt does not come back at
    // every start.
    virtual void KeepTypedPassword(IIm* session);
    // Deletes the row, disconnects the session and empties its contact list.
    // The session object stays alive until the list goes, so that pointers
    // the screens still hold stay valid.
    virtual void RemoveAccount(int id);

    void SetOwner(IAccountsOwner* owner) { owner_ = owner; }
    IAccountsOwner* GetOwner() const { return owner_; }
    // Not owned; run in the order added.
    void AddListener(IAccountListener* listener);
    // The session of an account id; null when there is none.
    IIm* FindSession(int id) const;
    // True for a session whose account RemoveAccount deleted.
    bool WasRemoved(const IIm* session) const;
    // Ids of stored accounts left without a session, in the order read.
    const std::vector<int32_t>& SkippedAccounts() const { return skipped_; }

    // Sessions by account id (ascending); owned. The screens walk it.
    std::map<int32_t, IIm*> sessions;

protected:
    CAccounts() = default;

private:
    // A session of the record's protocol with its credentials, type and id;
    // null when the protocol has no factory.
    IIm* MakeSession(const LoginRecord& account, const std::u16string& password);
    void Announce(const AccountSessionRecord& record);
    IObjectWaiter* Waiter() const;

    IAccountsOwner* owner_ = nullptr;
    std::vector<IAccountListener*> listeners_;
    std::vector<std::unique_ptr<IIm>> removed_;
    std::vector<int32_t> skipped_;
};
