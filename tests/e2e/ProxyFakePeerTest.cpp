// What real proxies cannot be made to do, from the scripted proxy: early
// tunnel bytes, every SOCKS5 bound address type, refusals, logins, names
// handed over unresolved, silence, and stops half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/SocketProxyTestSupport.h"
#include "tests/peers/FakeProxy.h"
#include "tests/peers/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using peers::FakeProxy;
using peers::FakeProxyOptions;
using peers::ProxyBehaviour;
using peers::ProxyProtocol;
using sockettest::LoopTarget;
using sockettest::Proxy;
using sockettest::Wide;

// Speaks first, then echoes: its greeting may ride in the proxy's reply segment.
class GreetingServer : public peers::LoopbackServer {
public:
    // Stops here, in the derived destructor, because by the time the base destructor runs a
    // virtual call no longer reaches this Serve.
    ~GreetingServer() override { Stop(); }

protected:
    // Sends the greeting before any read, then returns each piece as it came. The session ends
    // when RecvSome gives 0 or less, or when a send fails.
    void Serve(int fd) override {
        if (!SendAll(fd, "WELCOME\n"))
            return;
        char buffer[256];
        int got = 0;
        while ((got = RecvSome(fd, buffer, sizeof buffer, -1)) > 0) {
            if (!SendAll(fd, buffer, static_cast<size_t>(got)))
                return;
        }
    }
};

// Gives the client's own type number for a scripted protocol, so one test table can drive both
// sides. The default branch serves HttpConnect.
int TypeOf(ProxyProtocol protocol) {
    switch (protocol) {
        case ProxyProtocol::Socks4:
            return ProxySettings::Socks4;
        case ProxyProtocol::Socks5:
            return ProxySettings::Socks5;
        default:
            return ProxySettings::Http;
    }
}

// Adds a running echo target to the shared client fixture. Tests script a FakeProxy through
// Options, connect connection_ through it, and use ExpectEcho to prove that the tunnel carries
// bytes.
class ProxyFakePeerTest : public sockettest::ProxyConnectTest {
protected:
    void SetUp() override {
        ProxyConnectTest::SetUp();
        ASSERT_TRUE(echo_.Start());
    }
    FakeProxyOptions Options(ProxyProtocol protocol,
                             ProxyBehaviour behaviour = ProxyBehaviour::Accept) {
        FakeProxyOptions options;
        options.protocol = protocol;
        options.behaviour = behaviour;
        // The scripted proxy links to this port whatever address the client asks for. That is why
        // a request for far.test:5190 can still end in a working echo. A test with another target
        // must overwrite it before building the proxy.
        options.targetPort = echo_.Port();
        return options;
    }
    // Sets the stop event after delayMs and checks that call ends soon after.
    template <typename Call>
    void ExpectStopEndsAtOnce(Call call) {
        // The 100 ms let call get into its wait before the event is set, which leaves about 900 ms
        // of the limit below for it to return.
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            platform::SetEvent(stop_);
        });
        auto start = Clock::now();
        // EXPECT, not ASSERT, here and below: an early return would skip the join, and destroying
        // a thread that is still joinable terminates the whole test program.
        EXPECT_EQ(call(), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
        stopper.join();
    }

    // Besides echoing, its AcceptedCount shows whether any connection got as far as the target.
    peers::EchoServer echo_;
};

TEST_F(ProxyFakePeerTest, TargetBytesInTheSameSegmentAsThe200AreKept) {
    GreetingServer greeter;
    ASSERT_TRUE(greeter.Start());
    FakeProxyOptions options = Options(ProxyProtocol::HttpConnect);
    // Options filled in the echo server's port; this test needs the target that speaks first.
    options.targetPort = greeter.Port();
    options.earlyFromTarget = true;
    FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port()), LoopTarget(greeter.Port())), 1);
    char greeting[8] = {};
    // The greeting is exactly 8 bytes. If the handshake read them along with the 200 reply and
    // dropped them, this would run into its 2000 ms limit instead of returning 8.
    ASSERT_EQ(connection_.Receive(greeting, 8, 2000), 8);
    EXPECT_EQ(std::string(greeting, 8), "WELCOME\n");
    // The greeter echoes after its greeting, so a clean round trip shows that no greeting byte was
    // left over or delivered twice.
    ExpectEcho();
}

TEST_F(ProxyFakePeerTest, StatusLineWithoutAReasonPhraseIsAccepted) {
    FakeProxyOptions options = Options(ProxyProtocol::HttpConnect);
    // The line ends right after the code, without even a space, so a parser that insists on text
    // behind the 200 would fail here.
    options.rawReply = "HTTP/1.0 200\r\n\r\n";
    FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port()), LoopTarget(echo_.Port())), 1);
    ExpectEcho();
}

TEST_F(ProxyFakePeerTest, Socks5ReadsEveryBoundAddressType) {
    // Type 1 is followed by 4 address bytes, type 3 by a length byte and a name, type 4 by 16
    // bytes, each with 2 port bytes after it. A handshake that counted wrongly would leave some of
    // them in the stream, and the echo would then not match.
    for (uint8_t boundType : {1, 3, 4}) {
        FakeProxyOptions options = Options(ProxyProtocol::Socks5);
        options.socks5BoundType = boundType;
        FakeProxy proxy(options);
        ASSERT_TRUE(proxy.Start());
        ASSERT_EQ(Connect(Proxy(ProxySettings::Socks5, proxy.Port()), LoopTarget(echo_.Port())), 1)
            << int(boundType);
        ExpectEcho();
        connection_.Close();
        // A closed connection needs Create before its next use. It gets the same stop event, which
        // has not been set.
        ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    }
}

// One way for a proxy to turn the client down: through its behaviour, a hand-written rawReply, or
// a forced method choice in socks5Method. Rows that do not force a method carry -1.
struct RefusalCase {
    const char* name;
    ProxyProtocol protocol;
    ProxyBehaviour behaviour;
    std::string rawReply;
    int socks5Method;
};

// Each refusal fails that port's handshake; the next port is tried anew.
TEST_F(ProxyFakePeerTest, RefusalsFailEachPortAndTheNextIsTried) {
    // The last row gives its length, 6, because the reply holds zero bytes and a plain C string
    // would end at the first. Its fourth byte, the address type, is 9, which is none of 1, 3 and
    // 4.
    const RefusalCase cases[] = {
        {"http 403", ProxyProtocol::HttpConnect, ProxyBehaviour::Refuse, "", -1},
        {"http 407", ProxyProtocol::HttpConnect, ProxyBehaviour::Accept,
         "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", -1},
        {"http 401", ProxyProtocol::HttpConnect, ProxyBehaviour::Accept,
         "HTTP/1.1 401 Unauthorized\r\n\r\n", -1},
        {"socks4 91", ProxyProtocol::Socks4, ProxyBehaviour::Refuse, "", -1},
        {"socks5 code 5", ProxyProtocol::Socks5, ProxyBehaviour::Refuse, "", -1},
        {"socks5 method ff", ProxyProtocol::Socks5, ProxyBehaviour::Accept, "", 0xFF},
        {"socks5 method 2 unasked", ProxyProtocol::Socks5, ProxyBehaviour::Accept, "", 0x02},
        {"socks5 short reply", ProxyProtocol::Socks5, ProxyBehaviour::ShortReply, "", -1},
        {"socks5 unknown bound type", ProxyProtocol::Socks5, ProxyBehaviour::Accept,
         std::string("\x05\x00\x00\x09\x00\x00", 6), -1},
    };
    std::u16string target = Wide("127.0.0.1:{" + std::to_string(echo_.Port()) + ";" +
                                 std::to_string(peers::FindClosedPort()) + "}");
    for (const RefusalCase& c : cases) {
        FakeProxyOptions options = Options(c.protocol, c.behaviour);
        options.rawReply = c.rawReply;
        options.socks5Method = c.socks5Method;
        FakeProxy proxy(options);
        ASSERT_TRUE(proxy.Start());
        auto start = Clock::now();
        EXPECT_EQ(Connect(Proxy(TypeOf(c.protocol), proxy.Port()), target), 0) << c.name;
        // Two accepted connections mean that the client dialled the proxy afresh for the second
        // port instead of reusing the refused connection.
        EXPECT_TRUE(proxy.WaitForAccepted(2, 1000)) << c.name;
        // The fixture's replyTime is 2000, so waiting it out for both ports would take about 4000
        // ms. Staying under 3000 shows that the refusals are not simply timed out.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000)) << c.name;
    }
}

TEST_F(ProxyFakePeerTest, HttpLoginGoesOutOnlyWhenAuthoriseIsSet) {
    FakeProxyOptions options = Options(ProxyProtocol::HttpConnect);
    options.user = "bob";
    options.password = "";
    FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ProxySettings unauthorised = Proxy(ProxySettings::Http, proxy.Port(), "bob", "");
    // Proxy() sets authorise to 1 because a user is given. Clearing it leaves the name in the
    // settings but forbids sending it, so the proxy, which wants a login, refuses.
    unauthorised.authorise = 0;
    EXPECT_EQ(Connect(unauthorised, LoopTarget(echo_.Port())), 0);
    // The proxy notes a request after its answer: the second must not pass
    // the first in its list.
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    ASSERT_EQ(
        Connect(Proxy(ProxySettings::Http, proxy.Port(), "bob", ""), LoopTarget(echo_.Port())), 1);
    ExpectEcho();
    auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].authorization, "");
    // A Basic login joins user and password with a colon before encoding, so with an empty
    // password the colon after bob must still be there.
    EXPECT_EQ(requests[1].authorization, "Basic Ym9iOg==");
    EXPECT_EQ(requests[1].host, "127.0.0.1");
}

// One length byte each: longer fields are refused, never sent wrapped.
TEST_F(ProxyFakePeerTest, Socks5FieldsLongerThan255BytesAreRefused) {
    FakeProxyOptions options = Options(ProxyProtocol::Socks5);
    // Cut down to a single length byte, 300 would become 44, and the proxy would take the rest of
    // the name for other fields.
    options.user = std::string(300, 'u');
    options.password = "pw";
    FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(connection_.ConnectToHost(LoopTarget(proxy.Port()).c_str(), 2000), 0);
    // Called directly rather than through Connect, to see the handshake's own result. The return
    // values differ: ConnectToHost gives 0 on success, the handshake -1 on failure, and Connect 1
    // or 0.
    EXPECT_EQ(connection_.Socks5Handshake(LoopTarget(echo_.Port()).c_str(),
                                          Wide(options.user).c_str(), u"pw"),
              -1);
    connection_.Close();
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    // The proxy saw the connection but no login message, so the long name was stopped before any
    // part of it was sent.
    EXPECT_FALSE(proxy.Requests()[0].subNegotiated);

    // Second half, with a proxy that asks for no login: now the host name is the field that is too
    // long.
    FakeProxy open(Options(ProxyProtocol::Socks5));
    ASSERT_TRUE(open.Start());
    ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    // With lookups off, the name goes straight to the SOCKS5 request. Otherwise a failed lookup
    // might come first.
    ConnectCache::Instance().resolveNames.store(0);
    // The host is 300 characters plus the 5 of .test, so 305, which would wrap to 49 in one byte.
    std::u16string longName = Wide(std::string(300, 'n') + ".test:80");
    EXPECT_EQ(Connect(Proxy(ProxySettings::Socks5, open.Port()), longName), 0);
    EXPECT_TRUE(open.WaitForAccepted(1, 1000));
    // Here false is the wanted answer. The proxy was reached, as the line above shows, yet no
    // request turned up within 200 ms.
    EXPECT_FALSE(open.WaitForRequests(1, 200)) << "a CONNECT went out";
}

TEST_F(ProxyFakePeerTest, Socks5LoginCarriesBytes) {
    FakeProxyOptions options = Options(ProxyProtocol::Socks5);
    options.user = "alice";
    options.password = "s3cret";
    FakeProxy proxy(options);
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(Connect(Proxy(ProxySettings::Socks5, proxy.Port(), "alice", "s3cret"),
                      LoopTarget(echo_.Port())),
              1);
    ExpectEcho();
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    // The echo alone would also pass with a proxy that let the client in without a login; this
    // shows that the login exchange took place.
    EXPECT_TRUE(proxy.Requests()[0].subNegotiated);
}

// A name the device cannot resolve goes to the proxy as a name, and later
// handshakes then skip the lookup.
TEST_F(ProxyFakePeerTest, UnresolvedNamesAreHandedToTheProxy) {
    platform::SetHostOverrideForTests("far.test", "");
    for (ProxyProtocol protocol :
         {ProxyProtocol::Socks4, ProxyProtocol::Socks5, ProxyProtocol::HttpConnect}) {
        // The previous round left this at 0. Without the reset, later rounds would skip the
        // failing lookup that they are meant to start from.
        ConnectCache::Instance().resolveNames.store(1);
        FakeProxy proxy(Options(protocol));
        ASSERT_TRUE(proxy.Start());
        ASSERT_EQ(Connect(Proxy(TypeOf(protocol), proxy.Port()), u"far.test:5190"), 1);
        ExpectEcho();
        auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].host, "far.test");
        EXPECT_EQ(requests[0].port, 5190);
        // A CONNECT line has no address type to compare. SOCKS4 has no such byte on the wire
        // either, so for it the 3 is the fake proxy's own mark for a request by name.
        if (protocol != ProxyProtocol::HttpConnect) {
            EXPECT_EQ(requests[0].addressType, 3);
        }
        // The failed lookup has switched lookups off in the shared cache, which is how later
        // handshakes know to skip it.
        EXPECT_EQ(ConnectCache::Instance().resolveNames.load(), 0);
        connection_.Close();
        ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
    }
}

// A server list is outside input: a host that would add lines to the
// CONNECT request is refused before anything is sent.
TEST_F(ProxyFakePeerTest, HostWithLineBreaksNeverReachesTheRequest) {
    FakeProxy proxy(Options(ProxyProtocol::HttpConnect));
    ASSERT_TRUE(proxy.Start());
    // Lookups are off so that the host heads for the CONNECT request itself and cannot be stopped
    // by a failed lookup first.
    ConnectCache::Instance().resolveNames.store(0);
    // Pasted in unchecked, this host would put X-Injected on a header line of its own.
    EXPECT_EQ(Connect(Proxy(ProxySettings::Http, proxy.Port()), u"evil\r\nX-Injected\r\n:80"), 0);
    connection_.Close();
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    // The proxy has an entry for the connection, but not one byte was received on it.
    EXPECT_EQ(proxy.Requests()[0].raw, "");
}

TEST_F(ProxyFakePeerTest, Socks4SendsTheResolvedAddress) {
    platform::SetHostOverrideForTests("near.test", "127.0.0.1");
    FakeProxy proxy(Options(ProxyProtocol::Socks4));
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(Connect(Proxy(ProxySettings::Socks4, proxy.Port()), u"near.test:5190"), 1);
    std::string expected("\x04\x01\x14\x46\x7F\x00\x00\x01\x00", 9);
    // The proxy records the request only after its reply has gone out.
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    EXPECT_EQ(proxy.Requests()[0].raw, expected);
}

TEST_F(ProxyFakePeerTest, SilentProxiesFailWithinTheReplyTime) {
    connection_.replyTime = 300;
    for (ProxyProtocol protocol :
         {ProxyProtocol::Socks4, ProxyProtocol::Socks5, ProxyProtocol::HttpConnect}) {
        FakeProxy proxy(Options(protocol, ProxyBehaviour::Silence));
        ASSERT_TRUE(proxy.Start());
        auto start = Clock::now();
        EXPECT_EQ(Connect(Proxy(TypeOf(protocol), proxy.Port()), LoopTarget(echo_.Port())), 0);
        // The limit lies below the fixture's usual 2000, so it passes only if the shorter
        // replyTime of 300 is the one in force.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    }
}

TEST_F(ProxyFakePeerTest, UnreachableProxyEndsAtOnceWithoutTryingMorePorts) {
    std::u16string target = Wide("127.0.0.1:{" + std::to_string(echo_.Port()) + ";80}");
    auto start = Clock::now();
    EXPECT_EQ(Connect(Proxy(ProxySettings::Socks5, peers::FindClosedPort()), target), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    // Nor did the client fall back to reaching the target directly once the proxy was unreachable.
    EXPECT_EQ(echo_.AcceptedCount(), 0);
}

TEST_F(ProxyFakePeerTest, ServerThatAcceptsAndNeverAnswersFailsTheHandshake) {
    peers::SilentServer silent;
    ASSERT_TRUE(silent.Start());
    // The TCP connect succeeds here, so it is the reply time, not the connect time-out, that has
    // to end the attempt.
    connection_.replyTime = 300;
    EXPECT_EQ(Connect(Proxy(ProxySettings::Http, silent.Port()), LoopTarget(echo_.Port())), 0);
}

TEST_F(ProxyFakePeerTest, StopDuringConnectEndsAtOnce) {
    peers::HangingConnectPort hanging;
    // Without a port whose connects hang there is nothing to interrupt, so the test is skipped
    // rather than failed.
    if (hanging.Port() == 0)
        GTEST_SKIP() << "could not fill the accept queue";
    // Default settings mean no proxy. The connect time-out of 10000 ms is far beyond the 1000 ms
    // allowed, so only the stop event can end the call in time.
    ExpectStopEndsAtOnce(
        [&] { return Connect(ProxySettings(), LoopTarget(hanging.Port()), 10000); });
}

TEST_F(ProxyFakePeerTest, StopDuringNameLookupEndsAtOnce) {
    // The lookup is held up for 2000 ms, twice what the check allows, so waiting for its result
    // would fail the test.
    platform::SetHostOverrideForTests("slow.test", "127.0.0.1", 2000);
    ExpectStopEndsAtOnce([&] {
        return Connect(ProxySettings(), Wide("slow.test:" + std::to_string(echo_.Port())));
    });
    // The abandoned lookup still finishes with its object before the test ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
}

TEST_F(ProxyFakePeerTest, StopDuringHandshakeEndsAtOnce) {
    // This proxy goes silent only at the CONNECT step, so the stop arrives when the handshake is
    // already part of the way through.
    FakeProxy proxy(Options(ProxyProtocol::Socks5, ProxyBehaviour::SilenceAtConnect));
    ASSERT_TRUE(proxy.Start());
    // Long enough that running out of reply time cannot pass for a reaction to the stop.
    connection_.replyTime = 10000;
    ExpectStopEndsAtOnce([&] {
        return Connect(Proxy(ProxySettings::Socks5, proxy.Port()), LoopTarget(echo_.Port()));
    });
}

}  // namespace
