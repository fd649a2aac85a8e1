// The history store with a writer of its own: what the screens hand over is
// made durable on the writer's thread, several changes in one step, while
// the screens go on; what the store reads shows it meanwhile, and its word
// comes back through the screens' waiter once the step is done, in the
// order handed. A second connection holds the file's write lock to keep a
// step from ending for as long as a test looks.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "StorageFixture.h"
#include "foundation/CObjectWaiter.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HeadlessLoop.h"

namespace {

constexpr char16_t kFriend[] = u"friend@example.ru";
constexpr char16_t kOther[] = u"other@example.ru";

HistoryMsgRecord Message(const std::u16string& text, const std::u16string& from = kFriend) {
    HistoryMsgRecord record;
    record.account = 1;
    record.message_from = from;
    record.message_to = u"me@example.ru";
    record.message = text;
    return record;
}

// A text of an offline batch: known by sender, time and text, the ordinal
// its place among those alike.
HistoryMsgRecord Kept(const std::u16string& text, uint32_t ordinal) {
    HistoryMsgRecord record = Message(text);
    record.time = 133000000000000000ull;
    record.m_keyOrdinal = ordinal;
    return record;
}

std::vector<std::u16string> TextsOf(const std::vector<HistoryMsgRecord>& records) {
    std::vector<std::u16string> texts;
    for (const HistoryMsgRecord& record : records) {
        texts.push_back(record.message);
    }
    return texts;
}

class StoreWriterTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        m_disk = std::make_unique<testsupport::FullDisk>();
        m_store = CHistoryStorage::GetInstance();
        ASSERT_TRUE(m_store->UseWriter(&m_waiter));
    }
    void TearDown() override {
        Unlock();
        // The writer goes with the store, while its waiter is still there.
        StorageFixture::TearDown();
        m_disk.reset();
    }

    // Another program's write lock on the file: the writer's step waits.
    void Lock() {
        ASSERT_EQ(sqlite3_open_v2(DbFile().c_str(), &m_lock, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Unlock() {
        if (m_lock != nullptr) {
            sqlite3_exec(m_lock, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(m_lock);
            m_lock = nullptr;
        }
    }
    // Turns the loop until the store's words have come for everything handed.
    bool Told(const std::function<bool()>& done) { return m_loop.RunUntil(done, 60000); }
    // The texts in the file of the conversation, as another program reads them.
    std::vector<std::string> InTheFile(const std::u16string& uid) {
        const std::string wide(reinterpret_cast<const char*>(uid.data()), uid.size() * 2);
        std::string hex;
        for (unsigned char c : wide) {
            static const char kHex[] = "0123456789ABCDEF";
            hex += kHex[c >> 4];
            hex += kHex[c & 0x0F];
        }
        return Raw("SELECT hex(message) FROM TbHistoryMsg WHERE message_from=X'" + hex +
                   "' ORDER BY rowid");
    }

    CObjectWaiter m_waiter;
    testsupport::HeadlessLoop m_loop{m_waiter};
    std::unique_ptr<testsupport::FullDisk> m_disk;
    CHistoryStorage* m_store = nullptr;
    sqlite3* m_lock = nullptr;
};

// Read as soon as handed, in the order of the conversation, wherever a
// screen reads them from; told in the order handed once durable, and then
// read once each.
TEST_F(StoreWriterTest, HandedRowsShowAtOnceAndAreToldInOrderOnceStored) {
    m_store->AddMessage(Message(u"stored before"));
    Lock();
    std::vector<std::string> told;
    std::vector<HistoryMsgRecord> first = {Message(u"one"), Message(u"two")};
    m_store->AddMessagesThen(first, [&](bool stored) { told.push_back(stored ? "1" : "1 lost"); });
    m_store->AddMessagesThen({Message(u"elsewhere", kOther)},
                             [&](bool stored) { told.push_back(stored ? "2" : "2 lost"); });
    m_store->AddMessagesThen({Message(u"three")},
                             [&](bool stored) { told.push_back(stored ? "3" : "3 lost"); });
    const std::vector<std::u16string> all = {u"stored before", u"one", u"two", u"three"};
    auto readEveryWay = [&] {
        EXPECT_EQ(TextsOf(*m_store->GetMessages(1, kFriend)), all);
        EXPECT_EQ(TextsOf(m_store->GetNewestMessages(1, kFriend, 2, 0)),
                  (std::vector<std::u16string>{u"two", u"three"}));
        const std::vector<int64_t> keys = m_store->GetMessageKeys(1, kFriend);
        ASSERT_EQ(keys.size(), all.size());
        EXPECT_EQ(TextsOf(m_store->GetMessagesBetween(1, kFriend, keys[1], keys[3])),
                  (std::vector<std::u16string>{u"one", u"two", u"three"}));
        EXPECT_EQ(TextsOf(*m_store->GetMessages(1, kOther)),
                  std::vector<std::u16string>{u"elsewhere"});
    };
    readEveryWay();
    m_loop.Turn(50);
    EXPECT_TRUE(told.empty()) << "told before the step could end";
    EXPECT_EQ(InTheFile(kFriend).size(), 1u);

    Unlock();
    ASSERT_TRUE(Told([&] { return told.size() == 3; }));
    EXPECT_EQ(told, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(InTheFile(kFriend).size(), 4u);
    readEveryWay();
    Restart();
    EXPECT_EQ(TextsOf(*CHistoryStorage::GetInstance()->GetMessages(1, kFriend)), all);
}

// A batch handed over again before its first copy's step has ended is not
// held yet (the first copy might not reach the file); the writer, counting
// within its steps, stores it once, with the alike text more.
TEST_F(StoreWriterTest, ABatchHandedAgainBeforeItsStepEndsIsStoredOnce) {
    Lock();
    bool first = false;
    m_store->AddMessagesThen({Kept(u"?", 1), Kept(u"?", 2)}, [&](bool done) { first = done; });
    const std::vector<HistoryMsgRecord> again = {Kept(u"?", 1), Kept(u"?", 2), Kept(u"?", 3)};
    EXPECT_EQ(m_store->HeldAlready(again), (std::vector<bool>{false, false, false}));
    bool second = false;
    m_store->AddMessagesThen(again, [&](bool done) { second = done; });
    Unlock();
    ASSERT_TRUE(Told([&] { return first && second; }));
    EXPECT_EQ(m_store->HeldAlready(again), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(InTheFile(kFriend).size(), 3u);
}

// The user's message and its waiting record in one step, its id told once
// both are stored; a deletion handed hides its record at once. A record the
// screens store themselves meanwhile gets an id of its own.
TEST_F(StoreWriterTest, AWaitingRecordIsToldByItsIdOnceStoredAndGoesAtOnceWhenDeleted) {
    WaitingRecord earlier = WaitingRecord::ForMessage(1, kFriend, u"раньше", 10);
    ASSERT_NE(m_store->AddWaiting(earlier), 0);
    Lock();
    int64_t toldId = -1;
    m_store->AddWaitingThen(Message(u"моё"), WaitingRecord::ForMessage(1, kFriend, u"моё", 20),
                            [&](int64_t id) { toldId = id; });
    bool deleted = false;
    m_store->DeleteWaitingThen(earlier.id, [&](bool done) { deleted = done; });
    std::vector<WaitingRecord> waiting = m_store->GetWaiting(1);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].text, u"моё");
    EXPECT_NE(waiting[0].id, earlier.id);
    EXPECT_EQ(TextsOf(*m_store->GetMessages(1, kFriend)), std::vector<std::u16string>{u"моё"});
    m_loop.Turn(50);
    EXPECT_EQ(toldId, -1);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbWaiting"), std::vector<std::string>{"1"});

    Unlock();
    ASSERT_TRUE(Told([&] { return toldId != -1 && deleted; }));
    EXPECT_EQ(toldId, waiting[0].id);
    WaitingRecord own = WaitingRecord::ForMessage(1, kOther, u"своё", 30);
    EXPECT_NE(m_store->AddWaiting(own), 0);
    EXPECT_NE(own.id, toldId);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbWaiting"), std::vector<std::string>{"2"});
    EXPECT_EQ(m_store->GetWaiting(1).size(), 2u);
}

// No room: the step fails whole, its word says so, and nothing of it is
// read any more; with room again the next step stores.
TEST_F(StoreWriterTest, AStepWithoutRoomIsToldNotStoredAndLeavesNothing) {
    m_disk->SetFull(true);
    std::optional<bool> first;
    m_store->AddMessagesThen({Message(u"no room")}, [&](bool stored) { first = stored; });
    int64_t waitingId = -1;
    m_store->AddWaitingThen(std::nullopt, WaitingRecord::ForMessage(1, kFriend, u"no room", 5),
                            [&](int64_t id) { waitingId = id; });
    ASSERT_TRUE(Told([&] { return first.has_value() && waitingId != -1; }));
    EXPECT_FALSE(*first);
    EXPECT_EQ(waitingId, 0);
    EXPECT_TRUE(m_store->GetMessages(1, kFriend)->empty());
    EXPECT_TRUE(m_store->GetWaiting(1).empty());

    m_disk->SetFull(false);
    std::optional<bool> second;
    m_store->AddMessagesThen({Message(u"room")}, [&](bool stored) { second = stored; });
    ASSERT_TRUE(Told([&] { return second.has_value(); }));
    EXPECT_TRUE(*second);
    EXPECT_EQ(TextsOf(*m_store->GetMessages(1, kFriend)), std::vector<std::u16string>{u"room"});
}

// The screens' own change left for the next commit holds the file's write
// lock: waiting for the writer commits it first, or the writer could not
// write until its wait ran out, and what it had would be lost.
TEST_F(StoreWriterTest, WaitingForTheWriterLetsGoOfTheScreensChangeLeftOpen) {
    ContactInfoRecord details;
    details.account_id = 1;
    details.uid = kFriend;
    details.nickname = u"Друг";
    m_store->SaveContactInfo(details, 0);
    ASSERT_TRUE(CAppDatabase::Shared()->HasPendingChanges());
    std::optional<bool> stored;
    m_store->AddMessagesThen({Message(u"behind it")}, [&](bool done) { stored = done; });
    m_store->FinishHanded();
    EXPECT_EQ(stored, std::optional<bool>(true));
    EXPECT_EQ(InTheFile(kFriend).size(), 1u);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbContactInfo"), std::vector<std::string>{"1"});
}

// A contact's nickname goes into his stored details through the writer: a
// list that changes with each stranger who writes costs the screens no
// write of their own, nor a wait while another program holds the file.
// Details that hold it already are not written again.
TEST_F(StoreWriterTest, ANicknameIsRecordedByTheWriterAndOnlyWhereItIsNotStored) {
    Lock();
    m_store->RecordNickname(1, kFriend, u"Друг");
    EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges()) << "written by the screens";
    Unlock();
    m_store->FinishHanded();
    std::unique_ptr<ContactInfoRecord> stored = m_store->GetContactInfo(1, kFriend);
    ASSERT_NE(stored, nullptr) << "the nickname was lost";
    EXPECT_EQ(stored->nickname, u"Друг");

    // Another program renames him while the screens record the nickname
    // the file still holds: nothing is handed to write over its change.
    Lock();
    ASSERT_EQ(sqlite3_exec(m_lock, "UPDATE TbContactInfo SET nickname = X'41004200'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    m_store->RecordNickname(1, kFriend, u"Друг");
    Unlock();
    m_store->FinishHanded();
    EXPECT_EQ(m_store->GetContactInfo(1, kFriend)->nickname, u"AB");
    EXPECT_EQ(Raw("SELECT count(*) FROM TbContactInfo"), std::vector<std::string>{"1"});
}

// Statements the screens' connection runs while `act` runs.
int StatementsOnScreens(const std::function<void()>& act) {
    int count = 0;
    sqlite3* screens = CAppDatabase::Shared()->Handle();
    sqlite3_trace_v2(
        screens, SQLITE_TRACE_STMT,
        [](unsigned, void* counted, void*, void*) {
            ++*static_cast<int*>(counted);
            return 0;
        },
        &count);
    act();
    sqlite3_trace_v2(screens, 0, nullptr, nullptr);
    return count;
}

// A stranger the contact list brings back is not read on the screens'
// connection, where a read after the writer's commits looks at the file
// afresh: the writer reads his details, and the nickname the store wrote
// for him is not handed on again. A change of his details through the store
// is what it knows next, and his nickname is written again where they no
// longer hold it.
struct DetailsChange {
    const char* name;
    void (*change)(CHistoryStorage& store, const std::u16string& uid);
};

void PrintTo(const DetailsChange& change, std::ostream* out) {
    *out << change.name;
}

class KnownNickname : public StoreWriterTest,
                      public ::testing::WithParamInterface<DetailsChange> {};

TEST_P(KnownNickname, IsNotReadAgainAndIsWrittenAgainOnceTheDetailsLoseIt) {
    const std::u16string uid = u"470001";
    EXPECT_GT(StatementsOnScreens([&] { m_store->GetContactInfo(1, u"470002"); }), 0)
        << "the screens' reads are not counted";
    EXPECT_EQ(StatementsOnScreens([&] { m_store->RecordNickname(1, uid, u"Друг"); }), 0)
        << "a contact not known yet was read by the screens rather than by the writer";
    m_store->FinishHanded();
    EXPECT_EQ(StatementsOnScreens([&] { m_store->RecordNickname(1, uid, u"Друг"); }), 0)
        << "the nickname just written was read again";

    GetParam().change(*m_store, uid);
    m_store->RecordNickname(1, uid, u"Друг");
    m_store->FinishHanded();
    std::unique_ptr<ContactInfoRecord> stored = m_store->GetContactInfo(1, uid);
    ASSERT_NE(stored, nullptr) << "the nickname was not written again";
    EXPECT_EQ(stored->nickname, u"Друг");
    EXPECT_EQ(Raw("SELECT count(*) FROM TbContactInfo"), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(
    StoreWriterTest, KnownNickname,
    ::testing::Values(DetailsChange{"Deleted",
                                    [](CHistoryStorage& store, const std::u16string& uid) {
                                        store.DeleteContactInfo(1, uid);
                                    }},
                      // The server's details of him, stored with a nickname of their own.
                      DetailsChange{"SavedWithAnother",
                                    [](CHistoryStorage& store, const std::u16string& uid) {
                                        std::unique_ptr<ContactInfoRecord> record =
                                            store.GetContactInfo(1, uid);
                                        ASSERT_NE(record, nullptr);
                                        record->nickname = u"Сервер";
                                        store.SaveContactInfo(*record, 1);
                                    }}),
    [](const ::testing::TestParamInfo<DetailsChange>& info) { return info.param.name; });

// The close makes what was handed durable before the file closes.
TEST_F(StoreWriterTest, TheCloseStoresWhatWasHanded) {
    for (int i = 0; i < 20; ++i) {
        m_store->AddMessagesThen({Message(u"текст " + std::u16string(1, u'a' + i))}, nullptr);
    }
    Restart();
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(1, kFriend)->size(), 20u);
}

}  // namespace
