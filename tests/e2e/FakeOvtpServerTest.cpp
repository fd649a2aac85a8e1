// Drives the fake OVTP server with a bare loopback client whose bytes are put
// together by hand here, to show that the peer speaks the packet layouts and
// that it notices a client that does not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/FakeOvtpServer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace ov = peers::ovtp;

// ---- hand-made bytes ----
void Le32(Bytes& b, uint32_t v) {
    // Shifting, rather than copying memory, puts the low byte first on a host of either byte
    // order: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The prefix counts bytes, not characters, and no terminator follows. An empty string is still
// four zero bytes. Text with embedded zeros must come in as a std::string built with an explicit
// length.
void Lps(Bytes& b, const std::string& s) {
    Le32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// at() throws when fewer than four bytes are left, so a short body fails the test instead of being
// read past its end. The top byte is cast first because it would otherwise be promoted to int, and
// shifting 0x80 or more by 24 would overflow it.
uint32_t At32(const Bytes& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}
// The header is 44 bytes: five little-endian words, with the body length at offset 16, then zeros.
// Magic and version have valid defaults, so a test passes them only to break them.
Bytes Packet(uint32_t code, uint32_t seq, const Bytes& body, uint32_t magic = 0xDEADBEEF,
             uint32_t version = 0x00010015) {
    Bytes p;
    Le32(p, magic);
    Le32(p, version);
    Le32(p, seq);
    Le32(p, code);
    Le32(p, uint32_t(body.size()));
    // The five words fill 20 bytes and this pads them to 44. It has to come before the body is
    // appended, or the body would start at offset 20.
    p.resize(44, 0);  // from, from port, 16 reserved bytes
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
// Field order is the layout here, as nothing in the body names a field. The last string is the one
// DecodeLogin later returns as displayName. It is sent as single-byte text although the decoded
// value is compared with a UTF-16 literal.
Bytes LoginBody(const std::string& login, const std::string& password) {
    Bytes b;
    Lps(b, login);
    Lps(b, password);
    Le32(b, 0xFFFFFFFF);
    Lps(b, "client=\"velotak\" version=\"3.1.7\" build=\"1107\"");
    Lps(b, "ru");
    Le32(b, 16);
    Le32(b, 1);
    Lps(b, "geo-list");
    Lps(b, "MobileVelotak 3.1.7");
    return b;
}
// "Неверное" etc. in code page 1251, spelled out byte by byte.
const std::string kBadLoginCp1251 =
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5 \xE8\xEC\xFF \xE8\xEB\xE8 \xEF\xE0\xF0\xEE\xEB\xFC";

// ---- a bare client ----
class RawClient {
public:
    // A failed connect is only remembered in connected_, because gtest's fatal assertions cannot
    // be used in a constructor. Tests that do not check it find out at their first send or read.
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Without this the kernel may hold back small writes and merge them, which would defeat
        // SendByteByByte.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Returns void because ASSERT_EQ needs that. A failure therefore leaves only this method, and
    // the calling test runs on. MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a SIGPIPE that would end the whole test program.
    void Send(const Bytes& b) {
        ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    void SendByteByByte(const Bytes& b) {
        for (uint8_t c : b) {
            ASSERT_EQ(::send(fd_, &c, 1, MSG_NOSIGNAL), 1);
            // The pause gives the peer time to pick up each byte in a separate read. A bare
            // 44-byte header takes at least 44 ms this way.
            std::this_thread::sleep_for(1ms);
        }
    }
    // Reads exactly n bytes; fewer when the peer closes or the time runs out.
    Bytes Read(size_t n, std::chrono::milliseconds timeout = 3000ms) {
        Bytes out;
        // One deadline covers the whole call, so a peer that trickles bytes cannot stretch the
        // wait.
        auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The remaining time is tested first because poll takes a negative timeout as "wait
            // for ever". A poll result of zero or less, timeout or error, ends the read without
            // marking the connection closed.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            uint8_t buf[4096];
            // Never asks for more than is still missing, so bytes of a following packet stay in
            // the socket for the next call. Packets that arrive joined depend on this.
            ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            // Zero is an orderly close and a negative result an error such as a reset; both set
            // the flag. It is set only when a read is attempted, so a close right after the nth
            // byte goes unnoticed until the next call.
            if (got <= 0) {
                closedByPeer_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // ok stays false when the header or the body came up short. After a short header code is 0 as
    // well, so comparing the code alone also fails.
    struct Received {
        uint32_t magic = 0, version = 0, seq = 0, code = 0;
        Bytes body;
        bool ok = false;
    };
    // The timeout applies to the header and the body separately, so a call can take up to twice as
    // long.
    Received ReadPacket(std::chrono::milliseconds timeout = 3000ms) {
        Received r;
        Bytes h = Read(44, timeout);
        if (h.size() != 44)
            return r;
        r.magic = At32(h, 0);
        r.version = At32(h, 4);
        r.seq = At32(h, 8);
        r.code = At32(h, 12);
        // A length of zero returns at once without touching the socket, so packets with no body
        // cost no wait.
        r.body = Read(At32(h, 16), timeout);
        r.ok = r.body.size() == At32(h, 16);
        return r;
    }
    bool closedByPeer() const { return closedByPeer_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

// gtest builds a new fixture for each test, so no server state carries over. Clients are locals of
// the test body and are closed before server_ is destroyed.
class FakeOvtpServerTest : public ::testing::Test {
protected:
    // The scenario is handed over here, so a test makes its changes to it before the call. A
    // failed start leaves only this helper, not the test.
    void StartWith(ov::Scenario s) {
        server_ = std::make_unique<ov::FakeOvtpServer>(std::move(s));
        ASSERT_TRUE(server_->Start());
    }
    // Hello and login by hand; returns the login answer.
    RawClient::Received LogIn(RawClient& c, const std::string& login, const std::string& password) {
        // Uses up client sequences 1 and 2, which is why callers go on from 3. The check on the
        // hello answer is an EXPECT because a function that returns a value cannot use ASSERT.
        c.Send(Packet(0x1001, 1, {}));
        auto ack = c.ReadPacket();
        EXPECT_EQ(ack.code, 0x1002u);
        c.Send(Packet(0x1078, 2, LoginBody(login, password)));
        return c.ReadPacket();
    }
    std::unique_ptr<ov::FakeOvtpServer> server_;
};

TEST_F(FakeOvtpServerTest, RedirectServerAnswersOneLineWithTheChatAddressThenCloses) {
    StartWith(ov::MakeScenario("default"));
    RawClient c(server_->redirectPort());
    ASSERT_TRUE(c.connected());
    // The chat port is known only once the server runs. With port 5000 the line would be 15 bytes
    // long and the read below would ask for 16.
    std::string expected = "127.0.0.1:" + std::to_string(server_->chatPort()) + "\n";
    Bytes line = c.Read(expected.size() + 1);  // one byte more than the line: must see the close
    EXPECT_EQ(std::string(line.begin(), line.end()), expected);
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_EQ(server_->RedirectCount(), 1u);
}

TEST_F(FakeOvtpServerTest, RedirectServerCanStayMute) {
    ov::Scenario s;
    s.redirectMode = ov::Scenario::RedirectMode::Silent;
    StartWith(s);
    RawClient c(server_->redirectPort());
    // Data or a close would both end this read early, and both must be absent: the empty result
    // rules out data and the flag rules out a close.
    EXPECT_TRUE(c.Read(1, 150ms).empty());
    EXPECT_FALSE(c.closedByPeer());
}

TEST_F(FakeOvtpServerTest, HelloIsAnsweredWithTheKeepAlivePeriodAndLoginsByTheAccountTable) {
    struct Case {
        const char* login;
        const char* password;
        uint32_t code;
        std::string reason;  // cp1251 bytes of the rejection
    } cases[] = {
        {"user@example.ru", "secret", 0x1004, ""},
        {"user@example.ru", "wrong", 0x1005, kBadLoginCp1251},
        {"nobody@example.ru", "secret", 0x1005, kBadLoginCp1251},
        {"blocked@example.ru", "secret", 0x1005,
         "\xD3\xF7\xB8\xF2\xED\xE0\xFF \xE7\xE0\xEF\xE8\xF1\xFC "
         "\xE7\xE0\xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xE0\xED\xE0"},
    };
    ov::Scenario s = ov::MakeScenario("default");
    // A value set by the test, so the 45 read back from the hello answer shows that the scenario's
    // setting reaches the wire.
    s.keepAlivePeriod = 45;
    StartWith(s);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.login + std::string("/") + k.password);
        // Each case has its own connection and starts again at sequence 1. The first two share a
        // login, the second being rejected, and the test still expects no violation.
        RawClient c(server_->chatPort());
        c.Send(Packet(0x1001, 1, {}));
        auto ack = c.ReadPacket();
        ASSERT_TRUE(ack.ok);
        EXPECT_EQ(ack.magic, 0xDEADBEEFu);
        EXPECT_EQ(ack.version, 0x00010015u);
        EXPECT_EQ(ack.code, 0x1002u);
        ASSERT_EQ(ack.body.size(), 4u);
        EXPECT_EQ(At32(ack.body, 0), 45u);
        c.Send(Packet(0x1078, 2, LoginBody(k.login, k.password)));
        auto answer = c.ReadPacket();
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.code, k.code);
        if (k.code == 0x1005) {
            // The whole body is compared, so the rejection must be exactly one length-prefixed
            // string with nothing after it.
            Bytes want;
            Lps(want, k.reason);
            EXPECT_EQ(answer.body, want);
        } else {
            EXPECT_TRUE(answer.body.empty());
        }
    }
    // gtest evaluates the streamed message only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    auto login = server_->WaitForPacket(0x1078, 1s);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->header.sequence, 2u);
    auto decoded = ov::DecodeLogin(login->body);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded->login, "user@example.ru");
    EXPECT_EQ(decoded->displayName, u"MobileVelotak 3.1.7");
}

TEST_F(FakeOvtpServerTest, RecordsEveryHeaderAndBodyFaultOfTheClient) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
    // A valid login body with one extra zero byte, so that only the tail can be at fault.
    Bytes loginWithTail = LoginBody("a@b.ru", "p");
    loginWithTail.push_back(0);
    c.Send(Packet(0x1006, 3, {}, 0xDEADBEEE));           // wrong magic
    c.Send(Packet(0x1006, 4, {}, 0xDEADBEEF, 0x10011));  // the other header's version
    // Repeats 4, which the packet before it has already used; equal counts as not growing.
    c.Send(Packet(0x1006, 4, {}));                       // sequence does not grow
    c.Send(Packet(0x1006, 5, {1}));                      // keep-alive with a body
    c.Send(Packet(0x1078, 6, loginWithTail));            // a byte after the last field
    Bytes badStatus;
    Le32(badStatus, 5);
    Lps(badStatus, "");
    // The length is explicit because the text is UTF-16LE: without it the string would stop at the
    // first zero byte, after one character instead of 12 bytes.
    Lps(badStatus, std::string("O\0n\0l\0i\0n\0e\0", 12));
    Lps(badStatus, "");
    Le32(badStatus, 0xFFFFFFFF);
    c.Send(Packet(0x1022, 7, badStatus));  // status code 5 is never sent
    // This packet was sent last on a single connection, so once it has arrived the five before it
    // have arrived too.
    ASSERT_TRUE(server_->WaitForPacket(0x1022, 2s));
    auto v = server_->Violations();
    // Fatal because the lines below index the list. The violations are expected in sending order,
    // one for each bad packet, so adding a packet above shifts the indexes.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NE(v[0].find("magic"), std::string::npos);
    EXPECT_NE(v[1].find("protocol version"), std::string::npos);
    EXPECT_NE(v[2].find("not above"), std::string::npos);
    EXPECT_NE(v[3].find("empty"), std::string::npos);
    EXPECT_NE(v[4].find("after the last field"), std::string::npos);
    EXPECT_NE(v[5].find("status code"), std::string::npos);
    // Faulty packets are still recorded: sequences 3, 4, 4 and 5 all count.
    EXPECT_EQ(server_->PacketsWithCode(0x1006).size(), 4u);
}

TEST_F(FakeOvtpServerTest, ReassemblesClientPacketsWhateverTheSegments) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    // The opposite cases follow one another: first one packet spread over 44 sends, then two
    // packets in a single send.
    c.SendByteByByte(Packet(0x1001, 1, {}));
    ASSERT_EQ(c.ReadPacket().code, 0x1002u);
    Bytes two = Packet(0x1078, 2, LoginBody("a@b.ru", "p"));
    Bytes ka = Packet(0x1006, 3, {});
    // The keep-alive is sent before the login has been answered, so the server must keep the bytes
    // left over after the first packet and parse them as the next.
    two.insert(two.end(), ka.begin(), ka.end());
    c.Send(two);
    EXPECT_EQ(c.ReadPacket().code, 0x1004u);
    auto keepAlive = server_->WaitForPacket(0x1006, 2s);
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->header.sequence, 3u);
    EXPECT_TRUE(server_->Violations().empty());
}

TEST_F(FakeOvtpServerTest, BodyLengthBeyondTheLimitClosesTheConnection) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    // Only the length field is patched and no body is sent, so the server has to close on the
    // header alone. The bytes go in low first, and offset 19 is already zero.
    Bytes h = Packet(0x1008, 1, {});
    h[16] = 0x81;  // 0x00989681 = 10,000,001
    h[17] = 0x96;
    h[18] = 0x98;
    c.Send(h);
    auto conn = server_->WaitForConnection(2s);
    ASSERT_TRUE(conn);
    EXPECT_TRUE(server_->WaitForClose(*conn, 2s));
    EXPECT_EQ(server_->Violations().size(), 1u);
}

TEST_F(FakeOvtpServerTest, ServerSideSplitJoinAndDropReachTheClientAsAsked) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    // No hello or login is sent in this test: the server side can push packets as soon as the
    // connection exists.
    auto conn = server_->WaitForConnection(2s);
    ASSERT_TRUE(conn);
    // Cut into pieces on the way out, yet the client must read one whole packet. It is the first
    // from this side and is expected to carry sequence 1.
    ASSERT_TRUE(conn->SendSplit(conn->MakePacket(0x1014, ov::BuildWord(7)), 3, 1ms));
    auto p = c.ReadPacket();
    EXPECT_EQ(p.code, 0x1014u);
    EXPECT_EQ(p.seq, 1u);
    EXPECT_EQ(At32(p.body, 0), 7u);
    ASSERT_TRUE(
        conn->SendJoined({conn->MakePacket(0x1073, ov::BuildServerNotice(0x0102030405060708ull)),
                          conn->MakePacket(0x1013, ov::BuildWord(0x30))}));
    // Both packets may be in the socket already. This read takes only its own 44 + 8 bytes and
    // leaves the logout for the next one.
    auto n = c.ReadPacket();
    EXPECT_EQ(n.code, 0x1073u);
    EXPECT_EQ(n.body, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    auto logout = c.ReadPacket();
    EXPECT_EQ(logout.code, 0x1013u);
    // Sequence 3 follows from 1 for the split packet and 2 for the notice. The notice is built
    // first because braces evaluate their elements left to right.
    EXPECT_EQ(logout.seq, 3u);
    EXPECT_EQ(At32(logout.body, 0), 0x30u);
    // The full packet would be 48 bytes. Cutting at 20 ends it just after the length word, so the
    // client sees a header that never completes and then the close.
    ASSERT_TRUE(conn->SendTruncatedAndClose(conn->MakePacket(0x1012, ov::BuildWord(1)), 20));
    EXPECT_EQ(c.Read(44).size(), 20u);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(FakeOvtpServerTest, StalledConnectionAnswersOnlyAfterResuming) {
    ov::Scenario s = ov::MakeScenario("accept-all");
    // Has to be set before the start, so that the connection is stalled from its first byte and
    // the hello cannot slip through.
    s.stallNewConnections = true;
    StartWith(s);
    RawClient c(server_->chatPort());
    c.Send(Packet(0x1001, 1, {}));
    // Nothing arrives, so nothing is consumed, and the later ReadPacket still begins at a header
    // boundary.
    EXPECT_TRUE(c.Read(44, 200ms).empty());
    auto conn = server_->WaitForConnection(1s);
    ASSERT_TRUE(conn);
    conn->Stall(false);
    // The hello is not sent again: the one that waited during the stall must be answered now.
    EXPECT_EQ(c.ReadPacket().code, 0x1002u);
}

TEST_F(FakeOvtpServerTest, ContactListFollowsTheAcceptedLogin) {
    StartWith(ov::MakeScenario("contact-list"));
    RawClient c(server_->chatPort());
    ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
    auto list = c.ReadPacket();
    ASSERT_EQ(list.code, 0x1037u);
    const Bytes& b = list.body;
    EXPECT_EQ(At32(b, 4), 2u);  // group count
    // Only the start of the list is rebuilt by hand and compared, up to the first group's name.
    // What follows it is not checked here.
    Bytes head;
    Le32(head, 0);
    Le32(head, 2);
    Lps(head, "us");
    Lps(head, "uussuussssusuuusss");
    Le32(head, 0);  // first group: flags, then its name in UTF-16LE
    Lps(head, std::string("\x14\x04\x40\x04\x43\x04\x37\x04\x4C\x04\x4F\x04", 12));
    // Must stay fatal: std::equal with three iterators takes the length from the first range and
    // would read past a shorter body.
    ASSERT_GE(b.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    // Arrives without a request, straight after the list.
    auto status = c.ReadPacket();
    EXPECT_EQ(status.code, 0x100Fu);
    EXPECT_EQ(At32(status.body, 0), 1u);
}

TEST_F(FakeOvtpServerTest, ChecksReceiptsAgainstTheMessagesItSent) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
    auto noReceipt = ov::PlainMessage(8, u"ivan@example.ru", u"тихо");
    // Message 8 differs from message 7 in this flag, which makes a receipt for it a violation
    // below.
    noReceipt.flags = ov::flag::kNoReceipt;
    ASSERT_TRUE(server_->Send(
        0x1009, ov::BuildIncomingMessage(ov::PlainMessage(7, u"ivan@example.ru", u"Привет"))));
    ASSERT_TRUE(server_->Send(0x1009, ov::BuildIncomingMessage(noReceipt)));
    // Only message 7 is read. Message 8 stays in the socket, which does no harm as the client
    // reads nothing more.
    auto m = c.ReadPacket();
    ASSERT_EQ(m.code, 0x1009u);
    EXPECT_EQ(At32(m.body, 0), 7u);
    EXPECT_EQ(At32(m.body, 4), 0u);
    auto receipt = [](const std::string& from, uint32_t id) {
        Bytes b;
        Lps(b, from);
        Le32(b, id);
        return b;
    };
    c.Send(Packet(0x1011, 3, receipt("ivan@example.ru", 7)));
    ASSERT_TRUE(server_->WaitForPacket(0x1011, 2s));
    // Shows that the first receipt was accepted, so the three violations counted later come from
    // the three bad receipts alone.
    EXPECT_TRUE(server_->Violations().empty());
    c.Send(Packet(0x1011, 4, receipt("ivan@example.ru", 7)));  // twice
    c.Send(Packet(0x1011, 5, receipt("ivan@example.ru", 8)));  // asked for none
    c.Send(Packet(0x1011, 6, receipt("anna@example.ru", 7)));  // wrong sender
    // The last argument is an index from zero: 3 waits for the fourth receipt, the last one sent.
    ASSERT_TRUE(server_->WaitForPacket(0x1011, 2s, 3));
    EXPECT_EQ(server_->Violations().size(), 3u);
}

TEST_F(FakeOvtpServerTest, SearchAnswerEchoesTheSequenceAndComesFromTheDirectory) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
    Bytes q;
    // The query is a run of pairs, a number and then a string, with the numbers rising: 0, 1, 9.
    Le32(q, 0);
    Lps(q, "anna");
    Le32(q, 1);
    Lps(q, "example.ru");
    Le32(q, 9);
    Lps(q, " ");
    // The jump from 2 to 77 is allowed, since sequences only have to grow. An unusual number also
    // makes the echo in the answer unmistakable.
    c.Send(Packet(0x1029, 77, q));
    auto a = c.ReadPacket();
    ASSERT_EQ(a.code, 0x1028u);
    EXPECT_EQ(a.seq, 77u);
    EXPECT_EQ(At32(a.body, 0), 1u);   // success
    EXPECT_EQ(At32(a.body, 4), 16u);  // columns
    // Walk the 16 column names and then one row: its first two cells.
    size_t at = 16;
    // Each step skips a four-byte length and the text it announces, so after 16 steps the offset
    // is at the first cell of the row.
    for (int i = 0; i < 16; ++i) at += 4 + At32(a.body, at);
    ASSERT_EQ(At32(a.body, at), 4u);
    EXPECT_EQ(std::string(a.body.begin() + at + 4, a.body.begin() + at + 8), "anna");
    // Four bytes of length plus the four of "anna". The loop below starts at 1 because this first
    // cell is already behind.
    at += 8;
    for (int i = 1; i < 16; ++i) at += 4 + At32(a.body, at);
    EXPECT_EQ(at, a.body.size());  // exactly one row
    EXPECT_TRUE(server_->Violations().empty());

    Bytes outOfOrder;
    // 9 comes before 2, which breaks the rising order. The query is expected to give exactly one
    // violation.
    Le32(outOfOrder, 9);
    Lps(outOfOrder, " ");
    Le32(outOfOrder, 2);
    Lps(outOfOrder, std::string("x\0", 2));
    c.Send(Packet(0x1029, 78, outOfOrder));
    ASSERT_TRUE(server_->WaitForPacket(0x1029, 2s, 1));
    EXPECT_EQ(server_->Violations().size(), 1u);
}

TEST_F(FakeOvtpServerTest, OfflineLetterAcknowledgementIsCheckedById) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient c(server_->chatPort());
    ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
    std::string letter = ov::BuildMimeLetter(ov::TextLetter(u"ivan@example.ru", u"Hi"));
    ASSERT_TRUE(server_->Send(0x101D, ov::BuildOfflineLetter(0x1122334455667788ull, letter)));
    auto p = c.ReadPacket();
    ASSERT_EQ(p.code, 0x101Du);
    // The id is cut from the received bytes and sent back unchanged, as a client would, so the
    // acknowledgement also tests that the server reads the order it writes.
    Bytes id(p.body.begin(), p.body.begin() + 8);
    EXPECT_EQ(id, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(At32(p.body, 8), letter.size());
    // "SABpAA==" is base64 of "Hi" in UTF-16LE.
    EXPECT_NE(letter.find("\r\n\r\nSABpAA=="), std::string::npos);
    EXPECT_NE(letter.find("X-OVTP-Flags: 0\r\n"), std::string::npos);
    c.Send(Packet(0x101E, 3, id));
    // An id that was never handed out. With all eight bytes equal it reads the same in either byte
    // order.
    Bytes other(8, 0x42);
    c.Send(Packet(0x101E, 4, other));
    ASSERT_TRUE(server_->WaitForPacket(0x101E, 2s, 1));
    // Both ids are listed in order of arrival: an unknown one is recorded as well as reported.
    EXPECT_EQ(server_->AcknowledgedLetters(),
              (std::vector<uint64_t>{0x1122334455667788ull, 0x4242424242424242ull}));
    ASSERT_EQ(server_->Violations().size(), 1u);
    EXPECT_NE(server_->Violations()[0].find("never sent"), std::string::npos);
}

TEST_F(FakeOvtpServerTest, SeveralAccountsAtOnceAreServedOnTheirOwnConnections) {
    StartWith(ov::MakeScenario("accept-all"));
    RawClient first(server_->chatPort());
    RawClient second(server_->chatPort());
    // Both clients use sequences 1 and 2. As the accounts differ, this is no violation.
    ASSERT_EQ(LogIn(first, "one@b.ru", "p").code, 0x1004u);
    ASSERT_EQ(LogIn(second, "two@b.ru", "p").code, 0x1004u);
    auto one = server_->WaitForLogin("one@b.ru", 1s);
    auto two = server_->WaitForLogin("two@b.ru", 1s);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->id(), two->id());
    // Sent in the reverse order of login and with different values, so a packet going to the wrong
    // connection would show up as 9 where 5 is expected.
    ASSERT_TRUE(two->Send(0x1014, ov::BuildWord(9)));
    ASSERT_TRUE(one->Send(0x1014, ov::BuildWord(5)));
    EXPECT_EQ(At32(first.ReadPacket().body, 0), 5u);
    EXPECT_EQ(At32(second.ReadPacket().body, 0), 9u);
    EXPECT_TRUE(server_->Violations().empty());
}

TEST_F(FakeOvtpServerTest, ReconnectionOfOneAccountMustGoOnCounting) {
    StartWith(ov::MakeScenario("accept-all"));
    {
        RawClient c(server_->chatPort());
        ASSERT_EQ(LogIn(c, "a@b.ru", "p").code, 0x1004u);
        c.Send(Packet(0x1006, 3, {}));
        // Waits until the server has seen sequence 3 before the client goes out of scope and
        // closes. Otherwise the second login could be judged before that number was recorded.
        ASSERT_TRUE(server_->WaitForPacket(0x1006, 2s));
    }
    RawClient again(server_->chatPort());
    ASSERT_EQ(LogIn(again, "a@b.ru", "p").code, 0x1004u);  // sequences 1, 2 again
    ASSERT_EQ(server_->Violations().size(), 1u);
    EXPECT_NE(server_->Violations()[0].find("restarts"), std::string::npos);
}

// Walks built 0x1009 bodies by hand: the kind decides which fields follow the
// text and the multichat block sits before the rich-text slot.
TEST(FakeOvtpBodies, IncomingMessagesOfEveryKindHaveTheirFieldsInOrder) {
    // A cursor over a body it does not own: b is a reference, so the bytes must outlive the walk.
    // Each read moves the position on, which makes the order of calls the layout being tested.
    struct Walk {
        const Bytes& b;
        size_t at = 0;
        uint32_t U32() {
            uint32_t v = At32(b, at);
            at += 4;
            return v;
        }
        std::string Lps() {
            uint32_t n = U32();
            std::string s(b.begin() + at, b.begin() + at + n);
            at += n;
            return s;
        }
    };
    const std::string hi("H\0i\0", 4);
    // flags holds the exact word expected on the wire, while multichat and rich say which optional
    // parts the walk has to read.
    struct Case {
        const char* name;
        ov::IncomingMessage m;
        uint32_t flags;
        std::string from, text;
        bool multichat, rich;
    } cases[] = {
        {"plain", ov::PlainMessage(7, u"ivan@example.ru", u"Hi"), 0, "ivan@example.ru", hi, false,
         false},
        {"typing", ov::TypingNotice(7, u"ivan@example.ru"), 0x400, "ivan@example.ru", "", false,
         false},
        {"sms", ov::SmsMessage(7, u"+79001234567", u"Hi"), 0x800, "+79001234567", hi, false, false},
        {"system", ov::SystemMessage(7, u"robot@example.ru", u"Hi"), 0x40, "robot@example.ru", hi,
         false, false},
        {"auth", ov::AuthRequestMessage(7, u"ivan@example.ru", u"N", u"T"), 0x8, "ivan@example.ru",
         "AgAAAAIAAABOAAIAAABUAA==", false, false},
        {"multichat", ov::MultichatMessage(7, u"chat@conf.ru", u"T", "ivan@example.ru", u"Hi"),
         0x400000, "chat@conf.ru", hi, true, false},
        {"wake-up", ov::WakeUpMessage(7, u"ivan@example.ru", u"Hi"), 0x4080, "ivan@example.ru", hi,
         false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes body = ov::BuildIncomingMessage(k.m);
        Walk w{body};
        EXPECT_EQ(w.U32(), 7u);
        EXPECT_EQ(w.U32(), k.flags);
        EXPECT_EQ(w.Lps(), k.from);
        EXPECT_EQ(w.Lps(), k.text);
        // This slot is read before the multichat block only because no case sets both. A case with
        // both would need the block read first.
        if (k.rich) {
            EXPECT_EQ(w.Lps().substr(0, 3), "eAE");  // base64 of a zlib stream (0x78 0x01)
        }
        if (k.multichat) {
            // The block is itself one length-prefixed string with its own fields inside, so it
            // gets a second walk. It is copied into bb, which has to live as long as mw.
            std::string block = w.Lps();
            Bytes bb(block.begin(), block.end());
            Walk mw{bb};
            EXPECT_EQ(mw.U32(), 0u);
            EXPECT_EQ(mw.Lps(), std::string("T\0", 2));
            EXPECT_EQ(mw.Lps(), "ivan@example.ru");
            EXPECT_EQ(mw.at, bb.size());
        }
        if (!k.rich) {
            // The slot is present even without rich text, as a string of length zero, and leaving
            // it out would shorten the body by four bytes.
            EXPECT_EQ(w.U32(), 0u);  // the empty rich-text slot
        }
        // Together with the reads above this proves that no field is missing and that none
        // follows.
        EXPECT_EQ(w.at, body.size());
    }
}

TEST(FakeOvtpBodies, ConferenceLetterCarriesFlagsTypeEncodedTitleAndMemberPart) {
    std::string l = ov::BuildMimeLetter(ov::MultichatLetter(u"chat@conf.ru", u"ivan@example.ru",
                                                            u"T", 3, u"Hi", {"a@b.ru", "c@d.ru"}));
    // Each piece is searched for separately, so the order of the single header lines is not
    // checked. The long last piece does fix the order and spacing of the parts. The flags are
    // written in hex without a prefix, 400000 for 0x400000.
    for (const char* line :
         {"From: chat@conf.ru\r\n", "Sender: ivan@example.ru\r\n",
          "Subject: =?UTF-16LE?B?VAA=?=\r\n",  // "T" in UTF-16LE
          "X-OVTP-Flags: 400000\r\n", "X-OVTP-Multichat-Type: 3\r\n",
          "Content-Type: multipart/alternative; boundary=----=_velotak_part\r\n\r\n"
          "------=_velotak_part\r\nContent-Type: text/plain; charset=UTF-16LE\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\nSABpAA==\r\n------=_velotak_part\r\n"
          "Content-Type: application/x-ovtp+xml\r\n\r\n"
          "<members><member id=\"a@b.ru\"/><member id=\"c@d.ru\"/></members>\r\n"
          "------=_velotak_part--\r\n"})
        EXPECT_NE(l.find(line), std::string::npos) << line;
    // Even an empty line is CR LF CR LF, so two LFs are never neighbours unless a CR was left out.
    EXPECT_EQ(l.find("\n\n"), std::string::npos);  // every line break is CR LF
}

}  // namespace
