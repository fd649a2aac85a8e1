/*
 * Takes a session thread through start, stop, restart and destruction, and stops it while it is
 * checking the network, looking up a name or receiving. TestSession overrides the steps the thread
 * runs and records them in atomics, which the tests poll with WaitUntil. With baseConnect off the
 * connect step succeeds without a socket; with it on, the base class connects to the server the
 * test has set. The tests also bend platform settings such as request delays and host names, which
 * the fixture restores after each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/ZENTO_CIMConnectionThread.h"
#include "foundation/ZENTO_CIMMessage.h"
#include "platform/Network.h"
#include "platform/Resolver.h"

namespace {

using Clock = std::chrono::steady_clock;

// The condition is tested before the clock, so one that already holds succeeds at once, and
// failure is reported only after a test of the condition has just failed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A session whose steps record what the thread did. Process either waits for
// the stop event, as a session's work loop does, or sits in a receive.
class TestSession : public ZENTO_CIMConnectionThread {
public:
    enum class Work { WaitForStop, Receive };
    // The thread calls overrides and writes members of this class, so it has to end here, while
    // they still exist. By the time the base destructor runs, they are gone.
    ~TestSession() override { StopAndWaitForThread(); }

    int Initialize() override {
        ++initialized;
        return 1;
    }
    int ConnectToServer() override {
        return baseConnect ? ZENTO_CIMConnectionThread::ConnectToServer() : 1;
    }
    // Returns 1 for a failed connect too; Process is still not entered when the result is 2, as
    // the stop during the network check shows.
    int OnConnectResult(int result) override {
        connectResult = result;
        return 1;
    }
    int Process() override {
        // Counted before the wait or the receive begins, so a test that sees the count knows that
        // the thread is close to blocking, not that it already blocks.
        ++processEntered;
        if (work == Work::WaitForStop) {
            platform::WaitForSingleObject(GetStopEvent(), platform::INFINITE);
        } else {
            char buffer[16];
            receiveResult = Receive(buffer, sizeof buffer, 0);
        }
        // Sampled on the thread itself, because StopRequested is false again once Stop has
        // returned.
        sawStop = StopRequested() ? 1 : 0;
        return 7;
    }
    void OnThreadExit() override { ++exits; }

    std::atomic<bool> baseConnect{false};
    // Not atomic, so a test sets it before Start.
    Work work = Work::WaitForStop;
    std::atomic<int> initialized{0}, connectResult{0}, processEntered{0}, sawStop{0}, exits{0},
        receiveResult{0};
};

// Counts its own deletion through a counter that belongs to the test and must outlive the record.
// This shows who frees a queued record.
class CountedRecord : public ZENTO_CIMMessage {
public:
    explicit CountedRecord(std::atomic<int>* deleted)
        : ZENTO_CIMMessage(0, 0, 0, 0, ZENTO_CString()), deleted_(deleted) {}
    ~CountedRecord() override { ++*deleted_; }

private:
    std::atomic<int>* deleted_;
};

class ConnectionThreadTest : public ::testing::Test {
protected:
    void TearDown() override {
        // These settings live outside the session and would otherwise slow down or mislead the
        // next test.
        platform::SetConnectedStateForTests(true);
        platform::SetConnectionRequestDelayForTests(0);
        platform::ClearHostOverridesForTests();
    }
};

TEST_F(ConnectionThreadTest, StartsRunsStopsAndStartsAgain) {
    TestSession session;
    session.SetLogin(u"user@mail.ru", u"secret");
    ASSERT_EQ(session.Start(), 1);
    EXPECT_EQ(session.Start(), 0) << "a second start while running";
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 1; }, 2000));
    EXPECT_EQ(session.IsRunning(), 1);
    EXPECT_EQ(session.connectResult.load(), 1);

    std::atomic<int> deleted{0};
    auto* record = new CountedRecord(&deleted);
    // The session owns the record from here on; the test never deletes it and reads it again only
    // while the session is still running.
    session.QueueMessage(record);
    EXPECT_EQ(record->queued, 1);

    auto start = Clock::now();
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(session.IsRunning(), 0);
    EXPECT_EQ(session.sawStop.load(), 1);
    EXPECT_EQ(session.exits.load(), 1);
    EXPECT_EQ(deleted.load(), 1) << "queued requests go with the stop";
    // Stopping a running thread also clears the login and resets the stop request. The reset is
    // what lets the second Start reach Process instead of ending at once.
    EXPECT_TRUE(session.GetLogin().IsEmpty());
    EXPECT_TRUE(session.GetPassword().IsEmpty());
    EXPECT_FALSE(session.StopRequested());

    ASSERT_EQ(session.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 2; }, 2000));
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_EQ(session.initialized.load(), 2);
}

TEST_F(ConnectionThreadTest, StopWithoutThreadKeepsTheLogin) {
    TestSession session;
    session.SetLogin(u"user@mail.ru", u"secret");
    // With no thread to end, Stop still reports success but leaves the login alone, unlike a stop
    // that ends a running session.
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_EQ(ZENTO_CString(session.GetLogin()), ZENTO_CString(u"user@mail.ru"));
    EXPECT_EQ(ZENTO_CString(session.GetPassword()), ZENTO_CString(u"secret"));
}

TEST_F(ConnectionThreadTest, NetworkCheckAsksTheConnectionManagerOnlyWhenOnline) {
    TestSession session;
    // The request count runs on across sessions, so the test compares differences: one more after
    // the online start, and still one more after the offline start.
    int before = platform::GetConnectionRequestCountForTests();
    ASSERT_EQ(session.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 1; }, 2000));
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_EQ(platform::GetConnectionRequestCountForTests(), before + 1);

    platform::SetConnectedStateForTests(false);
    ASSERT_EQ(session.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 2; }, 2000));
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_EQ(platform::GetConnectionRequestCountForTests(), before + 1);
    EXPECT_EQ(session.initialized.load(), 2) << "an offline check does not hold the session back";
}

// The network check does not watch the stop event: a stop during it times
// out, and the thread ends on its own right after.
TEST_F(ConnectionThreadTest, StopDuringTheNetworkCheckTimesOutThenTheThreadEnds) {
    // The request takes 600 ms and the stop waits just 50, so the stop gives up while the thread
    // is still inside the check.
    platform::SetConnectionRequestDelayForTests(600);
    TestSession session;
    session.baseConnect = true;
    session.SetServer(u"127.0.0.1:9", ProxySettings());
    ASSERT_EQ(session.Start(), 1);
    session.stopWait = 50;
    EXPECT_EQ(session.Stop(), 0);
    EXPECT_EQ(session.IsRunning(), 1);
    EXPECT_EQ(session.Start(), 0) << "no second thread beside the one still ending";
    // Nothing else is asked of the thread here: the stop request stays set after the failed Stop,
    // and the thread meets it when the check returns.
    ASSERT_TRUE(WaitUntil([&] { return session.IsRunning() == 0; }, 3000));
    EXPECT_EQ(session.connectResult.load(), 2) << "the stop left set ends the connect at once";
    EXPECT_EQ(session.processEntered.load(), 0);

    // The old thread set its finished event before going: the new start
    // stays running until its own stop.
    platform::SetConnectionRequestDelayForTests(0);
    session.baseConnect = false;
    ASSERT_EQ(session.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 1; }, 2000));
    // A zero wait merely samples the event. A timeout means that it is not set, so the earlier
    // thread's finish has not been taken for the new one's.
    EXPECT_EQ(platform::WaitForSingleObject(session.GetFinishedEvent(), 0), platform::WAIT_TIMEOUT);
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_EQ(session.sawStop.load(), 1);
}

// Destroyed right after a stop that timed out: the destructor waits for the
// thread (the sanitizer sees any use of the freed object).
TEST_F(ConnectionThreadTest, DestructionWaitsForAThreadThatOutlivedItsStop) {
    platform::SetConnectionRequestDelayForTests(600);
    auto* session = new TestSession();
    ASSERT_EQ(session->Start(), 1);
    session->stopWait = 20;
    EXPECT_EQ(session->Stop(), 0);
    auto start = Clock::now();
    delete session;
    // After the 20 ms stop, about 580 ms of the 600 ms request remain. The bound of 250 leaves
    // room for slow scheduling but still fails if the destructor returns early.
    EXPECT_GE(MillisecondsSince(start), 250) << "the destructor must wait for the thread";
}

TEST_F(ConnectionThreadTest, StopDuringANameLookupEndsIt) {
    // The lookup would take 5000 ms, so a stop that returns within 1500 must have cut it short.
    platform::SetHostOverrideForTests("slow.lookup.test", "127.0.0.1", 5000);
    TestSession session;
    session.baseConnect = true;
    session.SetServer(u"slow.lookup.test:5190", ProxySettings());
    ASSERT_EQ(session.Start(), 1);
    // Gives the thread time to get into the lookup; an earlier stop would test a different step.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_EQ(session.processEntered.load(), 0);
}

// A listener that never accepts: the kernel completes the connect, and the
// session's receive then waits for bytes that never come.
class IdleListener {
public:
    // The port is left at zero, so the kernel picks a free one, and getsockname reads it back
    // after the bind. Tests thus need no fixed port.
    IdleListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~IdleListener() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ConnectionThreadTest, StopDuringAReceiveEndsIt) {
    IdleListener listener;
    TestSession session;
    session.baseConnect = true;
    session.work = TestSession::Work::Receive;
    std::u16string server = u"127.0.0.1:" + StringToWString(std::to_string(listener.Port()), 65001);
    session.SetServer(server.c_str(), ProxySettings());
    ASSERT_EQ(session.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return session.processEntered.load() == 1; }, 3000));
    EXPECT_EQ(session.connectResult.load(), 1);
    // Process is counted just before it calls Receive, so this pause lets the receive begin to
    // block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    EXPECT_EQ(session.Stop(), 1);
    EXPECT_LT(MillisecondsSince(start), 1500);
    // The peer sends nothing and does not close, so the -1 comes from the stop.
    EXPECT_EQ(session.receiveResult.load(), -1);
    EXPECT_EQ(session.created, 0) << "the stop's reset closes the socket";
}

TEST_F(ConnectionThreadTest, SendEventStampsTheRecordAndReachesTheWindow) {
    // Keeps what SendEvent passes on and returns 42, a value the test can recognise when SendEvent
    // hands it back.
    struct Window : INotifyWindow {
        std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t,
                                  std::intptr_t lParam) override {
            lastMessage = message;
            lastRecord = lParam;
            return 42;
        }
        std::uint32_t lastMessage = 0;
        std::intptr_t lastRecord = 0;
    } window;
    TestSession session;
    ZENTO_CIMMessage record(0, 0, 0, 0, ZENTO_CString());
    // Set by hand so that the later check for zero proves that sending clears the mark.
    record.queued = 1;
    EXPECT_EQ(session.SendEvent(&record), 0) << "no window set";
    session.SetNotifyWindow(0, &window, 0x8001, 17);
    EXPECT_EQ(session.SendEvent(&record), 42);
    EXPECT_EQ(record.sourceId, 17);
    EXPECT_EQ(record.queued, 0);
    EXPECT_EQ(window.lastMessage, 0x8001u);
    // The window gets the address of the record itself, which is on the test's stack; it remains
    // valid for the whole call.
    EXPECT_EQ(window.lastRecord, reinterpret_cast<std::intptr_t>(&record));
}

}  // namespace
