/*
 * Proves that a message is durable once AddMessage has returned, by killing a writing process and
 * reading its file. The child opens the store itself and sends each number through a pipe; the
 * parent opens it only after the child is dead, since an SQLite connection must not be carried
 * across fork.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "StorageFixture.h"

namespace {

using DurabilityTest = StorageFixture;

std::u16string Text(int number) {
    std::string digits = std::to_string(number);
    return u"message " + std::u16string(digits.begin(), digits.end());
}

// The child stores messages one by one and reports each number once
// AddMessage has returned; it is killed in the middle of the burst.
[[noreturn]] void RunWriter(int ackFd) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    for (int i = 0; i < 1000000; ++i) {
        HistoryMsgRecord message;
        message.account = 1;
        message.message_from = u"me";
        message.message_to = u"peer";
        message.message = Text(i);
        history->AddMessage(message);
        if (write(ackFd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) {
            break;
        }
    }
    // Skips destructors and exit handlers, which in this child are copies of the test program's.
    _exit(0);
}

TEST_F(DurabilityTest, EveryAcknowledgedMessageSurvivesAKilledProcess) {
    constexpr int kKillAfter = 40;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RunWriter(fds[1]);
    }
    // While the parent held a write end, read would never report the end and the loop would hang.
    close(fds[1]);
    int acknowledged = 0;
    int number = 0;
    while (read(fds[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) {
        EXPECT_EQ(number, acknowledged);
        acknowledged = number + 1;
        if (acknowledged == kKillAfter) {
            // Number 39 makes 40 and triggers the kill. Reading goes on, as numbers already in the
            // pipe count as acknowledged too.
            kill(child, SIGKILL);
        }
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged, kKillAfter);

    CHistoryStorage* history = CHistoryStorage::GetInstance();
    EXPECT_TRUE(CAppDatabase::Shared()->IsPersistent());
    EXPECT_TRUE(CAppDatabase::Shared()->CheckIntegrity());
    auto messages = history->GetMessages(1, u"peer");
    // One more may have been committed while its acknowledgement was on the way.
    ASSERT_GE(static_cast<int>(messages->size()), acknowledged);
    ASSERT_LE(static_cast<int>(messages->size()), acknowledged + 1);
    for (int i = 0; i < acknowledged; ++i) {
        EXPECT_EQ((*messages)[i].message, Text(i));
    }
}

}  // namespace
