/*
 * Drives CAccounts through loading, adding, changing and removing accounts, with the login rows in
 * a real database file and fake sessions that count their connects. The fixture supplies the
 * factories, the owner, the listener and the storage's change event. Store writes rows and reopens
 * the storage; Accounts then gives the manager its owner and listener, which has to come before
 * LoadAccounts. Results are read from the sessions, the owner's prompts, the listener's records
 * and the raw table rows. CAccounts and CHistoryStorage are shared instances, so a test that plays
 * a new start of the program releases the first and then restarts the second. The last test checks
 * the factory table by itself.
 */
#include <memory>
#include <vector>

#include "StorageFixture.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CAccounts.h"
#include "tests/imcore/FakeSession.h"
#include "tests/support/FullDisk.h"

namespace {

// Sessions delete the contact list they made.
class ListOwningSession : public FakeSession {
public:
    ~ListOwningSession() override { delete contactList; }
};

// A second kind of session, so that the table's index can be seen at work.
class OtherFakeSession : public ListOwningSession {};

// Notes who was asked for a password, in order, and answers nothing. A test that needs a typed
// password calls SetCredentials on the session itself.
class FakeOwner : public IAccountsOwner {
public:
    IObjectWaiter* GetObjectWaiter() override { return &waiter; }
    void AskPassword(IIm* session) override { prompts.push_back(session); }

    CObjectWaiter waiter;
    std::vector<IIm*> prompts;
};

// Keeps the records in the order they were sent, so a test can check both their number and their
// sequence.
class RecordingListener : public IAccountListener {
public:
    void OnAccountSession(const AccountSessionRecord& record) override {
        records.push_back(record);
    }
    std::vector<AccountSessionRecord> records;
};

class AccountsTest : public StorageFixture {
public:
    void SetUp() override {
        StorageFixture::SetUp();
        CHistoryStorage::InstallProvider();
        // Only this protocol gets a factory. Rows of kProtocolIcq are therefore skipped unless a
        // test fills that slot too.
        SetProtocolFactory(kProtocolOvtp, std::make_unique<ProtocolFactory<ListOwningSession>>());
        changeEvent_ = owner_.waiter.CreateEvent();
        // The storage gets the address of the member, not the event itself, so the pointer must be
        // taken back before the fixture goes.
        CHistoryStorage::GetInstance()->changeEvents = &changeEvent_;
    }

    // The manager goes first, while the owner, its waiter and the listener still exist. The
    // storage then lets go of the event before it is deleted. The factory slots and the provider
    // outlive the fixture, so they are emptied for the tests that follow.
    void TearDown() override {
        CAccounts::ReleaseInstance();
        CHistoryStorage::GetInstance()->changeEvents = nullptr;
        delete changeEvent_;
        SetProtocolFactory(kProtocolOvtp, nullptr);
        SetProtocolFactory(kProtocolIcq, nullptr);
        SetHistoryStorageProvider({});
        StorageFixture::TearDown();
    }

    // The password is filled in even when savePassword is false, so a test can tell a password
    // that was withheld from one that was never given.
    static LoginRecord Login(int protocol, std::u16string login, bool autoConnect,
                             bool savePassword, StatusList last = {}) {
        LoginRecord record;
        record.protocol = protocol;
        record.login = std::move(login);
        record.password = u"secret";
        record.fAutoConnect = autoConnect;
        record.fSavePassword = savePassword;
        record.LastStatus = std::move(last);
        return record;
    }

    // Stores the rows as an earlier run of the program left them.
    std::vector<LoginRecord> Store(std::vector<LoginRecord> rows) {
        for (LoginRecord& row : rows) {
            CHistoryStorage::GetInstance()->AddLogin(row);
        }
        Restart();
        // Cleared so that a set event later on comes from the test's own calls and not from
        // storing these rows.
        changeEvent_->Reset();
        // Set again after the restart, since the storage may be a new instance.
        CHistoryStorage::GetInstance()->changeEvents = &changeEvent_;
        return rows;
    }

    // Called once for each life of the manager: after a ReleaseInstance the next instance has to
    // be given the owner and the listener anew.
    CAccounts* Accounts() {
        CAccounts* accounts = CAccounts::GetInstance();
        accounts->SetOwner(&owner_);
        accounts->AddListener(&listener_);
        return accounts;
    }

    // A null session gives null as well, so the result needs a check before use when the account
    // may have been skipped.
    static FakeSession* Fake(IIm* session) { return dynamic_cast<FakeSession*>(session); }

    FakeOwner owner_;
    RecordingListener listener_;
    CEvent* changeEvent_ = nullptr;
};

TEST_F(AccountsTest, LoadMakesSessionsConnectsOrAsksAndSkipsProtocolsWithoutAFactory) {
    const auto rows = Store({Login(kProtocolOvtp, u"auto@example.ru", true, true),
                             Login(kProtocolIcq, u"123456", true, true),
                             Login(kProtocolOvtp, u"ask@example.ru", true, false),
                             Login(kProtocolOvtp, u"idle@example.ru", false, true)});
    // quote() writes a NULL column as the word NULL. Without it, joining one NULL would make the
    // whole string NULL and hide a change in the other columns.
    const std::string icqRow =
        "SELECT quote(login) || quote(password) || protocol || quote(LastStatus)"
        " FROM TbLogin WHERE id=" +
        std::to_string(rows[1].id);
    const auto icqRowBefore = Raw(icqRow);
    ASSERT_EQ(icqRowBefore.size(), 1u);

    CAccounts* accounts = Accounts();
    accounts->LoadAccounts();

    ASSERT_EQ(accounts->sessions.size(), 3u);
    // The row without a factory is reported by its id and makes no session. The comparison below
    // shows that loading did not rewrite it.
    EXPECT_EQ(accounts->SkippedAccounts(), std::vector<int32_t>{rows[1].id});
    EXPECT_EQ(Raw(icqRow), icqRowBefore);

    FakeSession* autoSession = Fake(accounts->FindSession(rows[0].id));
    FakeSession* askSession = Fake(accounts->FindSession(rows[2].id));
    FakeSession* idleSession = Fake(accounts->FindSession(rows[3].id));
    ASSERT_TRUE(autoSession && askSession && idleSession);

    // Saved password and no stored status: connects online.
    EXPECT_EQ(autoSession->connects, 1);
    EXPECT_EQ(autoSession->GetStatus(), (StatusList{StatusEntry(ImStatusOnline)}));
    EXPECT_EQ(autoSession->GetPassword(), u"secret");
    EXPECT_EQ(autoSession->GetAccountId(), rows[0].id);
    EXPECT_EQ(autoSession->GetProtocolType(), kProtocolOvtp);
    EXPECT_TRUE(autoSession->events && autoSession->waiter == &owner_.waiter);
    // No saved password: the owner asks for it, nothing connects, and the
    // stored password is not handed out.
    EXPECT_EQ(askSession->connects, 0);
    EXPECT_EQ(askSession->GetPassword(), u"");
    EXPECT_EQ(owner_.prompts, std::vector<IIm*>{askSession});
    EXPECT_EQ(idleSession->connects, 0);

    // One record for each session made, in row order; the skipped row sends none.
    ASSERT_EQ(listener_.records.size(), 3u);
    EXPECT_EQ(listener_.records[0].session, autoSession);
    EXPECT_TRUE(listener_.records[0].passwordKnown);
    EXPECT_EQ(listener_.records[1].session, askSession);
    EXPECT_FALSE(listener_.records[1].passwordKnown);
    EXPECT_EQ(listener_.records[1].password, u"");
    EXPECT_EQ(listener_.records[1].login, u"ask@example.ru");
    EXPECT_FALSE(listener_.records[2].fAutoConnect);
    // Store cleared the event, so it was the load that set it.
    EXPECT_TRUE(changeEvent_->IsSet());

    // A second load makes no second session.
    accounts->LoadAccounts();
    EXPECT_EQ(accounts->sessions.size(), 3u);
    EXPECT_EQ(listener_.records.size(), 3u);
}

TEST_F(AccountsTest, LoadUsesTheStoredStatusAndTheFactoryOfEachProtocol) {
    SetProtocolFactory(kProtocolIcq, std::make_unique<ProtocolFactory<OtherFakeSession>>());
    // Two entries, one with a text, show that the stored list comes back whole and replaces the
    // plain online status used when none is stored.
    const StatusList away{StatusEntry(ImStatusAway), StatusEntry(ImStatusOnline, u"на обеде")};
    const auto rows = Store({Login(kProtocolOvtp, u"a@example.ru", true, true, away),
                             Login(kProtocolIcq, u"123456", false, false)});
    CAccounts* accounts = Accounts();
    accounts->LoadAccounts();
    ASSERT_EQ(accounts->sessions.size(), 2u);
    EXPECT_TRUE(accounts->SkippedAccounts().empty());
    IIm* ovtp = accounts->FindSession(rows[0].id);
    IIm* icq = accounts->FindSession(rows[1].id);
    // OtherFakeSession derives from the class in the other slot, so only a cast to the derived
    // type tells which factory made a session.
    EXPECT_EQ(dynamic_cast<OtherFakeSession*>(ovtp), nullptr);
    EXPECT_NE(dynamic_cast<OtherFakeSession*>(icq), nullptr);
    EXPECT_EQ(ovtp->GetStatus(), away);
    EXPECT_TRUE(ovtp->IsConnected());
    EXPECT_EQ(icq->GetProtocolType(), kProtocolIcq);
}

TEST_F(AccountsTest, AddStoresTheAccountAndItsOwnDetailsAndSurvivesARestart) {
    CAccounts* accounts = Accounts();
    LoginRecord added = Login(kProtocolOvtp, u"new@example.ru", true, true);
    // The new id is written into the caller's record, and the session is then found by it.
    accounts->AddAccount(added, 1);
    ASSERT_GT(added.id, 0);
    FakeSession* session = Fake(accounts->FindSession(added.id));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->connects, 1);
    EXPECT_EQ(session->GetLogin(), u"new@example.ru");
    EXPECT_EQ(session->GetAccountId(), added.id);
    ASSERT_EQ(listener_.records.size(), 1u);
    EXPECT_TRUE(listener_.records[0].passwordKnown);
    // Adding an account also stores a details row for its own login, with an empty nickname at
    // first.
    auto own = CHistoryStorage::GetInstance()->GetContactInfo(added.id, u"new@example.ru");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->nickname, u"");

    LoginRecord quiet = Login(kProtocolOvtp, u"quiet@example.ru", false, false);
    // Login fills in a password, so it is cleared here to get an account for which none is known.
    quiet.password.clear();
    accounts->AddAccount(quiet, 0);
    EXPECT_EQ(Fake(accounts->FindSession(quiet.id))->connects, 0);
    EXPECT_FALSE(listener_.records.back().passwordKnown);

    // An account of a protocol without a client yet is stored all the same.
    LoginRecord icq = Login(kProtocolIcq, u"777", false, true);
    accounts->AddAccount(icq, 1);
    EXPECT_EQ(accounts->FindSession(icq.id), nullptr);
    EXPECT_EQ(accounts->SkippedAccounts(), std::vector<int32_t>{icq.id});

    CAccounts::ReleaseInstance();
    Restart();
    CHistoryStorage::GetInstance()->changeEvents = &changeEvent_;
    // The old pointer died with ReleaseInstance, so it is fetched again before use.
    accounts = Accounts();
    accounts->LoadAccounts();
    EXPECT_NE(accounts->FindSession(added.id), nullptr);
    EXPECT_NE(accounts->FindSession(quiet.id), nullptr);
    EXPECT_EQ(accounts->SkippedAccounts(), std::vector<int32_t>{icq.id});
}

TEST_F(AccountsTest, UpdateRewritesTheRowAndHandsTheSessionItsCredentials) {
    const auto rows = Store({Login(kProtocolOvtp, u"a@example.ru", false, true)});
    CAccounts* accounts = Accounts();
    accounts->LoadAccounts();
    // The record differs from its row in login, password and protocol. The first two must reach
    // both the row and the live session.
    LoginRecord changed = rows[0];
    changed.login = u"b@example.ru";
    changed.password = u"other";
    changed.protocol = kProtocolIcq;  // the stored protocol wins
    accounts->UpdateAccount(changed);
    // The caller's record is corrected in place, so it matches the row after the call.
    EXPECT_EQ(changed.protocol, kProtocolOvtp);
    IIm* session = accounts->FindSession(rows[0].id);
    EXPECT_EQ(session->GetLogin(), u"b@example.ru");
    EXPECT_EQ(session->GetPassword(), u"other");
    const auto stored = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].login, u"b@example.ru");
    EXPECT_EQ(stored[0].password, u"other");

    // An id the list does not hold changes no session.
    LoginRecord unknown = changed;
    unknown.id = rows[0].id + 100;
    accounts->UpdateAccount(unknown);
    EXPECT_EQ(accounts->sessions.size(), 1u);
}

// A key file that can no longer be used (damaged, gone and made anew, or not
// readable) must not cost the user the stored password: nothing that writes
// the account row erases it, and the account asks for the password instead
// of connecting with an empty one. With the key back, the password is there.
TEST_F(AccountsTest, UnusableKeyLeavesTheStoredPasswordAndAsksForIt) {
    // Each way of spoiling the key works in a home directory of its own, so no key or database is
    // carried from one case to the next.
    for (const KeySpoiling& c : KeySpoilings()) {
        SCOPED_TRACE(c.name);
        const std::string home = home_ + "/" + c.name;
        const std::string key = home + "/data/vqz.key";
        const std::string db = home + "/data/vqz.dbs";
        const std::string sealedSql = "SELECT hex(password) FROM TbLogin";
        // The storage is closed before HOME moves, so that the next use opens the files under the
        // new directory.
        Restart();
        std::filesystem::create_directories(home);
        platform::SetConfigOverride("HOME", home);
        const auto rows = Store({Login(kProtocolOvtp, u"a@example.ru", true, true)});
        const std::vector<char> goodKey = ReadBytes(key);
        // The stored bytes as hex. Comparing them later shows whether the column was touched,
        // which a read through the storage cannot do while the key is unusable.
        const auto sealed = Raw(sealedSql, db);
        ASSERT_EQ(sealed.size(), 1u);
        ASSERT_NE(sealed[0], "");
        // Closed before the key is spoilt, so that the next use has to read the key file as it is
        // now.
        Restart();
        c.spoil(key);

        CAccounts* accounts = Accounts();
        accounts->LoadAccounts();
        FakeSession* session = Fake(accounts->FindSession(rows[0].id));
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->connects, 0);
        EXPECT_EQ(owner_.prompts, std::vector<IIm*>{session});
        ASSERT_EQ(listener_.records.size(), 1u);
        EXPECT_FALSE(listener_.records[0].passwordKnown);

        std::vector<LoginRecord> read = CHistoryStorage::GetInstance()->GetLogins();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].password, u"");
        // The flag tells a password that is stored but cannot be opened from one that is not
        // stored at all; both read as empty.
        EXPECT_TRUE(read[0].fPasswordUnreadable);

        // The password typed at the prompt, then a status, which the base
        // saves with the row, then a change made on the account screen.
        session->SetCredentials(u"a@example.ru", u"typed");
        session->SetStatus(StatusList{StatusEntry(ImStatusAway)});
        EXPECT_EQ(Raw(sealedSql, db), sealed);
        // The copy has an empty password and the unreadable flag. An update with it must neither
        // erase the sealed bytes nor replace the typed password in the session with the empty one.
        LoginRecord edited = read[0];
        edited.fAutoConnect = false;
        accounts->UpdateAccount(edited);
        EXPECT_EQ(Raw(sealedSql, db), sealed);
        EXPECT_EQ(session->GetPassword(), u"typed");

        CAccounts::ReleaseInstance();
        Restart();
        // Clears whatever the spoiling left at this path, be it a file, a directory or nothing, so
        // that the good key can be written there.
        std::filesystem::remove_all(key);
        WriteBytes(key, goodKey);
        read = CHistoryStorage::GetInstance()->GetLogins();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].password, u"secret");
        EXPECT_FALSE(read[0].fPasswordUnreadable);
        // The setting and the status changed while the key was unusable are both in the row, next
        // to the untouched password.
        EXPECT_FALSE(read[0].fAutoConnect);
        EXPECT_EQ(read[0].LastStatus, StatusList{StatusEntry(ImStatusAway)});
        // The owner and the listener live through all the cases, and the next one expects exactly
        // one prompt and one record.
        owner_.prompts.clear();
        listener_.records.clear();
    }
}

// A password typed at the prompt for an account whose stored one cannot be
// read is stored again, sealed with a key that works: a damaged key file is
// kept aside under another name and a new key is made, so that the next start
// connects without asking.
TEST_F(AccountsTest, APasswordTypedForAnUnreadableOneIsSealedAgainWithAWorkingKey) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& key);
        // Whether a file was there to be kept under the other name. A missing key leaves nothing
        // to keep.
        bool keptAside;
    };
    const Case cases[] = {
        {"empty", [](const std::string& key) { WriteBytes(key, {}); }, true},
        {"damaged",
         [](const std::string& key) {
             WriteBytes(key, {'k', 'e', 'y'});
         },
         true},
        {"missing", [](const std::string& key) { std::filesystem::remove(key); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = home_ + "/" + c.name;
        const std::string key = home + "/data/vqz.key";
        Restart();
        std::filesystem::create_directories(home);
        platform::SetConfigOverride("HOME", home);
        // The first account saves its password and the second does not, so the same call can be
        // checked for storing one typed password and leaving the other out.
        const auto rows = Store({Login(kProtocolOvtp, u"a@example.ru", true, true),
                                 Login(kProtocolOvtp, u"b@example.ru", true, false)});
        Restart();
        c.spoil(key);
        const std::vector<char> spoilt = ReadBytes(key);

        CAccounts* accounts = Accounts();
        accounts->LoadAccounts();
        IIm* asked = accounts->FindSession(rows[0].id);
        IIm* unsaved = accounts->FindSession(rows[1].id);
        // Both are asked, but for different reasons: the first has a password that cannot be
        // opened, the second has none saved.
        ASSERT_EQ(owner_.prompts, (std::vector<IIm*>{asked, unsaved}));
        asked->SetCredentials(u"a@example.ru", u"typed");
        accounts->KeepTypedPassword(asked);
        unsaved->SetCredentials(u"b@example.ru", u"not kept");
        // fSavePassword is false for this account, so the call must leave its row without a
        // password.
        accounts->KeepTypedPassword(unsaved);

        // A full-size key is in place again under the usual name, whichever way the old one was
        // spoilt.
        EXPECT_EQ(std::filesystem::file_size(key), CSecretBox::kKeySize);
        EXPECT_EQ(std::filesystem::exists(key + ".damaged"), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(ReadBytes(key + ".damaged"), spoilt);
        }
        CAccounts::ReleaseInstance();
        Restart();
        std::vector<LoginRecord> read = CHistoryStorage::GetInstance()->GetLogins();
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].password, u"typed");
        EXPECT_FALSE(read[0].fPasswordUnreadable);
        EXPECT_EQ(read[1].password, u"");
        // Asks the table directly, because an empty password from GetLogins does not show whether
        // the column holds anything.
        EXPECT_EQ(Raw("SELECT password IS NULL FROM TbLogin WHERE id=" + std::to_string(rows[1].id),
                      home + "/data/vqz.dbs"),
                  std::vector<std::string>{"1"});

        // The next start connects the account without asking.
        owner_.prompts.clear();
        listener_.records.clear();
        accounts = Accounts();
        accounts->LoadAccounts();
        FakeSession* session = Fake(accounts->FindSession(rows[0].id));
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetPassword(), u"typed");
        EXPECT_EQ(session->connects, 1);
        // Only the account without a saved password is asked now. An exact comparison also catches
        // a needless prompt for the first.
        EXPECT_EQ(owner_.prompts, std::vector<IIm*>{accounts->FindSession(rows[1].id)});
        CAccounts::ReleaseInstance();
        owner_.prompts.clear();
        listener_.records.clear();
    }
}

// With the disk full an account is not stored, and so not made: no session
// signs in under an account that would be gone at the next start. With room
// again, the same record is added.
TEST_F(AccountsTest, AnAccountThatCannotBeStoredGetsNoSession) {
    // The storage is closed first, so that its next use opens the database with the FullDisk
    // object already in place.
    Restart();
    testsupport::FullDisk disk;
    CHistoryStorage::GetInstance()->changeEvents = &changeEvent_;
    CAccounts* accounts = Accounts();
    disk.SetFull(true);
    LoginRecord record = Login(kProtocolOvtp, u"new@example.ru", true, true);
    // A false return comes with no session and no listener record, so nothing has to be undone,
    // and the same record can be passed again below.
    EXPECT_FALSE(accounts->AddAccount(record, 1));
    EXPECT_TRUE(accounts->sessions.empty());
    EXPECT_TRUE(listener_.records.empty());

    disk.SetFull(false);
    EXPECT_TRUE(accounts->AddAccount(record, 1));
    ASSERT_EQ(accounts->sessions.size(), 1u);
    FakeSession* session = Fake(accounts->FindSession(record.id));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->connects, 1);

    // A change that cannot be written leaves the session as it was.
    disk.SetFull(true);
    LoginRecord changed = record;
    changed.password = u"changed";
    // The session must not take the new password when the row could not be written; otherwise the
    // two would differ until the next start. After the restart the row also still holds the old
    // one.
    EXPECT_FALSE(accounts->UpdateAccount(changed));
    EXPECT_EQ(session->GetPassword(), u"secret");
    disk.SetFull(false);

    CAccounts::ReleaseInstance();
    Restart();
    const std::vector<LoginRecord> stored = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].login, u"new@example.ru");
    EXPECT_EQ(stored[0].password, u"secret");
    // Closes the storage while the FullDisk object still exists. It is destroyed at the end of the
    // body, before TearDown uses the storage again.
    Restart();
}

TEST_F(AccountsTest, RemoveDisconnectsEmptiesTheListAndKeepsTheSessionAlive) {
    const auto rows = Store({Login(kProtocolOvtp, u"a@example.ru", true, true),
                             Login(kProtocolOvtp, u"b@example.ru", false, true)});
    CAccounts* accounts = Accounts();
    accounts->LoadAccounts();
    // This pointer is used after the removal too: RemoveAccount takes the session out of the list
    // and disconnects it, but does not delete it there and then.
    FakeSession* session = Fake(accounts->FindSession(rows[0].id));
    ASSERT_NE(session, nullptr);
    // The session owns the list and deletes it in its destructor, so the test must not.
    CCntList* list = session->CreateContactList();
    auto* contact = new CContact();
    contact->uid = u"friend@example.ru";
    list->AddContact(contact);
    // Cleared after the contact is added, so that the check below sees only the signal sent by the
    // removal.
    session->events[ImEventContactListChanged]->Reset();
    CHistoryStorage::GetInstance()->AddMessage(HistoryMsgRecord{
        u"friend@example.ru", u"a@example.ru", u"", u"hi", u"", rows[0].id, 0, 1, 1, u""});

    accounts->RemoveAccount(rows[0].id + 1000);  // unknown: nothing
    EXPECT_EQ(accounts->sessions.size(), 2u);

    accounts->RemoveAccount(rows[0].id);
    EXPECT_EQ(accounts->FindSession(rows[0].id), nullptr);
    // One disconnect in all: the call with the unknown id did not touch this session.
    EXPECT_EQ(session->disconnects, 1);
    EXPECT_FALSE(session->IsConnected());
    EXPECT_TRUE(list->contacts.empty());
    EXPECT_TRUE(session->events[ImEventContactListChanged]->IsSet());
    EXPECT_EQ(session->GetLogin(), u"a@example.ru");  // still a live object
    const auto stored = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(stored.size(), 1u);
    // The other account's row is the one that stays.
    EXPECT_EQ(stored[0].id, rows[1].id);
    // The account's history stays.
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(rows[0].id, u"friend@example.ru")->size(),
              1u);
}

TEST(ProtocolFactoryTest, TableHoldsOnlyItsTwoSlots) {
    // The table takes no factory for a number outside its slots, and a lookup with such a number,
    // negative ones included, gives null instead of reading past the table.
    SetProtocolFactory(5, std::make_unique<ProtocolFactory<FakeSession>>());
    EXPECT_EQ(GetProtocolFactory(5), nullptr);
    EXPECT_EQ(GetProtocolFactory(-1), nullptr);
    SetProtocolFactory(kProtocolIcq, std::make_unique<ProtocolFactory<FakeSession>>());
    // Create hands over ownership of a new session. With a null argument it still makes one, but
    // without events, so code that uses such a session must not count on them.
    std::unique_ptr<IIm> plain(GetProtocolFactory(kProtocolIcq)->Create(nullptr));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(dynamic_cast<FakeSession*>(plain.get())->events);
    // Emptied again because the table outlives this test, and the account tests count on this slot
    // being free.
    SetProtocolFactory(kProtocolIcq, nullptr);
    EXPECT_EQ(GetProtocolFactory(kProtocolIcq), nullptr);
}

}  // namespace
