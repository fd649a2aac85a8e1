// The session thread stopped while it waits on the network: in a connect
// that hangs and in a proxy handshake that gets no answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/ProxySettings.h"
#include "foundation/ZENTO_CIMConnectionThread.h"
#include "tests/peers/FakeProxy.h"
#include "tests/peers/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stores what the session thread reports through its two hooks. The fields are atomic because the
// thread writes them while the test reads them; connectResult stays 0 until the hook has run,
// which tells "not called" from the results 1 and 2.
class RecordingSession : public ZENTO_CIMConnectionThread {
public:
    // The thread has to end here, while the overrides and the atomics still exist; by the time the
    // base destructor runs, this part of the object is gone.
    ~RecordingSession() override { StopAndWaitForThread(); }
    int OnConnectResult(int result) override {
        connectResult = result;
        return 1;
    }
    int Process() override {
        ++processed;
        // With 0 returned the thread ends after this one call, which the last test relies on when
        // it waits for IsRunning to become 0.
        return 0;
    }
    std::atomic<int> connectResult{0};
    std::atomic<int> processed{0};
};

std::u16string Loopback(uint16_t port) {
    std::string text = "127.0.0.1:" + std::to_string(port);
    // Widens char by char, which is correct because the text holds nothing but ASCII digits, dots
    // and a colon.
    return std::u16string(text.begin(), text.end());
}

long long StopTook(RecordingSession& session, int* result) {
    auto start = Clock::now();
    *result = session.Stop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ConnectionThreadStopTest, StopDuringAHangingConnect) {
    peers::HangingConnectPort hanging;
    ASSERT_NE(hanging.Port(), 0);
    RecordingSession session;
    session.SetServer(Loopback(hanging.Port()).c_str(), ProxySettings());
    ASSERT_EQ(session.Start(), 1);
    // Gives the thread time to get into the connect; the check that follows proves it is still
    // there, so Stop really interrupts a pending connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(session.IsRunning(), 1) << "still in its connect";
    int result = 0;
    EXPECT_LT(StopTook(session, &result), 1500);
    EXPECT_EQ(result, 1);
    // A stopped connect still reports, with 2 where a successful one gives 1, and Process is not
    // reached.
    EXPECT_EQ(session.connectResult.load(), 2);
    EXPECT_EQ(session.processed.load(), 0);
}

TEST(ConnectionThreadStopTest, StopDuringASilentProxyHandshake) {
    peers::EchoServer target;
    ASSERT_TRUE(target.Start());
    peers::FakeProxyOptions options;
    options.protocol = peers::ProxyProtocol::Socks5;
    options.behaviour = peers::ProxyBehaviour::Silence;
    peers::FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ProxySettings settings;
    settings.type = ProxySettings::Socks5;
    ProxySettings::SetField(settings.host, 512, u"127.0.0.1");
    settings.port = proxy.Port();
    RecordingSession session;
    session.SetServer(Loopback(target.Port()).c_str(), settings);
    ASSERT_EQ(session.Start(), 1);
    // Once the proxy has accepted, the TCP connect is over; the short sleep then lets the thread
    // settle into waiting for the handshake answer.
    ASSERT_TRUE(proxy.WaitForAccepted(1, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int result = 0;
    EXPECT_LT(StopTook(session, &result), 1500);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(session.connectResult.load(), 2);
}

TEST(ConnectionThreadStopTest, ConnectsThroughAProxyAndProcesses) {
    peers::EchoServer target;
    ASSERT_TRUE(target.Start());
    peers::FakeProxyOptions options;
    options.protocol = peers::ProxyProtocol::HttpConnect;
    peers::FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ProxySettings settings;
    settings.type = ProxySettings::Http;
    ProxySettings::SetField(settings.host, 512, u"127.0.0.1");
    settings.port = proxy.Port();
    RecordingSession session;
    session.SetServer(Loopback(target.Port()).c_str(), settings);
    ASSERT_EQ(session.Start(), 1);
    // Waits up to 300 x 10 ms = 3 seconds for the thread to end by itself; Stop is not called
    // before the checks.
    for (int i = 0; i < 300 && session.IsRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(session.IsRunning(), 0);
    EXPECT_EQ(session.connectResult.load(), 1);
    EXPECT_EQ(session.processed.load(), 1);
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    // The proxy has to be asked for the target's address and port, not its own, so the port in the
    // CONNECT line is that of the echo server.
    EXPECT_NE(
        proxy.Requests().at(0).httpHead.find("CONNECT 127.0.0.1:" + std::to_string(target.Port())),
        std::string::npos);
}

}  // namespace
