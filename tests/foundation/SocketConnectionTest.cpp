#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/ConnectCache.h"
#include "foundation/SocketTimeouts.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "platform/Resolver.h"
#include "platform/Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// One listener on 127.0.0.1 that runs a script on the first connection it accepts.
class ScriptedPeer {
public:
    // The socket already listens before the thread starts, so a client may connect as soon as the
    // constructor returns: the kernel queues the connection until accept runs. The thread holds a
    // pointer to this object, which therefore must stay where it is until the destructor has
    // joined it.
    explicit ScriptedPeer(std::function<void(int)> script) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listen_, reinterpret_cast<sockaddr*>(&address), size);
        listen(listen_, 4);
        // The bind left the port at 0, so the kernel picked a free one; this call reads it back.
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script] {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd >= 0) {
                script(fd);
                // The client sees the end of the stream here, as soon as the script returns.
                close(fd);
            }
        });
    }
    // On Linux the shutdown wakes an accept that no client ever answered, so the join can return.
    // The descriptor is closed only after the join, because the thread may still be using it. If
    // the script is still waiting for its client, the join waits as well.
    ~ScriptedPeer() {
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
    }
    std::uint16_t Port() const { return port_; }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Finds a port that refuses connections: the kernel assigns one, its number is read while the
// socket is still open, and the socket is closed without ever listening. This holds as long as
// nobody else takes the port in the meantime.
std::uint16_t ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Takes the port in host order and stores it in network order, so 80 (0x0050) lies in memory as
// the bytes 00 50.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE and end the whole test
// program.
void SendText(int fd, const std::string& text) {
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Waits until the client closes its end, so that the peer never closes first.
void HoldUntilClientCloses(int fd) {
    char byte;
    // Incoming bytes are thrown away; 0 (the client closed) and -1 (an error) both end the loop.
    while (recv(fd, &byte, 1, 0) > 0) {
    }
}

class SocketConnectionTest : public ::testing::TestWithParam<int> {
protected:
    // A manual-reset event that starts unset: once a test sets it, it stays set for every later
    // wait.
    void SetUp() override { stop_ = platform::CreateEvent(nullptr, 1, 0, nullptr); }
    // Close comes first because the connection was given the stop event. For many tests this is a
    // second Close, and for the one that never calls Create there is no socket at all, so Close
    // has to accept both.
    void TearDown() override {
        connection_.Close();
        platform::CloseHandle(stop_);
        platform::ClearHostOverridesForTests();
    }
    // Parameter: 0 non-blocking (what the system makes), 1 blocking.
    void Create() {
        ASSERT_EQ(connection_.Create(GetParam(), stop_, platform::INVALID_SOCKET, 0), 1);
    }

    platform::HANDLE stop_ = nullptr;
    ZENTO_CSocketConnection connection_;
};

TEST_P(SocketConnectionTest, RefusedConnectFailsAndARetryUsesAFreshSocket) {
    Create();
    EXPECT_EQ(connection_.ConnectAddress(Loopback(ClosedPort()), 2000), -1);
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    // There is no Create between the two attempts, so the object has to recover from the refusal
    // by itself.
    EXPECT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    // This can't be left to TearDown: the peer is destroyed when the test body ends, before
    // TearDown runs, and its destructor would wait for a client that is still open.
    connection_.Close();
}

// The option belongs to the object: the socket it holds, the fresh one a
// retried connect opens, and the next one after a close all have it.
TEST_P(SocketConnectionTest, NoDelayHoldsForEverySocketTheObjectOpens) {
    Create();
    // The option is off at first, so each 1 read later comes from the single SetNoDelay call.
    EXPECT_EQ(platform::GetSocketNoDelay(connection_.GetSocket()), 0);
    connection_.SetNoDelay(true);
    EXPECT_EQ(platform::GetSocketNoDelay(connection_.GetSocket()), 1);
    EXPECT_EQ(connection_.ConnectAddress(Loopback(ClosedPort()), 2000), -1);
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    EXPECT_EQ(platform::GetSocketNoDelay(connection_.GetSocket()), 1);
    connection_.Close();
    Create();
    EXPECT_EQ(platform::GetSocketNoDelay(connection_.GetSocket()), 1);
    connection_.Close();
}

// The two connect calls report failure differently: ConnectAddress gives 0 for success and -1 for
// failure, ConnectThroughProxy gives 1 for success and 0 for failure.
TEST_P(SocketConnectionTest, NotCreatedFailsEverywhere) {
    EXPECT_EQ(connection_.ConnectAddress(Loopback(80), 100), -1);
    EXPECT_EQ(connection_.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_EQ(connection_.GetEventDestroy(), nullptr);
    ProxySettings direct;
    EXPECT_EQ(connection_.ConnectThroughProxy(direct, u"127.0.0.1:80", 100, 100, 1), 0);
}

TEST_P(SocketConnectionTest, ReceiveUntilLeavesTheBytesBehindTheDelimiterInTheSocket) {
    ScriptedPeer peer([](int fd) {
        SendText(fd, "HTTP/1.1 200 OK\r\n\r\nHELLO");
        HoldUntilClientCloses(fd);
    });
    Create();
    ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    char buffer[64] = {};
    // The result counts the delimiter: 15 bytes of status line plus the 4 of the blank line make
    // 19. The limit of 63 keeps the last byte of the buffer zero.
    int got = connection_.ReceiveUntil(buffer, 63, "\r\n\r\n", 4, 2000);
    ASSERT_EQ(got, 19);
    EXPECT_EQ(std::string(buffer, 19), "HTTP/1.1 200 OK\r\n\r\n");
    char rest[5] = {};
    // Had ReceiveUntil read ahead, these five bytes would be gone from the socket and this call
    // would come up short.
    EXPECT_EQ(connection_.Receive(rest, 5, 2000), 5);
    EXPECT_EQ(std::string(rest, 5), "HELLO");
    connection_.Close();
}

TEST_P(SocketConnectionTest, ReceiveUntilFindsADelimiterSplitAcrossSegments) {
    ScriptedPeer peer([](int fd) {
        SendText(fd, "line\r");
        // The pause makes it likely that the CR arrives alone, so the match has to span two reads.
        // The expected 6 is "line" plus CR and LF.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendText(fd, "\nnext");
        HoldUntilClientCloses(fd);
    });
    Create();
    ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    char buffer[64] = {};
    EXPECT_EQ(connection_.ReceiveUntil(buffer, 63, "\r\n", 2, 2000), 6);
    connection_.Close();
}

TEST_P(SocketConnectionTest, ReceiveUntilEndsOnCloseTimeOutAndOverflow) {
    struct Case {
        std::string sent;
        bool closeAfter;
        int maximum;
        int expected;
    };
    // A close before the delimiter gives 0, a silent peer gives -1 once the 200 ms are over, and a
    // limit of 5 that fills up before the newline gives -1 too.
    const Case cases[] = {
        {"no delimiter", true, 63, 0},
        {"", false, 63, -1},
        {"0123456789\n", false, 5, -1},
    };
    for (const Case& c : cases) {
        // The case can be captured by reference because the peer joins its thread before the loop
        // moves on.
        ScriptedPeer peer([&c](int fd) {
            SendText(fd, c.sent);
            if (!c.closeAfter)
                HoldUntilClientCloses(fd);
        });
        Create();
        ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
        char buffer[64] = {};
        auto start = Clock::now();
        EXPECT_EQ(connection_.ReceiveUntil(buffer, c.maximum, "\n", 1, 200), c.expected) << c.sent;
        // Far above the 200 ms limit, to allow for a slow machine, yet low enough to catch a call
        // that ignores its limit.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
        // Lets this round's peer finish, and the next round starts again with Create.
        connection_.Close();
    }
}

TEST_P(SocketConnectionTest, SendAndReceiveCarryBytesAndZeroLengthsTouchNothing) {
    // The peer answers a single recv and then closes, which gives the last Receive its end of
    // stream.
    ScriptedPeer peer([](int fd) {
        char buffer[16];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            send(fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
    });
    Create();
    ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    // If this "x" did reach the wire, the peer would echo it and the comparison with "ping" below
    // would fail.
    EXPECT_EQ(connection_.Send("x", 0), 0);
    char buffer[8] = {};
    EXPECT_EQ(connection_.Receive(buffer, 0, 100), 0);
    EXPECT_EQ(connection_.Send("ping", 4), 4);
    EXPECT_EQ(connection_.Receive(buffer, 4, 2000), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // The peer closed after its answer: the bytes so far, here none.
    EXPECT_EQ(connection_.Receive(buffer, 4, 2000), 0);
    connection_.Close();
}

TEST_P(SocketConnectionTest, ReceiveEndsAtOnceWhenTheStopEventIsSet) {
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    Create();
    ASSERT_EQ(connection_.ConnectAddress(Loopback(peer.Port()), 2000), 0);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::SetEvent(stop_);
    });
    char buffer[4];
    auto start = Clock::now();
    EXPECT_EQ(connection_.Receive(buffer, 4, 5000), -1);
    // The limit passed to Receive is 5000 ms, so returning within 1000 shows that the event ended
    // the wait.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    // Joined before TearDown closes the event that this thread sets.
    stopper.join();
    connection_.Close();
}

// The name function makes results read "Blocking" and "NonBlocking" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, SocketConnectionTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Blocking" : "NonBlocking"; });

// Works in non-blocking mode only, and SetUp already creates the connection. A test that closes it
// and wants to connect again must call Create itself.
class SocketPortOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        stop_ = platform::CreateEvent(nullptr, 1, 0, nullptr);
        ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    }
    void TearDown() override {
        connection_.Close();
        platform::CloseHandle(stop_);
        platform::ClearHostOverridesForTests();
    }
    // Builds "host:ports", for example "order-a.test:{5001;5002}". Each char is widened by itself,
    // so this is right for ASCII text only.
    std::u16string Target(const std::string& host, const std::string& ports) {
        std::string text = host + ":" + ports;
        return std::u16string(text.begin(), text.end());
    }
    // Returns the cached port for the host, or 0 if there is none. It takes the cache's own lock
    // because the code under test uses the same map.
    int Remembered(const char16_t* host) {
        ConnectCache& cache = ConnectCache::Instance();
        ZENTO_CAutoCriticalSection guard(&cache.lock);
        auto found = cache.hostPorts.find(ZENTO_CString(host));
        return found == cache.hostPorts.end() ? 0 : found->second;
    }

    platform::HANDLE stop_ = nullptr;
    ZENTO_CSocketConnection connection_;
};

TEST_F(SocketPortOrderTest, DirectConnectTriesPortsInTurnAndRemembersTheOneThatWorked) {
    // Each port order test that uses the cache has a host name of its own, so an entry left by one
    // can't change the order in another.
    platform::SetHostOverrideForTests("order-a.test", "127.0.0.1");
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    std::uint16_t closed = ClosedPort();
    // The refusing port stands first, so success means that the code went on to the second.
    std::u16string target = Target(
        "order-a.test", "{" + std::to_string(closed) + ";" + std::to_string(peer.Port()) + "}");
    ProxySettings direct;
    ASSERT_EQ(connection_.ConnectThroughProxy(direct, target.c_str(), 2000, 2000, 0), 1);
    EXPECT_EQ(connection_.port, peer.Port());
    EXPECT_EQ(Remembered(u"order-a.test"), peer.Port());
    connection_.Close();
}

TEST_F(SocketPortOrderTest, RememberedPortGoesFirstUnlessSkipped) {
    platform::SetHostOverrideForTests("order-b.test", "127.0.0.1");
    ScriptedPeer first([](int fd) { HoldUntilClientCloses(fd); });
    ScriptedPeer second([](int fd) { HoldUntilClientCloses(fd); });
    {
        ConnectCache& cache = ConnectCache::Instance();
        ZENTO_CAutoCriticalSection guard(&cache.lock);
        // The port listed last is the one remembered; getting it from the connect below shows that
        // the cache overrode the list order.
        cache.hostPorts[ZENTO_CString(u"order-b.test")] = second.Port();
    }
    std::u16string target = Target("order-b.test", "{" + std::to_string(first.Port()) + ";" +
                                                       std::to_string(second.Port()) + "}");
    ProxySettings direct;
    ASSERT_EQ(connection_.ConnectThroughProxy(direct, target.c_str(), 2000, 2000, 0), 1);
    EXPECT_EQ(connection_.port, second.Port());
    connection_.Close();
    ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    // A last argument of 1 skips the remembered port, so the list order decides and the first port
    // wins. The check below shows that this success leaves the cache entry as it was.
    ASSERT_EQ(connection_.ConnectThroughProxy(direct, target.c_str(), 2000, 2000, 1), 1);
    EXPECT_EQ(connection_.port, first.Port());
    EXPECT_EQ(Remembered(u"order-b.test"), second.Port());
    connection_.Close();
}

TEST_F(SocketPortOrderTest, OnlyTheFirstItemOfAListIsTried) {
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    std::string text = "127.0.0.1:" + std::to_string(ClosedPort()) +
                       ";127.0.0.1:" + std::to_string(peer.Port()) + ";";
    std::u16string target(text.begin(), text.end());
    ProxySettings direct;
    EXPECT_EQ(connection_.ConnectThroughProxy(direct, target.c_str(), 2000, 2000, 1), 0);
    // If the connect did succeed after all, the peer would be waiting for this client and its
    // destructor would block before TearDown could close it. Shutting the stream down lets the
    // test fail instead of hang.
    shutdown(connection_.GetSocket(), SHUT_RDWR);
}

TEST_F(SocketPortOrderTest, ANameThatDoesNotResolveFailsADirectConnect) {
    platform::SetHostOverrideForTests("nowhere.test", "");
    ProxySettings direct;
    EXPECT_EQ(connection_.ConnectThroughProxy(direct, u"nowhere.test:80", 2000, 2000, 1), 0);
    // The same failure is -1 here and 0 from ConnectThroughProxy.
    EXPECT_EQ(connection_.ConnectToHost(u"nowhere.test:80", 2000), -1);
}

TEST_F(SocketPortOrderTest, UnknownProxyTypeConnectsNowhere) {
    ProxySettings odd;
    odd.type = 3;
    EXPECT_EQ(connection_.ConnectThroughProxy(odd, u"127.0.0.1:80", 200, 200, 1), 0);
}

TEST(SocketTimeoutsTest, RawSocketHelpersReportHalfDataTimeOutsAndRefusals) {
    ScriptedPeer peer([](int fd) { SendText(fd, "half"); });
    int timeout = 0;
    platform::SOCKET raw = platform::OpenSocket(false);
    sockaddr_in address = Loopback(peer.Port());
    // With no time to spend the call reports -1, but the socket stays usable: the next call
    // completes the connect on it.
    EXPECT_EQ(ConnectWithTimeout(raw, &address, sizeof address, timeout), -1);
    timeout = 2000;
    ASSERT_EQ(ConnectWithTimeout(raw, &address, sizeof address, timeout), 0);
    char buffer[8] = {};
    timeout = 2000;
    // Eight bytes are asked for, but the peer closes after four, so the count so far comes back.
    // The helper also writes to its timeout argument, which is 0 afterwards; that is why it is set
    // anew before each call.
    EXPECT_EQ(RecvWithTimeout(raw, buffer, 8, 0, timeout), 4);
    EXPECT_EQ(timeout, 0);
    platform::closesocket(raw);

    raw = platform::OpenSocket(false);
    address = Loopback(ClosedPort());
    timeout = 2000;
    EXPECT_EQ(ConnectWithTimeout(raw, &address, sizeof address, timeout), -1);
    // Read right after the failed call, before closesocket can replace the error.
    EXPECT_EQ(platform::WSAGetLastError(), platform::WSAECONNREFUSED);
    platform::closesocket(raw);
}

TEST(SocketTimeoutsTest, ReceiveFromASilentPeerTimesOut) {
    ScriptedPeer peer([](int fd) { HoldUntilClientCloses(fd); });
    platform::SOCKET raw = platform::OpenSocket(false);
    sockaddr_in address = Loopback(peer.Port());
    int timeout = 2000;
    ASSERT_EQ(ConnectWithTimeout(raw, &address, sizeof address, timeout), 0);
    char buffer[4];
    timeout = 100;
    // Silence gives -2, unlike the partial count returned when the peer closes early.
    EXPECT_EQ(RecvWithTimeout(raw, buffer, 4, 0, timeout), -2);
    platform::closesocket(raw);
}

TEST(SocketEventTest, SignalsWhenTheSelectedEventsHold) {
    ScriptedPeer peer([](int fd) {
        // The delay lets the wait below begin before the data arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendText(fd, "x");
        HoldUntilClientCloses(fd);
    });
    platform::SOCKET raw = platform::OpenSocket(false);
    sockaddr_in address = Loopback(peer.Port());
    int timeout = 2000;
    ASSERT_EQ(ConnectWithTimeout(raw, &address, sizeof address, timeout), 0);
    platform::HANDLE event = platform::WSACreateEvent();
    platform::HANDLE other = platform::CreateEvent(nullptr, 1, 0, nullptr);
    ASSERT_EQ(platform::WSAEventSelect(raw, event, platform::FD_READ | platform::FD_CLOSE), 0);
    platform::HANDLE handles[2] = {other, event};
    // The result is the index of the handle that fired. The event at index 0 is never set, so 1
    // can only mean the socket event.
    EXPECT_EQ(platform::WaitForMultipleObjects(2, handles, 0, 2000), 1u);
    // The peer keeps its end open, so FD_CLOSE isn't reported although it was selected.
    EXPECT_EQ(platform::WSAEnumNetworkEvents(event), platform::FD_READ);
    // An empty mask cancels the selection. The "x" is still unread in the socket, yet the event
    // must stay unset during the wait that follows.
    ASSERT_EQ(platform::WSAEventSelect(raw, event, 0), 0);
    EXPECT_EQ(platform::WaitForSingleObject(event, 20), platform::WAIT_TIMEOUT);
    EXPECT_TRUE(platform::WSACloseEvent(event));
    platform::CloseHandle(other);
    platform::closesocket(raw);
}

TEST(SocketErrorTest, ErrnoValuesMapToWinsockNumbers) {
    EXPECT_EQ(platform::WinsockErrorFromErrno(EAGAIN), 10035);
    // Winsock reports a connect still under way as "would block", so EINPROGRESS shares 10035 with
    // EAGAIN.
    EXPECT_EQ(platform::WinsockErrorFromErrno(EINPROGRESS), 10035);
    EXPECT_EQ(platform::WinsockErrorFromErrno(EINTR), 10004);
    EXPECT_EQ(platform::WinsockErrorFromErrno(ECONNREFUSED), 10061);
}

}  // namespace
