// The chats with the store's own writer, as the program runs them: a turn's
// texts and the user's message are handed to the store, and the screens go
// on while its step is under way. Meanwhile what they read shows what was
// handed; what waits for the step (the release of a batch to its server,
// the user's message leaving) follows the store's word. A second connection
// holds the file's write lock to keep the step from ending while a test
// looks.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CAskDlg.h"
#include "imcore/storage/CAppDatabase.h"
#include "platform/Files.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/FullDisk.h"

namespace {

constexpr char16_t kAnna[] = u"anna@example.ru";

size_t Occurrences(const std::u16string& text, const std::u16string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ChatStoreWriter : public ChatTest {
protected:
    // Installed before the window opens the file, gone after it closed it.
    void SetUp() override {
        m_disk = std::make_unique<testsupport::FullDisk>();
        ChatTest::SetUp();
    }
    void TearDown() override {
        Unlock();
        ChatTest::TearDown();
        m_disk.reset();
    }
    void StartWithWriter() {
        StartWithContacts();
        ASSERT_TRUE(Win().UseStoreWriter());
    }
    // Another program's write lock on the file: the writer's step waits.
    void Lock() {
        const std::string file = platform::ToNativePath(CAppDatabase::Shared()->GetPath());
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &m_lock, SQLITE_OPEN_READWRITE, nullptr),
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
    // Rows of the table in the file, as another program reads them.
    int Rows(const char* table) {
        const std::string file = platform::ToNativePath(CAppDatabase::Shared()->GetPath());
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            const std::string sql = std::string("SELECT count(*) FROM ") + table;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW) {
                count = sqlite3_column_int(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    }
    std::vector<uint64_t> Released() {
        std::vector<uint64_t> released = m_session->stored;
        std::sort(released.begin(), released.end());
        return released;
    }

    std::unique_ptr<testsupport::FullDisk> m_disk;
    sqlite3* m_lock = nullptr;
};

// A batch's texts show, also in a chat opened while their step is under
// way; the server hears of the batch only once its texts are in the file.
// Handed over again meanwhile (a new sign-on), it is shown again, as its
// first copy might not reach the file, and stored once.
TEST_F(ChatStoreWriter, ABatchShowsAtOnceAndIsReleasedOnlyOnceStored) {
    StartWithWriter();
    Lock();
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_session->DeliverBatch(m_anna, {u"первый", u"?", u"?"}, sent, 7);
    Deliver();
    ASSERT_NE(Chat(), nullptr);
    EXPECT_EQ(Occurrences(Shown(Chat()), u"первый"), 1u);
    EXPECT_EQ(Badge(), u"3");
    Tick(5);
    EXPECT_TRUE(m_session->stored.empty()) << "released before it was stored";
    EXPECT_EQ(Rows("TbHistoryMsg"), 0);

    // The chat closed and opened again reads them from the store.
    Page().CloseDialog(Chat());
    Turn(2);
    CMessageDlg* chat = Open(m_anna);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(Occurrences(Shown(chat), u"первый"), 1u);
    EXPECT_EQ(Occurrences(Shown(chat), u"?"), 2u);

    m_session->DeliverBatch(m_anna, {u"первый", u"?", u"?"}, sent, 8);
    Deliver();
    EXPECT_EQ(Occurrences(Shown(chat), u"первый"), 2u);
    Unlock();
    ASSERT_TRUE(TurnUntil([&] { return m_session->stored.size() == 2; }));
    EXPECT_EQ(Released(), (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(Rows("TbHistoryMsg"), 3);
    EXPECT_EQ(Stored(kAnna).size(), 3u);
}

// The user's line is cleared and the message shown at once; it leaves once
// its waiting record and its history row are in the file, with the
// record's id.
// A session that keeps no waiting record (OVTP, an SMS): the history row is
// the only copy a kill could lose once the message has gone, so it is stored
// first here too.
TEST_F(ChatStoreWriter, AMessageOfASessionThatKeepsNoRecordLeavesOnceItsRowIsStored) {
    StartWithWriter();
    m_session->keepsWaiting = false;
    CMessageDlg* chat = Open(m_anna);
    int storedInTheFileWhenSent = -1;
    m_session->onSend = [&](const ChatMessage& message) {
        if (!message.fTyping) {
            storedInTheFileWhenSent = Rows("TbHistoryMsg");
        }
    };
    Lock();
    TypeInto(chat, u"Привет");
    Choose(chat->GetMenuStrip(), u"Отправить");
    EXPECT_TRUE(chat->GetInput()->GetText().IsEmpty());
    EXPECT_EQ(Occurrences(Shown(chat), u"Привет"), 1u);
    EXPECT_TRUE(SentTexts().empty()) << "it left before its row was stored";

    Unlock();
    ASSERT_TRUE(TurnUntil([&] { return !SentTexts().empty(); }));
    EXPECT_EQ(storedInTheFileWhenSent, 1);
    EXPECT_EQ(Rows("TbWaiting"), 0);
    EXPECT_EQ(Occurrences(Shown(chat), u"Привет"), 1u);
}

TEST_F(ChatStoreWriter, TheUsersMessageLeavesOnceItsRecordIsStored) {
    StartWithWriter();
    m_session->keepsWaiting = true;
    CMessageDlg* chat = Open(m_anna);
    int waitingInTheFileWhenSent = -1;
    int storedInTheFileWhenSent = -1;
    m_session->onSend = [&](const ChatMessage& message) {
        if (!message.fTyping) {
            waitingInTheFileWhenSent = Rows("TbWaiting");
            storedInTheFileWhenSent = Rows("TbHistoryMsg");
        }
    };
    Lock();
    TypeInto(chat, u"Привет");
    Choose(chat->GetMenuStrip(), u"Отправить");
    EXPECT_TRUE(chat->GetInput()->GetText().IsEmpty());
    EXPECT_EQ(Occurrences(Shown(chat), u"Привет"), 1u);
    EXPECT_TRUE(SentTexts().empty()) << "it left before its record was stored";
    const std::vector<WaitingRecord> waiting =
        CHistoryStorage::GetInstance()->GetWaiting(m_accountId);
    ASSERT_EQ(waiting.size(), 1u);

    Unlock();
    ASSERT_TRUE(TurnUntil([&] { return !SentTexts().empty(); }));
    EXPECT_EQ(waitingInTheFileWhenSent, 1);
    EXPECT_EQ(storedInTheFileWhenSent, 1);
    EXPECT_EQ(SentTexts().front().m_waitingId, waiting.front().id);
    EXPECT_TRUE(chat->ShowsWaiting(SentTexts().front().time));
}

// No room for the step: the chat tells that its messages are not kept, and
// the server hears of no release; the batch handed over again once there
// is room is stored and released.
TEST_F(ChatStoreWriter, AStepWithoutRoomIsToldAndReleasesNothing) {
    StartWithWriter();
    CMessageDlg* chat = Open(m_anna);
    m_disk->SetFull(true);
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_session->DeliverBatch(m_anna, {u"не влезло"}, sent, 7);
    Deliver();
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>({}, chat) != nullptr; }));
    Tick(5);
    EXPECT_TRUE(m_session->stored.empty());

    m_disk->SetFull(false);
    m_session->DeliverBatch(m_anna, {u"не влезло"}, sent, 8);
    Deliver();
    ASSERT_TRUE(TurnUntil([&] { return !m_session->stored.empty(); }));
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{8});
    EXPECT_EQ(Stored(kAnna).size(), 1u);
}

// The close waits for the step under way and hears its word while the
// session still lives: the texts are in the file and their batch released.
TEST_F(ChatStoreWriter, TheCloseStoresWhatWasHandedAndReleasesIt) {
    StartWithWriter();
    Lock();
    m_session->DeliverBatch(m_anna, {u"до закрытия"}, LocalTimeOn(3, 1, 9, 30), 7);
    Deliver();
    ASSERT_TRUE(m_session->stored.empty());
    int releases = 0;
    m_session->onStored = [&] { ++releases; };
    // The lock goes while the close waits: however late, the close waits
    // for the step and its word.
    std::thread unlocking([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Unlock();
    });
    m_win.reset();
    unlocking.join();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(m_accountId, kAnna)->size(), 1u);
}

}  // namespace
