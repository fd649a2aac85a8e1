// The scripted proxy answers each scenario the way the client tests expect,
// proven with a raw client so that the proxy and the client cannot share a
// misunderstanding of the wire format.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/RawSocket.h"
#include "tests/peers/FakeProxy.h"
#include "tests/peers/LoopbackServer.h"

namespace {

using peers::FakeProxy;
using peers::FakeProxyOptions;
using peers::ProxyBehaviour;
using peers::ProxyProtocol;
using rawsock::Socket;

// A target that speaks first, as chat servers do, then echoes.
class GreetingServer : public peers::LoopbackServer {
public:
    // Stops the server while the object is still a GreetingServer. Once this destructor's body is
    // over, a virtual call no longer reaches the Serve below.
    ~GreetingServer() override { Stop(); }

protected:
    // The greeting goes out before the first read, so a proxied client can get target bytes it did
    // not ask for. After that each chunk goes back as it came.
    void Serve(int fd) override {
        if (!SendAll(fd, "HELLO\r\n"))
            return;
        char buffer[1024];
        int n;
        // A result of zero or less ends the loop, so a closed connection and a failed read both
        // finish the service.
        while ((n = RecvSome(fd, buffer, sizeof buffer, -1)) > 0)
            SendAll(fd, buffer, static_cast<size_t>(n));
    }
};

class FakeProxyTest : public ::testing::Test {
protected:
    // The echo server must be up before Options runs, because Options copies its port into the
    // proxy's settings. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(echo_.Start()); }

    // Sends each tunnel to the echo server through targetPort, whatever address the client asks
    // for. That is why a request for a name that does not resolve, or for port 4242 where nothing
    // of the test listens, can still be followed by ExpectEcho.
    FakeProxyOptions Options(ProxyProtocol protocol,
                             ProxyBehaviour behaviour = ProxyBehaviour::Accept) {
        FakeProxyOptions o;
        o.protocol = protocol;
        o.behaviour = behaviour;
        o.targetPort = echo_.Port();
        return o;
    }

    // Proves the tunnel in both directions with four bytes. A failed ASSERT leaves only this
    // helper, so the calling test goes on with its later checks.
    static void ExpectEcho(Socket& s) {
        ASSERT_TRUE(s.Send("ping"));
        EXPECT_EQ(s.Recv(4), "ping");
    }

    // GoogleTest builds a new fixture for each test, so the count of accepted connections starts
    // afresh. As a member it also outlives the proxies, which are locals of the test bodies.
    peers::EchoServer echo_;
};

TEST_F(FakeProxyTest, Socks4aRecordsTheNameAndTunnels) {
    FakeProxy proxy(Options(ProxyProtocol::Socks4));
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    const std::string request =
        std::string{0x04, 0x01, 0x00, 0x50, 0, 0, 0, 1, 0} + "no.such.host.invalid" + '\0';
    ASSERT_TRUE(s.Send(request));
    // Takes just the eight bytes of a SOCKS4 reply, so that whatever follows belongs to the tunnel
    // and is left for ExpectEcho.
    std::string reply = s.Recv(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(reply[1]), 0x5A);
    ExpectEcho(s);
    // The record is read from the proxy's side, apart from the socket's traffic, so the test waits
    // for it before at(0) needs an element.
    ASSERT_TRUE(proxy.WaitForRequests(1, 2000));
    auto r = proxy.Requests().at(0);
    EXPECT_EQ(r.raw, request);
    EXPECT_EQ(r.version, 4);
    EXPECT_EQ(r.command, 1);
    // The name form is recorded with SOCKS5's address type 3, and the host is the name itself
    // instead of the marker address 0.0.0.1.
    EXPECT_EQ(r.addressType, 3);
    EXPECT_EQ(r.host, "no.such.host.invalid");
    EXPECT_EQ(r.port, 80);
    EXPECT_TRUE(r.tunnelOpened);
}

TEST_F(FakeProxyTest, Socks4RefusalAndPlainAddress) {
    FakeProxy proxy(Options(ProxyProtocol::Socks4, ProxyBehaviour::Refuse));
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    // Port bytes 0x14 0x46 are 20 * 256 + 70 = 5190. The casts are needed because 192 and 168 do
    // not fit a signed char, and a braced list rejects a narrowing constant.
    ASSERT_TRUE(s.Send(std::string{0x04, 0x01, 0x14, 0x46, static_cast<char>(192),
                                   static_cast<char>(168), 1, 2, 0}));
    std::string reply = s.Recv(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(reply[1]), 0x5B);
    // A refusal is the eight-byte reply with code 0x5B followed by a close, and the client must
    // see both.
    EXPECT_TRUE(s.PeerClosed());
    ASSERT_TRUE(proxy.WaitForRequests(1, 3000));
    auto r = proxy.Requests().at(0);
    // Without the 0.0.0.x marker the four address bytes are recorded as dotted text.
    EXPECT_EQ(r.host, "192.168.1.2");
    EXPECT_EQ(r.port, 5190);
    EXPECT_FALSE(r.tunnelOpened);
}

// One bound-address form of the SOCKS5 connect reply, with the length of the whole reply that
// carries it.
struct BoundCase {
    uint8_t type;
    size_t replySize;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoundCase. The int() matters: a uint8_t would be streamed as a character, and types 1, 3 and 4
// would print as control codes.
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << "type " << int(c.type);
}

// WithParamInterface adds GetParam to the existing fixture, so the parameterised tests keep the
// echo server and Options.
class Socks5BoundTest : public FakeProxyTest, public ::testing::WithParamInterface<BoundCase> {};

// A client has to work out the reply's length from its address type. The test reads the length it
// expects for that type and then uses the tunnel: if the reply were longer, its leftover bytes
// would come ahead of "ping" and the echo check would fail.
TEST_P(Socks5BoundTest, ReplyCarriesTheBoundAddressTypeThenTunnels) {
    FakeProxyOptions o = Options(ProxyProtocol::Socks5);
    o.socks5BoundType = GetParam().type;
    // Ten characters, a length that the type 3 case relies on twice: for the length byte compared
    // below and for its total of 17.
    o.socks5BoundName = "ten.bytes.";
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    ASSERT_TRUE(s.Send(std::string{0x05, 0x01, 0x00}));
    // The parentheses keep the commas inside the braces from being taken as separators between
    // macro arguments.
    ASSERT_EQ(s.Recv(2), (std::string{0x05, 0x00}));
    ASSERT_TRUE(s.Send(rawsock::Socks5ConnectIPv4(4242)));
    std::string reply = s.Recv(GetParam().replySize);
    ASSERT_EQ(reply.size(), GetParam().replySize);
    EXPECT_EQ(reply[1], 0x00);
    EXPECT_EQ(static_cast<uint8_t>(reply[3]), GetParam().type);
    // Byte 4 is a length only in the name form. In the other two forms the address itself starts
    // there.
    if (GetParam().type == 3) {
        EXPECT_EQ(reply[4], 10);
    }
    ExpectEcho(s);
    ASSERT_TRUE(proxy.WaitForRequests(1, 3000));
    auto r = proxy.Requests().at(0);
    // The braces make a list of one element, method 0, which is just what the greeting offered.
    EXPECT_EQ(r.methods, std::vector<uint8_t>{0x00});
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_EQ(r.port, 4242);
}

// IPv4: 4 + 4 + 2; name of 10: 5 + 10 + 2; IPv6: 4 + 16 + 2.
INSTANTIATE_TEST_SUITE_P(Types, Socks5BoundTest,
                         ::testing::Values(BoundCase{1, 10}, BoundCase{3, 17}, BoundCase{4, 22}));

// One proxy serves two connections in turn, first with the right password and then with a wrong
// one, so request 0 is the accepted login and request 1 the refused one. Changing the order of the
// passwords would swap the records checked at the end.
TEST_F(FakeProxyTest, Socks5LoginIsRecordedAndCheckedAndNamesPassThrough) {
    FakeProxyOptions o = Options(ProxyProtocol::Socks5);
    o.user = "alice";
    o.password = "pw";
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    for (const std::string password : {"pw", "bad"}) {
        Socket s(proxy.Port());
        // Offers two methods, 0 (no login) and 2 (user name and password). With a user configured
        // the proxy has to choose 2, though 0 is on offer as well.
        ASSERT_TRUE(s.Send(std::string{0x05, 0x02, 0x00, 0x02}));
        ASSERT_EQ(s.Recv(2), (std::string{0x05, 0x02}));
        // The login message has its own version byte, 1, and then each text behind a length byte:
        // 5 and "alice", 2 and "pw".
        ASSERT_TRUE(
            s.Send(std::string{0x01, 5} + "alice" + static_cast<char>(password.size()) + password));
        std::string status = s.Recv(2);
        ASSERT_EQ(status.size(), 2u);
        // Any status other than zero means a refused login. The proxy closes after it, so this
        // round ends before a connect request is sent.
        if (password != "pw") {
            EXPECT_EQ(status[1], 0x01);
            EXPECT_TRUE(s.PeerClosed());
            continue;
        }
        EXPECT_EQ(status[1], 0x00);
        // Address type 3 with length 7 and "example", then the port. The proxy must record the
        // name as it came, without resolving it.
        ASSERT_TRUE(
            s.Send(std::string{0x05, 0x01, 0x00, 0x03, 7} + "example" + rawsock::PortBytes(2041)));
        // Ten bytes is a reply with an IPv4 bound address, 4 + 4 + 2, as this test leaves
        // socks5BoundType alone.
        EXPECT_EQ(s.Recv(10).size(), 10u);
        ExpectEcho(s);
    }
    ASSERT_TRUE(proxy.WaitForRequests(2, 2000));
    // The connections were made one after the other, so the index follows the order of the
    // password list.
    auto good = proxy.Requests().at(0);
    EXPECT_TRUE(good.subNegotiated);
    EXPECT_EQ(good.user, "alice");
    EXPECT_EQ(good.password, "pw");
    EXPECT_EQ(good.addressType, 3);
    EXPECT_EQ(good.host, "example");
    EXPECT_EQ(good.port, 2041);
    EXPECT_EQ(proxy.Requests().at(1).password, "bad");
}

// One way for the SOCKS5 proxy to turn a client away. Behaviour and forced method between them
// decide how far the exchange gets.
struct RefusalCase {
    const char* name;
    ProxyBehaviour behaviour;
    int method;            // forced method reply, -1 none
    std::string expected;  // the bytes the client gets before the close, after the method reply
    size_t total;          // how many in all (the bound port, the proxy's own, is not compared)
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Socks5RefusalTest : public FakeProxyTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// The exchange stops at one of three points: a Close case gets nothing at all, a forced method
// ends the test after the two-byte answer, and the others go on to a connect request and compare
// what comes back.
TEST_P(Socks5RefusalTest, AnswersAsScriptedAndCloses) {
    const RefusalCase& c = GetParam();
    FakeProxyOptions o = Options(ProxyProtocol::Socks5, c.behaviour);
    o.socks5Method = c.method;
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    ASSERT_TRUE(s.Send(std::string{0x05, 0x01, 0x00}));
    std::string method = s.Recv(2);
    if (c.behaviour == ProxyBehaviour::Close) {
        EXPECT_EQ(method, "");
        EXPECT_TRUE(s.PeerClosed());
        return;
    }
    ASSERT_EQ(method.size(), 2u);
    // The cast keeps 0xFF at 255. Read as a signed char it would be -1 and would not equal the
    // case's method.
    if (c.method >= 0) {
        // A client that offered no login cannot go on after either answer.
        EXPECT_EQ(static_cast<uint8_t>(method[1]), c.method);
        return;
    }
    ASSERT_TRUE(s.Send(rawsock::Socks5ConnectIPv4(echo_.Port())));
    std::string rest = s.RecvAll();
    // The length and the prefix are checked apart because a refusal has 10 bytes of which 8 are
    // known; the last two are the bound port. The short reply stops after 5 bytes, in the middle
    // of the address.
    EXPECT_EQ(rest.size(), c.total);
    EXPECT_EQ(rest.substr(0, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Socks5RefusalTest,
    ::testing::Values(RefusalCase{"NoAcceptableMethod", ProxyBehaviour::Accept, 0xFF, "", 0},
                      RefusalCase{"LoginMethodNotOffered", ProxyBehaviour::Accept, 0x02, "", 0},
                      RefusalCase{"ConnectionRefused", ProxyBehaviour::Refuse, -1,
                                  std::string{0x05, 0x05, 0x00, 0x01, 127, 0, 0, 1}, 10},
                      RefusalCase{"ShortReply", ProxyBehaviour::ShortReply, -1,
                                  std::string{0x05, 0x00, 0x00, 0x01, 127}, 5},
                      RefusalCase{"CloseAfterGreeting", ProxyBehaviour::Close, -1, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeProxyTest, SilenceAnswersNothingUntilStopEndsIt) {
    // Silence begins either at the greeting or only after the method answer, so the second case
    // must first get through the method exchange.
    for (auto behaviour : {ProxyBehaviour::Silence, ProxyBehaviour::SilenceAtConnect}) {
        FakeProxy proxy(Options(ProxyProtocol::Socks5, behaviour));
        ASSERT_TRUE(proxy.Start());
        Socket s(proxy.Port());
        ASSERT_TRUE(s.Send(std::string{0x05, 0x01, 0x00}));
        if (behaviour == ProxyBehaviour::SilenceAtConnect) {
            ASSERT_EQ(s.Recv(2), (std::string{0x05, 0x00}));
            ASSERT_TRUE(s.Send(rawsock::Socks5ConnectIPv4(echo_.Port())));
        }
        // Once the proxy has recorded the request, the quiet 200 ms that follow cannot be put down
        // to bytes that had not reached it yet.
        ASSERT_TRUE(proxy.WaitForRequests(1, 3000));
        EXPECT_FALSE(s.Readable(200));
        // Stop has to end a connection that is still held open. The time limit shows that it does
        // not wait for the peer, and PeerClosed shows that the client learns of it.
        auto start = std::chrono::steady_clock::now();
        proxy.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(3));  // not the read time-outs, nor forever
        EXPECT_TRUE(s.PeerClosed());
    }
}

TEST_F(FakeProxyTest, HttpConnectRecordsTheLoginAndSendsTargetBytesWithThe200) {
    // Declared before the proxy and so destroyed after it: the target is still there while the
    // proxy goes down.
    GreetingServer greeter;
    ASSERT_TRUE(greeter.Start());
    FakeProxyOptions o = Options(ProxyProtocol::HttpConnect);
    // Replaces the echo server's port from Options, because this test needs a target that speaks
    // first.
    o.targetPort = greeter.Port();
    o.user = "bob";
    o.password = "";
    // Has the proxy put the target's first bytes behind its own answer. A client that drops what
    // follows the blank line would lose the greeting.
    o.earlyFromTarget = true;
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    const std::string request =
        "CONNECT 10.0.0.1:2041 HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n"
        "Proxy-Authorization: Basic " +
        rawsock::Base64("bob:") + "\r\n\r\n";
    ASSERT_TRUE(s.Send(request));
    ASSERT_TRUE(s.Readable(2000));
    // The reply and the target's greeting went out in one send, so one read takes both.
    EXPECT_EQ(s.RecvOnce(), "HTTP/1.1 200 Connection established\r\n\r\nHELLO\r\n");
    // Works only because the read above took the greeting as well. Otherwise the four bytes read
    // here would be "HELL".
    ExpectEcho(s);
    ASSERT_TRUE(proxy.WaitForRequests(1, 3000));
    auto r = proxy.Requests().at(0);
    // The recorded head is the whole request, from the CONNECT line through the closing blank
    // line, so headers the proxy has no use for are kept too.
    EXPECT_EQ(r.httpHead, request);
    EXPECT_EQ(r.host, "10.0.0.1");
    EXPECT_EQ(r.port, 2041);
    EXPECT_EQ(r.user, "bob");
    EXPECT_EQ(r.password, "");
}

// One HTTP refusal: how the proxy behaves, a reply text that may replace its own, the encoded
// login the client sends, and the full answer expected.
struct HttpCase {
    const char* name;
    ProxyBehaviour behaviour;
    std::string rawReply;
    std::string authorization;
    std::string expected;
};

void PrintTo(const HttpCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpProxyRefusalTest : public FakeProxyTest,
                             public ::testing::WithParamInterface<HttpCase> {};

TEST_P(HttpProxyRefusalTest, AnswersAsScriptedAndCloses) {
    FakeProxyOptions o = Options(ProxyProtocol::HttpConnect, GetParam().behaviour);
    o.user = "bob";
    o.password = "pw";
    o.rawReply = GetParam().rawReply;
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    std::string request = "CONNECT 127.0.0.1:1 HTTP/1.1\r\n";
    // A case without a login leaves the whole header out, which is how the NoLogin case comes to
    // its 407.
    if (!GetParam().authorization.empty())
        request += "Proxy-Authorization: Basic " + GetParam().authorization + "\r\n";
    ASSERT_TRUE(s.Send(request + "\r\n"));
    EXPECT_EQ(s.RecvAll(), GetParam().expected);
    // Options did point the proxy at the echo server, so a count of zero shows that the refusal
    // came before any connection to the target.
    EXPECT_EQ(echo_.AcceptedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpProxyRefusalTest,
    ::testing::Values(HttpCase{"NoLogin", ProxyBehaviour::Accept, "", "",
                               "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                               "Basic realm=\"proxy\"\r\n"
                               "Content-Length: 0\r\n\r\n"},
                      HttpCase{"WrongLogin", ProxyBehaviour::Accept, "",
                               rawsock::Base64("bob:nope"),
                               "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                               "Basic realm=\"proxy\"\r\n"
                               "Content-Length: 0\r\n\r\n"},
                      HttpCase{"Scripted401", ProxyBehaviour::Refuse,
                               "HTTP/1.0 401 Unauthorized\r\n\r\n", rawsock::Base64("bob:pw"),
                               "HTTP/1.0 401 Unauthorized\r\n\r\n"},
                      HttpCase{"Forbidden", ProxyBehaviour::Refuse, "", rawsock::Base64("bob:pw"),
                               "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
                      HttpCase{"Close", ProxyBehaviour::Close, "", rawsock::Base64("bob:pw"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With the behaviour left at Accept a raw reply changes only the text of the success answer, and
// the tunnel opens behind it. In the Scripted401 case the same option goes with Refuse and
// replaces the refusal. The status line here has no reason phrase, which a client must cope with.
TEST_F(FakeProxyTest, RawReplyReplacesTheSuccessAnswerAndStillTunnels) {
    FakeProxyOptions o = Options(ProxyProtocol::HttpConnect);
    o.rawReply = "HTTP/1.0 200\r\n\r\n";
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    Socket s(proxy.Port());
    ASSERT_TRUE(s.Send("CONNECT 127.0.0.1:1 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(s.RecvHead(), "HTTP/1.0 200\r\n\r\n");
    ExpectEcho(s);
}

TEST_F(FakeProxyTest, WithoutARedirectOnlyLoopbackTargetsAreReached) {
    FakeProxyOptions o = Options(ProxyProtocol::Socks4);
    // Port 0 turns the redirect off, so the proxy goes by the address in the request. It then
    // serves the loopback target and answers 0x5B for 10.0.0.1.
    o.targetPort = 0;
    FakeProxy proxy(o);
    ASSERT_TRUE(proxy.Start());
    {
        Socket s(proxy.Port());
        ASSERT_TRUE(s.Send(rawsock::Socks4ConnectIPv4(echo_.Port())));
        // at(1) throws on a reply that is too short, which fails the test instead of reading past
        // the end.
        EXPECT_EQ(static_cast<uint8_t>(s.Recv(8).at(1)), 0x5A);
        ExpectEcho(s);
    }
    Socket s(proxy.Port());
    ASSERT_TRUE(s.Send(std::string{0x04, 0x01, 0x00, 0x50, 10, 0, 0, 1, 0}));
    EXPECT_EQ(static_cast<uint8_t>(s.Recv(8).at(1)), 0x5B);
}

TEST(LoopbackServerTest, ClosedPortRefusesAndSilentServerNeverAnswers) {
    // Zero would mean that no closed port was found, and the refusal check after it would then say
    // nothing.
    uint16_t closed = peers::FindClosedPort();
    ASSERT_NE(closed, 0);
    EXPECT_FALSE(Socket(closed).Ok());

    peers::SilentServer silent;
    ASSERT_TRUE(silent.Start());
    Socket s(silent.Port());
    ASSERT_TRUE(s.Send("anyone?"));
    EXPECT_FALSE(s.Readable(200));
    // Seven is the length of "anyone?". The server does read what it gets, so its silence is not a
    // matter of the bytes never arriving.
    ASSERT_TRUE(silent.WaitForReceived(7, 3000));
    EXPECT_EQ(silent.Received(), "anyone?");
    auto start = std::chrono::steady_clock::now();
    silent.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(3));  // not the read time-outs, nor forever
    EXPECT_TRUE(s.PeerClosed());
}

TEST(LoopbackServerTest, ConnectToTheHangingPortNeitherCompletesNorFails) {
    peers::HangingConnectPort hanging;
    // Port 0 reports that a hanging connect could not be set up on this machine, so the test is
    // skipped and not failed.
    if (hanging.Port() == 0)
        GTEST_SKIP() << "this kernel completes connects beyond a full accept queue";
    // Non-blocking, so that connect returns at once with the attempt still pending and poll can
    // watch it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(hanging.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pollfd p{fd, POLLOUT, 0};
    // Success would make the socket writable, and a failure would wake poll with an error event.
    // Zero after 300 ms therefore means that neither has happened.
    EXPECT_EQ(poll(&p, 1, 300), 0);
    close(fd);
}

}  // namespace
