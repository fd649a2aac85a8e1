// The real servers the network tests lean on, driven by a raw client: if these
// pass, a failing client test points at the client, not at the fixture.

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/e2e/RawSocket.h"
#include "tests/peers/LoopbackServer.h"
#include "tests/support/RealServers.h"

namespace {

using rawsock::Socket;

// Starts an echo target for each test. The tests speak the proxy protocols byte by byte over a raw
// Socket and finish with ExpectEcho wherever a tunnel should be open.
class RealProxyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(echo_.Start()); }

    // Sends a line through an open tunnel and expects it back from the echo target.
    static void ExpectEcho(Socket& s) {
        const std::string line = "through the tunnel\n";
        ASSERT_TRUE(s.Send(line));
        // Recv collects up to the full length, so a line that arrives in several pieces still
        // compares equal. A closed tunnel gives a shorter string and fails.
        EXPECT_EQ(s.Recv(line.size()), line);
    }

    peers::EchoServer echo_;
};

TEST_F(RealProxyTest, DanteSocks4TunnelsToTheEchoTarget) {
    testsupport::DanteServer dante;
    VELOTAK_START_OR_SKIP(dante);
    Socket s(dante.Port());
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(s.Send(rawsock::Socks4ConnectIPv4(echo_.Port())));
    // A SOCKS4 reply has a fixed 8 bytes. Reading exactly that many leaves the stream at the first
    // tunnel byte for ExpectEcho.
    std::string reply = s.Recv(8);
    ASSERT_EQ(reply.size(), 8u) << dante.Logs();
    // In SOCKS4 the second byte is the result, and 0x5A means granted.
    EXPECT_EQ(static_cast<uint8_t>(reply[1]), 0x5A) << dante.Logs();
    ExpectEcho(s);
}

TEST_F(RealProxyTest, DanteSocks5WithoutLoginTunnelsToTheEchoTarget) {
    testsupport::DanteServer dante;
    VELOTAK_START_OR_SKIP(dante);
    Socket s(dante.Port());
    ASSERT_TRUE(s.Ok());
    // Version 5, one method offered, method 0 for no login. The braces build the string from a
    // list of bytes, so the final zero is kept.
    ASSERT_TRUE(s.Send(std::string{0x05, 0x01, 0x00}));
    ASSERT_EQ(s.Recv(2), (std::string{0x05, 0x00}));
    ASSERT_TRUE(s.Send(rawsock::Socks5ConnectIPv4(echo_.Port())));
    // 10 bytes fit only an IPv4 reply: 4 of header, 4 of address and 2 of port. The check for
    // address type 1 below confirms that nothing more is to come.
    std::string reply = s.Recv(10);
    ASSERT_EQ(reply.size(), 10u) << dante.Logs();
    EXPECT_EQ(reply[1], 0x00) << dante.Logs();
    EXPECT_EQ(reply[3], 0x01);
    ExpectEcho(s);
}

TEST_F(RealProxyTest, DanteRefusesATargetThatIsNotListening) {
    testsupport::DanteServer dante;
    VELOTAK_START_OR_SKIP(dante);
    Socket s(dante.Port());
    // FindClosedPort supplies a target on which nothing listens, so Dante's own connect has to
    // fail and be reported in the reply.
    ASSERT_TRUE(s.Send(rawsock::Socks4ConnectIPv4(peers::FindClosedPort())));
    std::string reply = s.Recv(8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_NE(static_cast<uint8_t>(reply[1]), 0x5A);
}

// One login attempt and how far it should get. If method is not 0x02 the exchange ends there, and
// password and tunnel play no further part.
struct LoginCase {
    const char* name;
    std::string greeting;
    std::string password;  // empty: no sub-negotiation is expected
    uint8_t method;        // what microsocks must choose
    bool tunnel;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds GetParam to a fixture that already derives from Test, so the echo target
// and ExpectEcho are available to parameterised tests too.
class MicroSocksTest : public RealProxyTest, public ::testing::WithParamInterface<LoginCase> {};

// A case can leave at three points: no acceptable method, a refused password, or a working tunnel.
// At the first two the server must also close the connection.
TEST_P(MicroSocksTest, DemandsUserAndPassword) {
    const LoginCase& c = GetParam();
    testsupport::MicroSocksServer socks("alice", "s3cret");
    VELOTAK_START_OR_SKIP(socks);
    Socket s(socks.Port());
    ASSERT_TRUE(s.Send(c.greeting));
    std::string method = s.Recv(2);
    ASSERT_EQ(method.size(), 2u);
    // The cast matters for 0xFF: where char is signed, the byte would read as -1 and never equal
    // 255.
    EXPECT_EQ(static_cast<uint8_t>(method[1]), c.method);
    if (c.method != 0x02) {
        EXPECT_TRUE(s.PeerClosed());
        return;
    }
    // The login message is version 1, then each field behind its own length byte. For the wrong
    // password that is 1, 5, alice, 5, guess.
    ASSERT_TRUE(
        s.Send(std::string{0x01, 5} + "alice" + static_cast<char>(c.password.size()) + c.password));
    std::string status = s.Recv(2);
    ASSERT_EQ(status.size(), 2u);
    if (!c.tunnel) {
        // Status 0 is the only success value, so any other byte counts as a refusal.
        EXPECT_NE(status[1], 0x00);
        EXPECT_TRUE(s.PeerClosed());
        return;
    }
    ASSERT_EQ(status[1], 0x00);
    ASSERT_TRUE(s.Send(rawsock::Socks5ConnectIPv4(echo_.Port())));
    std::string reply = s.Recv(10);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[1], 0x00);
    ExpectEcho(s);
}

// The first two cases offer both method 0 (no login) and method 2 (user and password), and the
// server must still pick 2. The third offers only method 0 and must get 0xFF, meaning none
// acceptable. The lambda turns the case names into test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Logins, MicroSocksTest,
    ::testing::Values(
        LoginCase{"RightPassword", std::string{0x05, 0x02, 0x00, 0x02}, "s3cret", 0x02, true},
        LoginCase{"WrongPassword", std::string{0x05, 0x02, 0x00, 0x02}, "guess", 0x02, false},
        LoginCase{"NoLoginOffered", std::string{0x05, 0x01, 0x00}, "", 0xFF, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the login already in Base64. An empty one leaves the header out altogether, and the last
// line break adds the empty line that ends the head.
std::string ConnectRequest(uint16_t port, const std::string& authorization) {
    std::string r =
        "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nConnection: Keep-Alive\r\n";
    if (!authorization.empty())
        r += "Proxy-Authorization: Basic " + authorization + "\r\n";
    return r + "\r\n";
}

// Takes the three characters after the first space, so HTTP/1.0 200 OK gives 200. Without a space,
// as in an empty reply, the result is empty and matches no code.
std::string StatusCode(const std::string& head) {
    size_t sp = head.find(' ');
    return sp == std::string::npos ? std::string() : head.substr(sp + 1, 3);
}

TEST_F(RealProxyTest, TinyproxyConnectWithBasicLoginTunnels) {
    // The list names the ports to which tinyproxy lets CONNECT go, so the echo target's port must
    // be in it.
    testsupport::TinyProxyServer proxy("bob", "pa55", {echo_.Port()});
    VELOTAK_START_OR_SKIP(proxy);
    Socket s(proxy.Port());
    ASSERT_TRUE(s.Send(ConnectRequest(echo_.Port(), rawsock::Base64("bob:pa55"))));
    // RecvHead reads one byte at a time and stops at the empty line, so anything from the tunnel
    // is still in the socket for ExpectEcho.
    std::string head = s.RecvHead();
    ASSERT_EQ(StatusCode(head), "200") << head << proxy.Logs();
    ExpectEcho(s);
}

TEST_F(RealProxyTest, TinyproxyRefusesAMissingOrWrongLogin) {
    testsupport::TinyProxyServer proxy("bob", "pa55", {echo_.Port()});
    VELOTAK_START_OR_SKIP(proxy);
    // tinyproxy asks for a login with 407 and turns a wrong one down with 401.
    const std::pair<std::string, std::string> cases[] = {{"", "407"},
                                                         {rawsock::Base64("bob:nope"), "401"}};
    for (const auto& [auth, status] : cases) {
        // A new connection for each case, so that what the proxy does with the first after
        // refusing it cannot affect the second.
        Socket s(proxy.Port());
        ASSERT_TRUE(s.Send(ConnectRequest(echo_.Port(), auth)));
        std::string head = s.RecvHead();
        EXPECT_EQ(StatusCode(head), status) << head;
        // The refusal has to come before the proxy contacts the target, not after.
        EXPECT_EQ(echo_.AcceptedCount(), 0);
    }
}

TEST_F(RealProxyTest, TinyproxyRefusesAPortNotAllowedForConnect) {
    // Allows only port 1, or port 2 should the echo server happen to be on 1, so the target's port
    // is never the allowed one.
    testsupport::TinyProxyServer proxy("bob", "pa55",
                                       {static_cast<uint16_t>(echo_.Port() == 1 ? 2 : 1)});
    VELOTAK_START_OR_SKIP(proxy);
    Socket s(proxy.Port());
    // The login is correct here, which leaves the port as the reason for the refusal.
    ASSERT_TRUE(s.Send(ConnectRequest(echo_.Port(), rawsock::Base64("bob:pa55"))));
    std::string head = s.RecvHead();
    EXPECT_NE(StatusCode(head), "200") << head;
    EXPECT_EQ(echo_.AcceptedCount(), 0);
}

// Returns head and body together. It does not ask the server to close, so RecvAll may run until
// 5000 ms pass without data. If the connect failed, the send fails as well and the result is
// empty.
std::string Get(uint16_t port, const std::string& path) {
    Socket s(port);
    if (!s.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return {};
    return s.RecvAll();
}

TEST(RealNginxTest, ServesAFileAnd404ForAMissingOne) {
    testsupport::NginxServer nginx;
    const std::string picture("\xFF\xD8\xFF\xE0 not quite a JPEG \0 with a zero\xFF\xD9", 33);
    nginx.PutFile("ovtp/alice/_ovtpavatarbig", picture);
    VELOTAK_START_OR_SKIP(nginx);

    std::string ok = Get(nginx.Port(), "/ovtp/alice/_ovtpavatarbig");
    EXPECT_EQ(StatusCode(ok), "200") << ok << nginx.Logs();
    EXPECT_NE(ok.find("Content-Length: " + std::to_string(picture.size()) + "\r\n"),
              std::string::npos)
        << ok;
    // Guards the substr below: with a reply shorter than the picture the subtraction would wrap
    // around, and substr would throw.
    ASSERT_GE(ok.size(), picture.size());
    EXPECT_EQ(ok.substr(ok.size() - picture.size()), picture);

    std::string missing = Get(nginx.Port(), "/ovtp/nobody/_ovtpavatarbig");
    EXPECT_EQ(StatusCode(missing), "404") << missing;
}

// What a loader must know about this server: HTTP/1.1 without a Host line is
// turned down with a 400 page that carries a Content-Length of its own.
TEST(RealNginxTest, Http11RequestWithoutHostGetsA400Page) {
    testsupport::NginxServer nginx;
    nginx.PutFile("a/b.jpg", "JPEGDATA");
    VELOTAK_START_OR_SKIP(nginx);
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/a/b.jpg";
    Socket bare(nginx.Port());
    // The full URL names the host, yet the server still demands a Host line under HTTP/1.1. The
    // lines end in a bare line feed, which it accepts, as the second request shows.
    ASSERT_TRUE(bare.Send("GET " + url + " HTTP/1.1\n\n"));
    std::string reply = bare.RecvAll();
    EXPECT_EQ(StatusCode(reply), "400") << reply;
    EXPECT_NE(reply.find("Content-Length: "), std::string::npos);

    Socket withHost(nginx.Port());
    // The same request plus a Host line, so the missing line is the one cause of the 400 above.
    ASSERT_TRUE(withHost.Send("GET " + url + " HTTP/1.1\nHost: 127.0.0.1\n\n"));
    reply = withHost.RecvAll();
    EXPECT_EQ(StatusCode(reply), "200") << reply;
}

TEST(RealNginxTest, AbsoluteUrlInTheRequestLineIsServedToo) {
    testsupport::NginxServer nginx;
    nginx.PutFile("a/b.jpg", "JPEGDATA");
    VELOTAK_START_OR_SKIP(nginx);
    // Get puts its path behind the word GET unchanged, so the absolute URL becomes the request
    // target. Here the Host line is sent as well.
    std::string reply =
        Get(nginx.Port(), "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/a/b.jpg");
    EXPECT_EQ(StatusCode(reply), "200") << reply;
    EXPECT_EQ(reply.substr(reply.size() - 8), "JPEGDATA");
}

TEST(RealServerTest, StopEndsTheProcessAndFreesThePort) {
    testsupport::MicroSocksServer socks("", "");
    VELOTAK_START_OR_SKIP(socks);
    // Process id and port are noted while the server runs, since Stop sets Pid to -1.
    pid_t pid = socks.Pid();
    uint16_t port = socks.Port();
    ASSERT_GT(pid, 0);
    socks.Stop();
    EXPECT_EQ(socks.Pid(), -1);
    // Signal 0 is not delivered; it only asks whether the process exists.
    EXPECT_NE(kill(pid, 0), 0);  // reaped, so not even a zombie is left
    Socket s(port);
    EXPECT_FALSE(s.Ok());
}

// Names a program that is not expected to be installed, to drive Start into its missing-binary
// path. Prepare has no arguments to offer.
class MissingServer : public testsupport::RealServer {
public:
    MissingServer() : RealServer("velotak-no-such-program") {}

protected:
    std::vector<std::string> Prepare(uint16_t) override { return {}; }
};

TEST(RealServerTest, MissingProgramIsReportedForSkipping) {
    MissingServer server;
    EXPECT_FALSE(server.Start());
    // BinaryMissing sets this apart from a server that is installed but fails to start, so that
    // only the former need be skipped.
    EXPECT_TRUE(server.BinaryMissing());
    EXPECT_NE(server.Error().find("velotak-no-such-program"), std::string::npos);
    EXPECT_EQ(server.Pid(), -1);
}

}  // namespace
