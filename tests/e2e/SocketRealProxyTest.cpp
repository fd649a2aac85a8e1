// Connections through real proxy servers to a loopback echo target.
#include <gtest/gtest.h>

#include "tests/e2e/SocketProxyTestSupport.h"
#include "tests/peers/LoopbackServer.h"
#include "tests/support/RealServers.h"

namespace {

using sockettest::LoopTarget;
using sockettest::Proxy;
using sockettest::Wide;

// The shared client fixture plus an echo target that starts afresh for each test.
class SocketRealProxyTest : public sockettest::ProxyConnectTest {
protected:
    void SetUp() override {
        ProxyConnectTest::SetUp();
        ASSERT_TRUE(echo_.Start());
    }
    peers::EchoServer echo_;
};

TEST_F(SocketRealProxyTest, DirectConnectCarriesBytesBothWays) {
    // Default settings mean no proxy. This is the baseline: if it fails, the fault is not in the
    // proxy handshakes.
    ASSERT_EQ(Connect(ProxySettings(), LoopTarget(echo_.Port())), 1);
    ExpectEcho();
}

TEST_F(SocketRealProxyTest, DanteCarriesBytesOverSocks4AndSocks5) {
    testsupport::DanteServer dante;
    VELOTAK_START_OR_SKIP(dante);
    // One Dante instance serves both protocols, so the two rounds differ only in the handshake
    // that the client picks.
    for (int type : {ProxySettings::Socks4, ProxySettings::Socks5}) {
        ASSERT_EQ(Connect(Proxy(type, dante.Port()), LoopTarget(echo_.Port())), 1)
            << type << dante.Logs();
        ExpectEcho();
        connection_.Close();
        // The successful round used up the connection, so the next protocol needs it closed and
        // created anew.
        ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    }
}

TEST_F(SocketRealProxyTest, DanteTakesATargetNameOverSocks5) {
    testsupport::DanteServer dante;
    VELOTAK_START_OR_SKIP(dante);
    // The name goes to the proxy unresolved.
    ConnectCache::Instance().resolveNames.store(0);
    ASSERT_EQ(Connect(Proxy(ProxySettings::Socks5, dante.Port()),
                      Wide("localhost:" + std::to_string(echo_.Port()))),
              1)
        << dante.Logs();
    ExpectEcho();
}

TEST_F(SocketRealProxyTest, MicroSocksDemandsTheLoginAndThenCarriesBytes) {
    testsupport::MicroSocksServer socks("alice", "s3cret");
    VELOTAK_START_OR_SKIP(socks);
    // Two failures come first, a wrong password and then no login at all. The same connection_
    // goes on without Close or Create in between, so the final success also shows that a failed
    // handshake leaves it usable.
    EXPECT_EQ(Connect(Proxy(ProxySettings::Socks5, socks.Port(), "alice", "wrong"),
                      LoopTarget(echo_.Port())),
              0);
    EXPECT_EQ(Connect(Proxy(ProxySettings::Socks5, socks.Port()), LoopTarget(echo_.Port())), 0);
    ASSERT_EQ(Connect(Proxy(ProxySettings::Socks5, socks.Port(), "alice", "s3cret"),
                      LoopTarget(echo_.Port())),
              1)
        << socks.Logs();
    ExpectEcho();
}

TEST_F(SocketRealProxyTest, TinyproxyConnectWithoutLogin) {
    // No login is configured, but the echo target's port still has to be listed for CONNECT to be
    // let through.
    testsupport::TinyProxyServer proxy("", "", {echo_.Port()});
    VELOTAK_START_OR_SKIP(proxy);
    ASSERT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port()), LoopTarget(echo_.Port())), 1)
        << proxy.Logs();
    ExpectEcho();
}

TEST_F(SocketRealProxyTest, TinyproxyConnectWithBasicLoginAndByName) {
    testsupport::TinyProxyServer proxy("bob", "pa55", {echo_.Port()});
    VELOTAK_START_OR_SKIP(proxy);
    // 407 without the login: that port's handshake fails.
    EXPECT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port()), LoopTarget(echo_.Port())), 0);
    ASSERT_EQ(
        Connect(Proxy(ProxySettings::Http, proxy.Port(), "bob", "pa55"), LoopTarget(echo_.Port())),
        1)
        << proxy.Logs();
    ExpectEcho();
    connection_.Close();
    ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    // With lookups off the client passes localhost on as text, and tinyproxy has to resolve it.
    // The login is the same as before, so only the form of the target has changed.
    ConnectCache::Instance().resolveNames.store(0);
    ASSERT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port(), "bob", "pa55"),
                      Wide("localhost:" + std::to_string(echo_.Port()))),
              1)
        << proxy.Logs();
    ExpectEcho();
}

}  // namespace
