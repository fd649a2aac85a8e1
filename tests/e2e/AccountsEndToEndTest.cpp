// The account list over loopback: accounts read from a real database file
// become OVTP sessions that log in to the fake server, search, fetch
// details, follow status changes and send the user's own status; accounts
// are added, changed and removed through the list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "imcore/CCntList.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "platform/Config.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/support/HeadlessLoop.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;
using Records = std::vector<ContactInfoRecord>;

constexpr platform::DWORD kWaitMs = 5000;

// The main window as far as the account list needs it.
class Owner : public IAccountsOwner, public IAccountListener, public IObjectSignalHandler {
public:
    IObjectWaiter* GetObjectWaiter() override { return &waiter; }
    // Nothing is asked here: the session is noted, and the test enters the password itself.
    void AskPassword(IIm* session) override { prompts.push_back(session); }
    void OnAccountSession(const AccountSessionRecord& record) override {
        announced.push_back(record.session);
        // The shorter waits have to be set while the session is being announced, before its
        // connection thread runs. Sessions of another kind are left as they are.
        if (auto* ovtp = dynamic_cast<CVelotakConnectionThread*>(record.session)) {
            CVelotakConnectionThread::Timings t;
            t.retryWaitMs = 100;
            t.loginAnswerMs = 2000;
            ovtp->SetTimings(t);
        }
        record.session->SetClientInfo({u"MobileVelotak 3.1.7", u"ru", u"client=\"velotak\""});
    }

    // The screens' side of answers and events.
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t parameter) {
        // The parameter is a pointer to the records, and the handler takes ownership: reset frees
        // the previous answer and keeps this one. A search without a result passes null, which
        // leaves lastAnswer empty while the count still goes up.
        auto* self = static_cast<Owner*>(object);
        self->answers++;
        self->lastAnswer.reset(reinterpret_cast<Records*>(parameter));
        return 0;
    }
    static int OnSignal(IObjectSignalHandler* object, std::uintptr_t source, std::uintptr_t) {
        static_cast<Owner*>(object)->signalled.push_back(source);
        return 0;
    }
    // The list of signals is never cleared, so this stays true once the event has been seen. It
    // cannot tell a second signal from the first.
    bool Signalled(const CEvent* event) const {
        for (std::uintptr_t s : signalled) {
            if (s == IObjectWaiter::SourceOf(event))
                return true;
        }
        return false;
    }

    CObjectWaiter waiter;
    std::vector<IIm*> prompts;
    std::vector<IIm*> announced;
    int answers = 0;
    std::unique_ptr<Records> lastAnswer;
    std::vector<std::uintptr_t> signalled;
};

class AccountsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp writes the name it chose over the X characters.
        char pattern[] = "/tmp/velotak-accounts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // Set before any storage is opened, so that the database lands in the temporary directory
        // and not in the real home.
        platform::SetConfigOverride("HOME", home_);

        ov::Scenario scenario;
        scenario.acceptAnyLogin = true;
        scenario.contactList = ov::SampleContactList();
        scenario.directory = ov::SampleDirectory();
        server = std::make_unique<ov::FakeOvtpServer>(scenario);
        ASSERT_TRUE(server->Start());
        // The redirect sends sessions to the fake server in place of a real host. It is set after
        // Start, when the server's port is known, and before a session can connect.
        platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
        platform::SetConfigOverride("OVTP_REDIRECT_PORTS", std::to_string(server->redirectPort()));

        // The account list gets its store through the provider and its sessions through the
        // factory, so both must be in place before accounts are loaded. TearDown removes both
        // again, as they are shared by the whole process.
        CHistoryStorage::InstallProvider();
        RegisterOvtpProtocolFactory();
    }

    void TearDown() override {
        // The accounts go first, while the server and the store are still there for their
        // sessions. The server's complaints are read before it is stopped, and any of them fails
        // the test, whatever the test itself checked.
        CAccounts::ReleaseInstance();
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
        server->Stop();
        CHistoryStorage::ReleaseInstance();
        SetHistoryStorageProvider({});
        SetProtocolFactory(kProtocolOvtp, nullptr);
        platform::ClearConfigOverride("OVTP_REDIRECT_HOST");
        platform::ClearConfigOverride("OVTP_REDIRECT_PORTS");
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not break the clean-up.
        std::filesystem::remove_all(home_, ignored);
    }

    static LoginRecord Login(int protocol, std::u16string login, bool autoConnect,
                             bool savePassword) {
        LoginRecord record;
        record.protocol = protocol;
        record.login = std::move(login);
        // Every record carries this password, also when savePassword is false. What the program
        // then reads back from the store is a different matter, as the test of missing passwords
        // shows.
        record.password = u"secret";
        record.fAutoConnect = autoConnect;
        record.fSavePassword = savePassword;
        return record;
    }

    // Rows as an earlier run left them in the file, then the program starts.
    std::vector<LoginRecord> StartWith(std::vector<LoginRecord> rows) {
        for (LoginRecord& row : rows) {
            // AddLogin fills in the row's id. That is why the loop takes references and the rows
            // are returned: tests find their sessions by these ids.
            CHistoryStorage::GetInstance()->AddLogin(row);
        }
        // Closes the store, so that the accounts are read back from the file as in a fresh start
        // and not from what is still in memory.
        CHistoryStorage::ReleaseInstance();
        CAccounts* accounts = CAccounts::GetInstance();
        // Owner and listener must be set before LoadAccounts, which announces the sessions,
        // connects them and asks for passwords. Set later, they would miss all of it.
        accounts->SetOwner(&owner);
        accounts->AddListener(&owner);
        accounts->LoadAccounts();
        return rows;
    }

    // Starts with one auto-connecting account and waits for its contact list.
    IIm* StartLoggedIn() {
        // Failures are returned as null, since a GoogleTest ASSERT cannot be used in a function
        // that returns a value. Callers must assert on the result before they use the session.
        const auto rows = StartWith({Login(kProtocolOvtp, u"me@example.ru", true, true)});
        IIm* session = CAccounts::GetInstance()->FindSession(rows[0].id);
        if (session == nullptr || server->WaitForLogin("me@example.ru", 5s) == nullptr) {
            return nullptr;
        }
        // The server having seen the login is not enough: the loop has to run until the session
        // itself has its contact list, which the tests search right away.
        if (!loop.RunUntil([&] { return session->GetConnectionStage() == ImStageListReceived; },
                           kWaitMs)) {
            return nullptr;
        }
        return session;
    }

    CContact* Contact(IIm* session, const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        if (list == nullptr)
            return nullptr;
        // The list's lock covers the lookup alone. A test that then reads the contact's status
        // takes the contact's own lock for it.
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return list->FindContact(uid);
    }

    void Search(IIm* session, std::u16string uid, bool withTarget) {
        SearchQuery query;
        query.fields[0] = std::move(uid);
        AnswerTarget target{&owner, &Owner::OnAnswer, 0};
        session->SearchContacts(query, withTarget ? &target : nullptr);
    }

    void WatchEvent(CEvent* event) {
        owner.waiter.Subscribe(IObjectWaiter::SourceOf(event), &owner, &Owner::OnSignal, 0);
    }

    std::string home_;
    Owner owner;  // outlives the sessions: they hold its waiter's events
    // Bound to the owner's waiter, so the owner has to stay declared above it.
    testsupport::HeadlessLoop loop{owner.waiter};
    std::unique_ptr<ov::FakeOvtpServer> server;
};

TEST_F(AccountsEndToEnd, StartConnectsAutoAccountsAndAsksForMissingPasswords) {
    // One row for each outcome: connects at once, has a protocol without a factory, has to ask for
    // its password, and waits to be told.
    const auto rows = StartWith({Login(kProtocolOvtp, u"auto@example.ru", true, true),
                                 Login(kProtocolIcq, u"123456", true, true),
                                 Login(kProtocolOvtp, u"ask@example.ru", true, false),
                                 Login(kProtocolOvtp, u"idle@example.ru", false, true)});
    CAccounts* accounts = CAccounts::GetInstance();
    // Only the OVTP factory is registered, so the ICQ row gets no session. It is reported by its
    // id and the other rows load all the same.
    ASSERT_EQ(accounts->sessions.size(), 3u);
    EXPECT_EQ(accounts->SkippedAccounts(), std::vector<int32_t>{rows[1].id});
    EXPECT_EQ(owner.announced.size(), 3u);

    ASSERT_NE(server->WaitForLogin("auto@example.ru", 5s), nullptr);
    IIm* ask = accounts->FindSession(rows[2].id);
    ASSERT_EQ(owner.prompts, std::vector<IIm*>{ask});
    // The record had a password, but it was not to be saved, so nothing came back from the file.
    EXPECT_EQ(ask->GetPassword(), u"");
    // Just the first account has connected. The third is set to connect by itself as well, but
    // holds back until it has a password.
    EXPECT_EQ(server->ConnectionCount(), 1u);
    EXPECT_FALSE(accounts->FindSession(rows[3].id)->IsConnected());

    // The prompt's part: the password entered, the account connects.
    ask->SetCredentials(u"ask@example.ru", u"typed");
    ask->SetStatus({StatusEntry(ImStatusOnline)});
    auto asked = server->WaitForLogin("ask@example.ru", 5s);
    ASSERT_NE(asked, nullptr);
    // The last argument is the packet's index among those with this code. Index 0 is the login of
    // the first account, so 1 is the one with the typed password.
    auto login = server->WaitForPacket(0x1078, 1s, 1);
    ASSERT_TRUE(login.has_value());
    auto decoded = ov::DecodeLogin(login->body);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded->password, "typed");
}

TEST_F(AccountsEndToEnd, SearchFoundAndNotFound) {
    IIm* session = StartLoggedIn();
    ASSERT_NE(session, nullptr);
    Search(session, u"anna@example.ru", true);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.answers == 1; }, kWaitMs));
    ASSERT_NE(owner.lastAnswer, nullptr);
    ASSERT_EQ(owner.lastAnswer->size(), 1u);
    EXPECT_EQ((*owner.lastAnswer)[0].uid, u"anna@example.ru");
    EXPECT_EQ((*owner.lastAnswer)[0].firstname, u"Anna");
    EXPECT_EQ((*owner.lastAnswer)[0].account_id, session->GetAccountId());

    Search(session, u"nobody@example.ru", true);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.answers == 2; }, kWaitMs));
    // Not found arrives as an answer without records, not as an empty list. As the handler
    // replaces the earlier result, the one found before cannot be mistaken for this one.
    EXPECT_EQ(owner.lastAnswer, nullptr);

    // The server can also say not found through another status in its answer; the caller must see
    // the same result.
    server->UpdateScenario([](ov::Scenario& s) { s.notFoundStatus = 2; });
    Search(session, u"nobody@example.ru", true);
    ASSERT_TRUE(loop.RunUntil([&] { return owner.answers == 3; }, kWaitMs));
    EXPECT_EQ(owner.lastAnswer, nullptr);
    // Answers that went to a target must not be left in the session's queue as well.
    EXPECT_EQ(session->PopContactInfo(), nullptr);
}

TEST_F(AccountsEndToEnd, DetailsWithoutATargetAreQueuedOnlyForAskedAddresses) {
    IIm* session = StartLoggedIn();
    ASSERT_NE(session, nullptr);
    auto* base = dynamic_cast<CImProtocol*>(session);
    WatchEvent(base->events[ImEventContactInfoReceived]);

    // A server's own table about someone no one asked about goes nowhere.
    ov::DirectoryEntry stranger = ov::SampleDirectory()[2];
    server->Send(0x1028, ov::BuildRecordTable(ov::DirectoryTable({stranger})), 900);

    // Without a target the details go into the session's queue and the event is set; the
    // stranger's table was sent first, so it has been dealt with by the time these arrive.
    session->RequestContactInfo(u"anna@example.ru", nullptr);
    ASSERT_TRUE(loop.RunUntil(
        [&] { return owner.Signalled(base->events[ImEventContactInfoReceived]); }, kWaitMs));
    // Both answers arrived in order on one connection; wait for the second.
    ASSERT_TRUE(
        loop.RunUntil([&] { return server->PacketsWithCode(0x1029).size() == 1; }, kWaitMs));
    std::unique_ptr<ContactInfoRecord> details;
    // Popping takes the record off the queue, so the condition has to keep what it got; a second
    // pop after the wait would find nothing.
    ASSERT_TRUE(
        loop.RunUntil([&] { return (details = session->PopContactInfo()) != nullptr; }, kWaitMs));
    EXPECT_EQ(details->uid, u"anna@example.ru");
    EXPECT_EQ(details->phone, u"79001112233");
    CContact* anna = Contact(session, u"anna@example.ru");
    ASSERT_TRUE(anna != nullptr && anna->group != nullptr);
    EXPECT_EQ(details->group_id, anna->group->id);
    // Rules out that the two ids above are equal merely because neither was ever set.
    EXPECT_NE(details->group_id, 0);
    // Anna's record was the only one queued, so the stranger's details were dropped.
    EXPECT_EQ(session->PopContactInfo(), nullptr);
    EXPECT_EQ(owner.answers, 0);
}

TEST_F(AccountsEndToEnd, StatusChangeOfAContactReachesTheModelAndSetsItsEvent) {
    IIm* session = StartLoggedIn();
    ASSERT_NE(session, nullptr);
    CContact* anna = Contact(session, u"anna@example.ru");
    ASSERT_NE(anna, nullptr);
    // Watched before the server sends the change, so the signal cannot come ahead of the
    // subscription.
    WatchEvent(anna->event);

    ov::StatusChange change;
    change.status = 4;
    change.uri = "status_dnd";
    change.description = u"занята";
    change.address = u"anna@example.ru";
    ASSERT_TRUE(server->Send(0x100F, ov::BuildStatusChange(change)));
    ASSERT_TRUE(loop.RunUntil([&] { return owner.Signalled(anna->event); }, kWaitMs));
    {
        // The session's thread writes these fields, so they are read under the contact's lock.
        ZENTO_CAutoCriticalSection guard(&anna->lock);
        EXPECT_EQ(anna->statusId, ImStatusDoNotDisturb);
        EXPECT_EQ(anna->statusText, u"занята");
    }

    // Reuses the change with another status and an address that is not in the contact list. There
    // is no contact to watch yet, so the test polls the list until one turns up, marked as
    // temporary.
    change.status = 1;
    change.address = u"guest@example.ru";
    ASSERT_TRUE(server->Send(0x100F, ov::BuildStatusChange(change)));
    CContact* guest = nullptr;
    ASSERT_TRUE(loop.RunUntil(
        [&] { return (guest = Contact(session, u"guest@example.ru")) != nullptr; }, kWaitMs));
    EXPECT_TRUE(guest->IsTemporary());
}

TEST_F(AccountsEndToEnd, UsersStatusAndStatusTextReachTheServerAndAreStored) {
    IIm* session = StartLoggedIn();
    ASSERT_NE(session, nullptr);
    // The first entry is the state, the second carries the text. They reach the server in separate
    // packets, so the test looks for each on its own.
    const StatusList away{StatusEntry(ImStatusAway), StatusEntry(ImStatusOnline, u"на обеде")};
    session->SetStatus(away);
    // The login's own status packets may still be on their way: look through
    // every status and text packet for the ones this change sent.
    bool sawAway = false;
    // Goes through the status packets in order of arrival until one says away, which is 2 on the
    // wire. If none does, the wait for the next packet times out and the assertion ends the loop.
    for (size_t i = 0; !sawAway; ++i) {
        auto status = server->WaitForPacket(0x1022, 5s, i);
        ASSERT_TRUE(status.has_value()) << "no status packet with the away state";
        auto decodedStatus = ov::DecodeOwnStatus(status->body);
        ASSERT_TRUE(decodedStatus) << decodedStatus.error;
        sawAway = decodedStatus->status == 2u;
    }
    bool sawText = false;
    // The same search for the text, since the login may have sent a text packet before this one.
    for (size_t i = 0; !sawText; ++i) {
        auto text = server->WaitForPacket(0x1064, 5s, i);
        ASSERT_TRUE(text.has_value()) << "no status text packet with the new text";
        auto decodedText = ov::DecodeMicroblog(text->body);
        ASSERT_TRUE(decodedText) << decodedText.error;
        sawText = *decodedText == u"на обеде";
    }
    // The next start connects with it.
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetLogins().at(0).LastStatus, away);
}

TEST_F(AccountsEndToEnd, AddUpdateAndRemoveAnAccount) {
    // No accounts, but the call is still needed: it sets the owner and listener through which the
    // new session gets its short waits.
    StartWith({});
    CAccounts* accounts = CAccounts::GetInstance();
    LoginRecord added = Login(kProtocolOvtp, u"new@example.ru", true, true);
    // Connected after the listeners have run: they shorten the session's
    // waits, which must not change under a running thread.
    accounts->AddAccount(added, 0);
    // AddAccount wrote the new row's id into the record; the rest of the test finds the account by
    // it.
    ASSERT_GT(added.id, 0);
    IIm* session = accounts->FindSession(added.id);
    ASSERT_NE(session, nullptr);
    session->SetStatus({StatusEntry(ImStatusOnline)});
    ASSERT_NE(server->WaitForLogin("new@example.ru", 5s), nullptr);
    ASSERT_TRUE(loop.RunUntil([&] { return session->GetConnectionStage() == ImStageListReceived; },
                              kWaitMs));
    // Logging in also leaves a record with the user's own details in the store, under the
    // account's own address.
    EXPECT_NE(CHistoryStorage::GetInstance()->GetContactInfo(added.id, u"new@example.ru"), nullptr);

    // New credentials: the connected session logs in again with them.
    LoginRecord changed = added;
    changed.login = u"renamed@example.ru";
    changed.password = u"other";
    accounts->UpdateAccount(changed);
    auto renamed = server->WaitForLogin("renamed@example.ru", 5s);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetLogins().at(0).login, u"renamed@example.ru");

    auto* base = dynamic_cast<CImProtocol*>(session);
    ASSERT_TRUE(loop.RunUntil([&] { return session->GetConnectionStage() == ImStageListReceived; },
                              kWaitMs));
    WatchEvent(base->events[ImEventContactListChanged]);
    accounts->RemoveAccount(added.id);
    EXPECT_EQ(accounts->FindSession(added.id), nullptr);
    // The connection checked is the one opened with the new credentials, the one in use when the
    // account is removed.
    EXPECT_TRUE(server->WaitForClose(*renamed, 5s));
    // The account list no longer knows the session, but the object is still there to be read:
    // offline, and below with an empty contact list.
    EXPECT_FALSE(session->IsConnected());
    ASSERT_TRUE(loop.RunUntil(
        [&] { return owner.Signalled(base->events[ImEventContactListChanged]); }, kWaitMs));
    {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        // Both the contacts and their groups go, and the event awaited above is how a screen
        // learns that it has to drop them.
        EXPECT_TRUE(list->contacts.empty());
        EXPECT_TRUE(list->groups.empty());
    }
    EXPECT_TRUE(CHistoryStorage::GetInstance()->GetLogins().empty());
}

}  // namespace
