// What waits for the server is kept per account, oldest first, across a
// restart and a killed process, and goes with its account, as do the
// authorisation requests that wait for the user's answer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "StorageFixture.h"

namespace {

using WaitingStorageTest = StorageFixture;

WaitingRecord Waiting(int account, int32_t kind, std::u16string uid, std::u16string text) {
    WaitingRecord record;
    record.account = account;
    record.kind = kind;
    record.uid = std::move(uid);
    record.text = std::move(text);
    record.phones = u"+79161234567";
    record.groupId = 7;
    record.flags = kWaitingRemoved;
    record.time = 0x01D9'0000'1234'5678ULL;
    return record;
}

TEST_F(WaitingStorageTest, RecordsComeBackPerAccountOldestFirstAfterARestart) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    std::vector<WaitingRecord> stored = {
        Waiting(1, kWaitingMessage, u"100200", u"Привет"),
        Waiting(2, kWaitingContactChange, u"bob@example.ru", u"Боб"),
        Waiting(1, kWaitingAuthorization, u"100300", u"Добавь меня"),
    };
    for (WaitingRecord& record : stored) {
        EXPECT_GT(store->AddWaiting(record), 0);
    }
    EXPECT_LT(stored[0].id, stored[2].id);
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetWaiting(1), (std::vector<WaitingRecord>{stored[0], stored[2]}));
    EXPECT_EQ(store->GetWaiting(2), std::vector<WaitingRecord>{stored[1]});
    EXPECT_TRUE(store->GetWaiting(3).empty());

    store->DeleteWaiting(stored[0].id);
    store->DeleteWaiting(12345);  // none such: nothing else goes
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetWaiting(1), std::vector<WaitingRecord>{stored[2]});
    EXPECT_EQ(store->GetWaiting(2), std::vector<WaitingRecord>{stored[1]});
}

TEST_F(WaitingStorageTest, ADeletedAccountTakesWhatItLeftWaiting) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    LoginRecord first;
    first.login = u"100200";
    LoginRecord second;
    second.login = u"100300";
    const int firstId = store->AddLogin(first);
    const int secondId = store->AddLogin(second);
    WaitingRecord mine = Waiting(firstId, kWaitingMessage, u"555666", u"1");
    WaitingRecord theirs = Waiting(secondId, kWaitingMessage, u"555666", u"2");
    store->AddWaiting(mine);
    store->AddWaiting(theirs);
    // And the requests that wait for the user's answer.
    AuthRequestRecord asked;
    asked.account = firstId;
    asked.uid = u"555666";
    store->AddAuthRequest(asked);
    asked.account = secondId;
    asked.id = store->AddAuthRequest(asked);
    store->DeleteLogin(firstId);
    EXPECT_TRUE(store->GetWaiting(firstId).empty());
    EXPECT_EQ(store->GetWaiting(secondId), std::vector<WaitingRecord>{theirs});
    EXPECT_EQ(store->GetAuthRequests(0, 10), std::vector<AuthRequestRecord>{asked});
}

// A file of a program without the table gains it, and keeps its history.
TEST_F(WaitingStorageTest, AFileWithoutTheTableGainsItAndKeepsItsRows) {
    DropTableBehindAMessage("TbWaiting");
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetMessages(1, u"bob")->size(), 1u);
    WaitingRecord record = Waiting(1, kWaitingMessage, u"bob", u"новое");
    EXPECT_GT(store->AddWaiting(record), 0);
    EXPECT_EQ(store->GetWaiting(1), std::vector<WaitingRecord>{record});
}

// An id may still be on its way to a deletion after its row went: the next
// row never takes it, neither in a new file nor in one written before ids
// were kept, which keeps its rows and stays readable as it was.
TEST_F(WaitingStorageTest, AnIdIsNeverGivenTwice) {
    const char* const kOldTable =
        "CREATE TABLE TbWaiting(id INTEGER PRIMARY KEY, account INTEGER, kind INTEGER, uid BLOB,"
        " text BLOB, phones BLOB, group_id INTEGER, flags INTEGER, time INTEGER)";
    for (bool olderFile : {false, true}) {
        SCOPED_TRACE(olderFile ? "older file" : "new file");
        CHistoryStorage* store = CHistoryStorage::GetInstance();
        WaitingRecord kept = Waiting(1, kWaitingMessage, u"bob", u"остаётся");
        WaitingRecord last = Waiting(1, kWaitingMessage, u"bob", u"уходит");
        ASSERT_GT(store->AddWaiting(kept), 0);
        ASSERT_GT(store->AddWaiting(last), 0);
        if (olderFile) {
            Restart();
            Raw("DROP TABLE TbWaiting; " + std::string(kOldTable) +
                "; INSERT INTO TbWaiting(id, account, kind, uid, text, phones, group_id, flags, "
                "time) VALUES(" +
                std::to_string(kept.id) + ", 1, " + std::to_string(kWaitingMessage) +
                ", NULL, NULL, NULL, 0, 0, 0)");
            Raw("UPDATE TbWaiting SET uid=x'62006f006200'");  // "bob" in UTF-16LE
            store = CHistoryStorage::GetInstance();
        }
        const std::vector<WaitingRecord> before = store->GetWaiting(1);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.front().id, kept.id);
        EXPECT_EQ(before.front().uid, u"bob");
        ASSERT_TRUE(store->DeleteWaiting(olderFile ? kept.id : last.id));
        WaitingRecord next = Waiting(1, kWaitingMessage, u"bob", u"новое");
        ASSERT_GT(store->AddWaiting(next), 0);
        EXPECT_GT(next.id, olderFile ? kept.id : last.id);
        // A program that knows nothing of it reads the table as before.
        EXPECT_EQ(Raw("SELECT count(*) FROM TbWaiting WHERE id=" + std::to_string(next.id)),
                  std::vector<std::string>{"1"});
        Restart();
        Raw("DELETE FROM TbWaiting");
    }
}

// The child adds a record and deletes the one before it, reporting each
// step once it has returned; it is killed in the middle of the run.
[[noreturn]] void RunWaitingWriter(int ackFd) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    int64_t previous = 0;
    for (int i = 0; i < 1000000; ++i) {
        std::string digits = std::to_string(i);
        WaitingRecord record =
            Waiting(1, kWaitingMessage, u"peer", std::u16string(digits.begin(), digits.end()));
        store->AddWaiting(record);
        store->DeleteWaiting(previous);
        previous = record.id;
        if (write(ackFd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) {
            break;
        }
    }
    _exit(0);
}

TEST_F(WaitingStorageTest, EveryStepThatReturnedSurvivesAKilledProcess) {
    constexpr int kKillAfter = 30;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RunWaitingWriter(fds[1]);
    }
    close(fds[1]);
    int acknowledged = -1;
    int number = 0;
    while (read(fds[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) {
        acknowledged = number;
        if (acknowledged + 1 == kKillAfter) {
            kill(child, SIGKILL);
        }
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged + 1, kKillAfter);

    const std::vector<WaitingRecord> left = CHistoryStorage::GetInstance()->GetWaiting(1);
    // The last reported record, and perhaps the next one added before the
    // kill, whose deletion of the last may or may not have landed.
    ASSERT_GE(left.size(), 1u);
    ASSERT_LE(left.size(), 2u);
    const std::string digits = std::to_string(acknowledged);
    const std::u16string last(digits.begin(), digits.end());
    const std::string nextDigits = std::to_string(acknowledged + 1);
    const std::u16string next(nextDigits.begin(), nextDigits.end());
    if (left.size() == 2) {
        EXPECT_EQ(left[0].text, last);
        EXPECT_EQ(left[1].text, next);
    } else {
        EXPECT_TRUE(left[0].text == last || left[0].text == next) << std::string(digits);
    }
}

}  // namespace

namespace {

// The child stores messages that wait for the server, each with its
// history row in one step, until it is killed.
[[noreturn]] void RunMessageWriter(int ackFd) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    for (int i = 0; i < 1000000; ++i) {
        std::string digits = std::to_string(i);
        const std::u16string text(digits.begin(), digits.end());
        HistoryMsgRecord message;
        message.account = 1;
        message.message_from = u"me";
        message.message_to = u"peer";
        message.message = text;
        WaitingRecord record = Waiting(1, kWaitingMessage, u"peer", text);
        store->AddMessageWaiting(message, record);
        if (write(ackFd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) {
            break;
        }
    }
    _exit(0);
}

// A kill between the two rows of a sent message would leave it in the
// history as sent with nothing to send it: both rows come and go together.
TEST_F(WaitingStorageTest, AMessageAndItsWaitingRecordAreKeptTogetherThroughAKill) {
    constexpr int kKillAfter = 30;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RunMessageWriter(fds[1]);
    }
    close(fds[1]);
    int acknowledged = 0;
    int number = 0;
    while (read(fds[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) {
        acknowledged = number + 1;
        if (acknowledged == kKillAfter) {
            kill(child, SIGKILL);
        }
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    CHistoryStorage* store = CHistoryStorage::GetInstance();
    const auto messages = store->GetMessages(1, u"peer");
    const std::vector<WaitingRecord> waiting = store->GetWaiting(1);
    ASSERT_GE(static_cast<int>(messages->size()), acknowledged);
    ASSERT_EQ(messages->size(), waiting.size());
    for (size_t i = 0; i < waiting.size(); ++i) {
        EXPECT_EQ((*messages)[i].message, waiting[i].text);
    }
}

}  // namespace
