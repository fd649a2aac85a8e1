// What waits for the server is kept per account, oldest first, across a
// restart and a killed process, and goes with its account.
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
    store->DeleteLogin(firstId);
    EXPECT_TRUE(store->GetWaiting(firstId).empty());
    EXPECT_EQ(store->GetWaiting(secondId), std::vector<WaitingRecord>{theirs});
}

// A file of a program without the table gains it, and keeps its history.
TEST_F(WaitingStorageTest, AFileWithoutTheTableGainsItAndKeepsItsRows) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    HistoryMsgRecord message;
    message.account = 1;
    message.message_from = u"me";
    message.message_to = u"bob";
    message.message = u"старое";
    store->AddMessage(message);
    Restart();
    Raw("DROP TABLE TbWaiting");
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetMessages(1, u"bob")->size(), 1u);
    WaitingRecord record = Waiting(1, kWaitingMessage, u"bob", u"новое");
    EXPECT_GT(store->AddWaiting(record), 0);
    EXPECT_EQ(store->GetWaiting(1), std::vector<WaitingRecord>{record});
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
