/*
 * Drives a pool with one worker thread through small tasks and checks the order of their hooks,
 * how a stop reaches a running task, and who frees a task. Tasks report through a shared Journal
 * or through atomics and events, because they run on the worker while the test body watches from
 * its own thread. The single worker makes the order of the entries predictable. Tasks on the stack
 * stay with the test, while those marked with SetAutoDelete are handed over and must come from
 * new.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Threads.h"
#include "platform/Kernel.h"

using namespace platform;

namespace {

struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so a comparison does not read the vector while the
    // worker is adding to it.
    std::vector<std::string> Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

// Holds the journal by reference and writes to it even from the destructor, so the journal must
// outlive the task, including one that the pool deletes.
class LoggedTask : public ThreadTask {
public:
    LoggedTask(Journal& journal, std::string name, DWORD pauseMs = 0)
        : journal_(journal), name_(std::move(name)), pauseMs_(pauseMs) {}
    ~LoggedTask() override { journal_.Add(name_ + ":deleted"); }
    void OnBeforeRun() override { journal_.Add(name_ + ":before"); }
    int Run() override {
        Sleep(pauseMs_);
        journal_.Add(name_ + ":run");
        return 0;
    }
    void OnAfterRun() override { journal_.Add(name_ + ":after"); }

private:
    Journal& journal_;
    std::string name_;
    DWORD pauseMs_;
};

TEST(Threads, TasksRunInOrderWithTheirHooksAndAutoDeleteOnlyWhenAsked) {
    Journal journal;
    LoggedTask one(journal, "1", 10), two(journal, "2");
    auto* three = new LoggedTask(journal, "3");
    three->SetAutoDelete();
    {
        Threads pool(1);
        pool.AddTask(&one);
        pool.AddTask(&two);
        pool.AddTask(three);
    }  // the destructor runs what is queued first
    // There is no deleted entry for 1 and 2: they live on the stack and are destroyed after the
    // comparison.
    std::vector<std::string> expected = {"1:before", "1:run",    "1:after",  "2:before",
                                         "2:run",    "2:after",  "3:before", "3:run",
                                         "3:after",  "3:deleted"};
    EXPECT_EQ(journal.Copy(), expected);
}

TEST(Threads, StopRunsOnceAndTasksSeeIt) {
    struct WaitForStop : ThreadTask {
        std::atomic<int> sawRunning{-1};
        std::atomic<bool> sawStop{false};
        // Not atomic, so it is read after Stop has returned.
        std::size_t stack = 0;
        int Run() override {
            sawRunning.store(IsStopped() ? 0 : 1);
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
            }
            // Gives up after 5000 sleeps of 1 ms, so a stop that does not arrive fails the test
            // instead of hanging it.
            for (int i = 0; i < 5000 && !IsStopped(); ++i) {
                Sleep(1);
            }
            sawStop.store(IsStopped());
            return 0;
        }
    } task;
    EXPECT_FALSE(task.IsStopped());
    Threads pool(1);
    pool.AddTask(&task);
    // A stop drops tasks that are still queued, so wait until Run has replaced the initial -1.
    while (task.sawRunning.load() < 0) {
        Sleep(1);
    }
    EXPECT_EQ(task.sawRunning.load(), 1);
    pool.Stop();
    EXPECT_TRUE(task.sawStop.load());
    EXPECT_TRUE(pool.IsStoppedFully());
    EXPECT_GE(task.stack, Threads::kWorkerStack);
    pool.Stop();  // again, as the destructor will: nothing happens
}

// A task that ignores the stop: the pool gives up on it after its bound,
// runs nothing more and lets the task finish on its own later.
TEST(Threads, StopDoesNotHangOnATaskThatWillNotEnd) {
    struct Stuck : ThreadTask {
        HANDLE gate;
        HANDLE deleted;
        Stuck(HANDLE gate, HANDLE deleted) : gate(gate), deleted(deleted) {}
        ~Stuck() override { SetEvent(deleted); }
        int Run() override {
            WaitForSingleObject(gate, 10000);
            return 0;
        }
    };
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE deleted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto* stuck = new Stuck(gate, deleted);
    stuck->SetAutoDelete();
    Journal journal;
    LoggedTask after(journal, "after");
    auto* dropped = new LoggedTask(journal, "dropped");
    dropped->SetAutoDelete();
    {
        Threads pool(1);
        pool.SetStopWait(100);
        pool.AddTask(stuck);
        pool.AddTask(&after);
        pool.AddTask(dropped);
        DWORD start = GetTickCount();
        pool.Stop();
        // 3 s lies between the 100 ms stop wait and the 10 s limit on the gate, so a Stop that
        // waited for the task would fail here. The unsigned difference stays right when the tick
        // count wraps.
        EXPECT_LT(GetTickCount() - start, 3000u);
    }
    // The queued tasks never ran; the auto-delete one was freed by the stop.
    EXPECT_EQ(journal.Copy(), std::vector<std::string>{"dropped:deleted"});
    // The abandoned task still ends and is freed by its worker.
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(deleted, 5000), WAIT_OBJECT_0);
    Sleep(20);  // the worker leaves without touching anything else
    EXPECT_EQ(journal.Copy(), std::vector<std::string>{"dropped:deleted"});
    CloseHandle(gate);
    CloseHandle(deleted);
}

}  // namespace
