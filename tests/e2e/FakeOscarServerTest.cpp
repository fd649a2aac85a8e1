// Drives the fake OSCAR server with a bare loopback client whose bytes are put
// together by hand here: the whole sign-on, every refusal, malformed frames,
// pushed messages and the icon server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/RawSocket.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

using namespace std::chrono_literals;
namespace os = peers::oscar;

// ---- hand-made bytes ----
std::string B16(uint16_t v) {
    // High byte first, the order of the frame and SNAC headers and of the TLVs: 0x0110 becomes 01
    // 10.
    return {char(v >> 8), char(v & 0xFF)};
}
std::string B32(uint32_t v) {
    // The high half goes first, so 0x10020000 becomes 10 02 00 00.
    return B16(uint16_t(v >> 16)) + B16(uint16_t(v));
}
std::string L16(uint16_t v) {
    // Low byte first, for the bodies nested inside some TLVs, such as the type-2 message and the
    // stored offline messages: 27 becomes 1B 00.
    return {char(v & 0xFF), char(v >> 8)};
}
std::string L32(uint32_t v) {
    return L16(uint16_t(v)) + L16(uint16_t(v >> 16));
}
std::string Tlv(uint16_t type, const std::string& value) {
    // Type, length of the value, value: Tlv(1, "123456") is 00 01 00 06 and the six digits. An
    // empty value still takes four bytes, which matters wherever a block of TLVs is counted in
    // bytes.
    return B16(type) + B16(uint16_t(value.size())) + value;
}
std::string Snac(uint16_t family, uint16_t subtype, uint32_t id, const std::string& data,
                 uint16_t flags = 0) {
    // The header is ten bytes, 2 + 2 + 2 + 4, the size ReadSnac cuts off again.
    return B16(family) + B16(subtype) + B16(flags) + B32(id) + data;
}
uint16_t At16(const std::string& s, size_t at) {
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char is
    // signed. Reading past the end throws through at(), so a short reply fails the test instead of
    // giving a made-up number.
    return uint16_t(uint8_t(s.at(at)) << 8 | uint8_t(s.at(at + 1)));
}
std::string Str(const os::Bytes& b) {
    return std::string(b.begin(), b.end());
}
std::string Md5Text(const std::string& s) {
    // Gives the 16 raw digest bytes, as they travel in the protocol; Hex makes them readable where
    // a test compares text.
    auto d = os::Md5(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return std::string(d.begin(), d.end());
}
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable has to be unsigned: a negative char would index in front of the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
// A TLV list read by hand: type -> value (the first of a type).
std::map<uint16_t, std::string> Tlvs(const std::string& s, size_t at = 0) {
    std::map<uint16_t, std::string> out;
    // Stops quietly at a TLV whose length runs past the end and keeps those before it. Callers
    // look values up with [], which inserts an empty entry for a missing type, so count() on a
    // type has to come before [] on that same type.
    while (at + 4 <= s.size()) {
        uint16_t type = At16(s, at), length = At16(s, at + 2);
        if (at + 4 + length > s.size())
            break;
        out.emplace(type, s.substr(at + 4, length));
        at += 4 + length;
    }
    return out;
}

struct Frame {
    // Stays false after a time-out, a wrong start byte or a body shorter than announced; the other
    // fields mean something only once it is true.
    bool ok = false;
    uint8_t channel = 0;
    uint16_t sequence = 0;
    std::string data;
};

struct SnacIn {
    bool ok = false;
    uint16_t family = 0, subtype = 0, flags = 0;
    uint32_t id = 0;
    std::string data;
};

// ---- a bare client ----
class Client {
public:
    // The sequence number of the first frame is a parameter, so a test can recognise this client's
    // frames in the server's record and choose where the count starts.
    explicit Client(uint16_t port, uint16_t sequence = 1000) : m_socket(port), m_seq(sequence) {}
    bool Ok() const { return m_socket.Ok(); }

    bool SendFrame(uint8_t channel, const std::string& data) {
        // Six bytes of header come first: the start byte 0x2A, the channel, the sequence number
        // and the length of the data. The counter goes up by one per frame and wraps from 65535 to
        // 0 with its type.
        return m_socket.Send(std::string{0x2A, char(channel)} + B16(m_seq++) +
                             B16(uint16_t(data.size())) + data);
    }
    // Leaves m_seq alone, so the bytes must carry their own sequence number, and a later SendFrame
    // goes on from the old count.
    bool SendRaw(const std::string& bytes) { return m_socket.Send(bytes); }
    bool SendSnac(uint16_t family, uint16_t subtype, uint32_t id, const std::string& data) {
        return SendFrame(2, Snac(family, subtype, id, data));
    }
    Frame Read(int timeoutMs = 3000) {
        Frame f;
        // The header is read first because it holds the length of the rest. The time limit is
        // passed to both reads, so a frame that comes in slowly can take longer than timeoutMs in
        // all.
        std::string head = m_socket.Recv(6, timeoutMs);
        if (head.size() != 6 || head[0] != 0x2A)
            return f;
        f.channel = uint8_t(head[1]);
        f.sequence = At16(head, 2);
        uint16_t length = At16(head, 4);
        f.data = m_socket.Recv(length, timeoutMs);
        f.ok = f.data.size() == length;
        return f;
    }
    SnacIn ReadSnac(int timeoutMs = 3000) {
        SnacIn s;
        // Takes one frame off the connection whatever it is: a frame of another channel is
        // consumed and comes back as not ok. Tests that expect a sign-off therefore call Read,
        // which keeps the channel.
        Frame f = Read(timeoutMs);
        if (!f.ok || f.channel != 2 || f.data.size() < 10)
            return s;
        s.family = At16(f.data, 0);
        s.subtype = At16(f.data, 2);
        s.flags = At16(f.data, 4);
        // The id is the one header field of four bytes; an answer carries the id of its request,
        // while the notices the server pushes by itself carry 0.
        s.id = uint32_t(At16(f.data, 6)) << 16 | At16(f.data, 8);
        s.data = f.data.substr(10);
        s.ok = true;
        return s;
    }
    bool PeerClosed(int timeoutMs = 3000) {
        // Whatever the server still sent is read away first.
        for (int i = 0; i < 100; ++i) {
            if (!m_socket.Readable(timeoutMs))
                return false;
            if (m_socket.RecvOnce(timeoutMs).empty())
                return true;
        }
        return false;
    }

private:
    rawsock::Socket m_socket;
    uint16_t m_seq;
};

// Last part of the login hash, which is the MD5 of the key, the first eight bytes of the password
// and this text, in that order.
const std::string kSalt = "AOL Instant Messenger (SM)";
// The length is spelled out because the text starts with a zero byte; taken as a C string it would
// be empty.
const std::string kVersion1 = std::string("\0\0\0\1", 4);

// The common starting point: one account that is not refused (its code is 0) and a small contact
// list. Tests change their own copy before Begin, which moves it into the server.
os::Scenario BaseScenario() {
    os::Scenario s;
    s.accounts["123456"] = {"secret", 0};
    s.roster.groups = {{1, "Friends"}};
    // The fields are the UIN, the nickname, the group id, the item id, a flag and extra TLVs. An
    // empty nickname leaves out TLV 0x131, and the flag adds an empty TLV 0x66.
    s.roster.buddies = {{"100001", "Ann", 1, 11, false, {}},
                        {"100002", "Bob", 1, 12, true, {}},
                        {"100003", "", 1, 13, false, {}}};
    // Item counts of the leading pages; what is left goes on one more page. With {2}, the master
    // group and "Friends" fill page one and the three buddies follow on page two.
    s.roster.pages = {2};
    return s;
}

class FakeOscarServerTest : public ::testing::Test {
protected:
    void Begin(os::Scenario s = BaseScenario()) {
        // Replaces the server of an earlier Begin, which lets a test loop over several scenarios.
        // Ports and connection ids taken from the old server are void afterwards.
        m_server = std::make_unique<os::FakeOscarServer>(std::move(s));
        ASSERT_TRUE(m_server->Start());
    }

    // Hello both ways on a new connection.
    void Greet(Client& c) {
        ASSERT_TRUE(c.Ok());
        // The server speaks first, so its hello is read before the client's is sent. An ASSERT
        // that fails here leaves Greet alone; the caller goes on and fails at its next read.
        Frame hello = c.Read();
        ASSERT_TRUE(hello.ok);
        EXPECT_EQ(hello.channel, 1);
        EXPECT_EQ(hello.data, kVersion1);
        ASSERT_TRUE(c.SendFrame(1, kVersion1));
    }

    // Key and login request; returns the authorisation reply (or the key
    // request's refusal).
    SnacIn Login(Client& c, const std::string& uin, const std::string& password) {
        // Two exchanges on one connection: the request with id 1 asks for a key, the one with id 2
        // sends the hash made with it. The fixed ids let the refusal tests see which of the two
        // was answered.
        Greet(c);
        c.SendSnac(0x17, 6, 1, Tlv(1, uin) + Tlv(0x4B, "") + Tlv(0x5A, ""));
        SnacIn key = c.ReadSnac();
        // A refusal at this stage arrives as subtype 3 instead of 7. Returning it unchanged means
        // that no login request is sent, which the refusal test counts on.
        if (!key.ok || key.subtype != 7)
            return key;
        EXPECT_EQ(key.id, 1u);
        // The key comes with a two-byte length in front; the size check below fails if fewer bytes
        // follow than it announces.
        uint16_t length = At16(key.data, 0);
        std::string k = key.data.substr(2, length);
        EXPECT_EQ(k.size(), length);
        // The password is cut to eight bytes here, as the server does on its side; without that,
        // the two hashes of a longer password would differ.
        std::string hash = Md5Text(k + password.substr(0, 8) + kSalt);
        c.SendSnac(0x17, 2, 2,
                   Tlv(1, uin) + Tlv(3, "ICQ Client") + Tlv(0x25, hash) + Tlv(0x16, B16(266)) +
                       Tlv(0x17, B16(20)) + Tlv(0x18, B16(52)) + Tlv(0x19, B16(0)) +
                       Tlv(0x1A, B16(3002)) + Tlv(0x14, B32(1085)) + Tlv(0x0F, "en") +
                       Tlv(0x0E, "us"));
        SnacIn reply = c.ReadSnac();
        EXPECT_EQ(reply.id, 2u);
        return reply;
    }

    // Up to client ready, every reply read.
    std::unique_ptr<Client> ReadyClient(const std::string& uin = "123456",
                                        const std::string& password = "secret") {
        Client login(m_server->LoginPort());
        SnacIn auth = Login(login, uin, password);
        // TLV 6 of the authorisation reply is the cookie that opens the service connection. After
        // a refusal it is missing and the lookup gives an empty string.
        std::string cookie = Tlvs(auth.data)[6];
        login.SendFrame(4, "");
        // The second connection counts from 2000 and the login connection from 1000, so their
        // frames can be told apart in the record.
        auto c = std::make_unique<Client>(m_server->ServicePort(), 2000);
        Frame hello = c->Read();
        EXPECT_EQ(hello.data, kVersion1);
        c->SendFrame(1, kVersion1 + Tlv(6, cookie));
        EXPECT_EQ(c->ReadSnac().subtype, 3);
        // Every request with an answer is followed by its read, so the connection has no reply
        // waiting when the client is handed over and a test's first read gets what the test itself
        // caused.
        c->SendSnac(1, 0x17, 1, B16(1) + B16(4) + B16(0x13) + B16(4));
        EXPECT_EQ(c->ReadSnac().subtype, 0x18);
        c->SendSnac(1, 6, 2, "");
        EXPECT_EQ(c->ReadSnac().subtype, 7);
        // The acknowledgement of the rate class has no answer, so the list is asked for straight
        // after it.
        c->SendSnac(1, 8, 3, B16(1));
        c->SendSnac(0x13, 4, 4, "");
        // Bit 0 of the flags says that more pages follow. The loop ends on the page without it,
        // having read that page too, so the number of pages does not matter here.
        for (SnacIn page = c->ReadSnac(); page.ok && page.flags & 1; page = c->ReadSnac()) {
            EXPECT_EQ(page.subtype, 6);
        }
        // Nothing answers client ready, so on return the server may not have read it yet. Tests
        // that need the server to know wait with WaitForReady or WaitUntil first.
        c->SendSnac(1, 2, 5, "");
        return c;
    }

    // The open service connection the account is signed on through; 0 when none.
    uint64_t ReadyConnectionOf(const std::string& uin) {
        uint64_t id = 0;
        for (const auto& c : m_server->Connections()) {
            // Connections of earlier sign-ons stay in the list, hence the check for closed ones.
            // If several match, the last one wins; 0 is free to mean none because ids start at 1.
            if (c.uin == uin && c.ready && !c.closed)
                id = c.id;
        }
        return id;
    }

    // Accounts 123456 and 654321, each signed on with an empty list that the
    // server keeps: what one sends the other can get.
    std::pair<std::unique_ptr<Client>, std::unique_ptr<Client>> TwoReadyAccounts() {
        os::Scenario s = BaseScenario();
        s.accounts["654321"] = {"secret", 0};
        // keepLists lets the server keep a list per account, and the empty roster below starts
        // both without contacts, so no notice about a contact mixes with the messages under test.
        s.keepLists = true;
        s.roster = {};
        Begin(s);
        auto from = ReadyClient("123456");
        auto to = ReadyClient("654321");
        // The two clients return before the server has necessarily read their last SNAC, so the
        // server's own view is polled until both are ready.
        const bool ready = m_server->WaitUntil(
            [&] {
                int up = 0;
                for (const auto& c : m_server->Connections()) up += c.ready && !c.closed ? 1 : 0;
                return up == 2;
            },
            2000ms);
        if (!ready) {
            // ASSERT cannot be used in a function that returns a value. The failure is recorded
            // and a pair of null pointers returned, which is why callers check both before using
            // them.
            ADD_FAILURE() << "the two accounts did not both sign on";
            return {};
        }
        return {std::move(from), std::move(to)};
    }

    // Outlives the clients a test keeps as local variables, so those disconnect while the server
    // still runs.
    std::unique_ptr<os::FakeOscarServer> m_server;
};

// ------------------------------------------------------------------- MD5

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// The lengths go over the block edges: the 62-character text leaves no room in its 64-byte block
// for the padding and length, so a second block is needed, and the 80-byte text is longer than one
// block by itself.
TEST(FakeOscarMd5, MatchesTheRfcVectors) {
    struct Case {
        std::string in, hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Md5Text(c.in)), c.hex) << c.in.size() << " bytes";
}

TEST(FakeOscarMd5, LoginHashTakesEightPasswordBytesOnly) {
    os::Bytes key = {'1', '2', '3'};
    auto longer = os::LoginHash(key, "abcdefgh-and-more", kSalt);
    auto cut = os::LoginHash(key, "abcdefgh", kSalt);
    EXPECT_EQ(longer, cut);
    EXPECT_EQ(Str(os::Bytes(cut.begin(), cut.end())), Md5Text("123abcdefgh" + kSalt));
    // Seven bytes must give another hash than eight, which shows that the cut comes after the
    // eighth byte and not before it.
    EXPECT_NE(os::LoginHash(key, "abcdefg", kSalt), cut);
}

// ------------------------------------------------------------- sign-on

TEST_F(FakeOscarServerTest, WholeSignOnAnswersEveryStepInOrder) {
    os::Scenario s = BaseScenario();
    // A message due right after client ready. It is read near the end, where it also shows that
    // nothing else was sent in between.
    s.afterReady = {os::Channel1Message("100001", "hello", 0)};
    Begin(s);

    Client login(m_server->LoginPort(), 700);
    SnacIn auth = Login(login, "123456", "secret");
    ASSERT_TRUE(auth.ok);
    EXPECT_EQ(auth.family, 0x17);
    EXPECT_EQ(auth.subtype, 3);
    auto tlvs = Tlvs(auth.data);
    EXPECT_EQ(tlvs[1], "123456");
    // TLV 8 carries the refusal code, so a sign-on that succeeds must not have one. The count is
    // taken before [8] could add an empty entry.
    EXPECT_EQ(tlvs.count(8), 0u);
    EXPECT_EQ(tlvs[5], "127.0.0.1:" + std::to_string(m_server->ServicePort()));
    std::string cookie = tlvs[6];
    ASSERT_FALSE(cookie.empty());
    // A frame on channel 4 is the client's goodbye; the server closes in answer and records
    // "signed off by client", which is checked at the end.
    login.SendFrame(4, "");
    EXPECT_TRUE(login.PeerClosed());

    // Starts at 30000 so that the record can be checked by number: the hello and 13 SNACs must
    // come out as 30000 to 30013.
    Client c(m_server->ServicePort(), 30000);
    Frame hello = c.Read();
    EXPECT_EQ(hello.channel, 1);
    EXPECT_EQ(hello.data, kVersion1);
    c.SendFrame(1, kVersion1 + Tlv(6, cookie));
    SnacIn families = c.ReadSnac();
    EXPECT_EQ(families.family, 1);
    EXPECT_EQ(families.subtype, 3);
    EXPECT_EQ(families.data, B16(1) + B16(0x13) + B16(2) + B16(3) + B16(0x15) + B16(4) + B16(9));

    // Pairs of family and version, in the order the client names them. The request adds family
    // 0x10, which the server did not offer, and the reply must be the list without that pair.
    std::string asked = B16(1) + B16(4) + B16(0x13) + B16(4) + B16(2) + B16(1) + B16(3) + B16(1) +
                        B16(0x15) + B16(1) + B16(4) + B16(1) + B16(9) + B16(1);
    c.SendSnac(1, 0x17, 1, asked + B16(0x10) + B16(1));
    SnacIn versions = c.ReadSnac();
    EXPECT_EQ(versions.subtype, 0x18);
    EXPECT_EQ(versions.id, 1u);
    EXPECT_EQ(versions.data, asked) << "family 0x10 was not offered";

    c.SendSnac(1, 6, 2, "");
    SnacIn rates = c.ReadSnac();
    ASSERT_EQ(rates.subtype, 7);
    EXPECT_EQ(rates.id, 2u);
    // Two bytes for the number of classes, 35 for the one class, and at least the four bytes that
    // open its group.
    ASSERT_GE(rates.data.size(), 2u + 35u + 4u);
    EXPECT_EQ(At16(rates.data, 0), 1);  // one class
    EXPECT_EQ(At16(rates.data, 2), 1);  // of id 1
    // Joins two 16-bit reads into one big-endian 32-bit value.
    auto at32 = [&](size_t at) {
        return uint32_t(At16(rates.data, at)) << 16 | At16(rates.data, at + 2);
    };
    // The class the public servers send: window, clear, alert, limit,
    // disconnect, current and maximum level.
    const uint32_t levels[] = {80, 2500, 2000, 1500, 800, 3433, 6000};
    // The levels start at offset 4, after the class count and the class id, and are four bytes
    // apart: field 0 at 4, field 6 at 28.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(at32(4 + 4 * i), levels[i]) << "field " << i;
    // The group follows the class at 2 + 35 = 37: the class id, the number of pairs, then four
    // bytes for each family and subtype. The size check shows that no byte is left over.
    size_t group = 2 + 35;
    EXPECT_EQ(At16(rates.data, group), 1);
    uint16_t pairs = At16(rates.data, group + 2);
    EXPECT_EQ(rates.data.size(), group + 4 + 4u * pairs) << "the groups end the reply";
    // Sending a message, family 4 subtype 6, must belong to the class, or a flood of messages
    // would go unmetered.
    EXPECT_NE(rates.data.find(B16(4) + B16(6)), std::string::npos);
    c.SendSnac(1, 8, 3, B16(1));

    // The seven information requests go out back to back.
    const std::pair<uint16_t, uint16_t> requests[] = {{1, 0x0E}, {0x13, 2}, {0x13, 4}, {2, 2},
                                                      {3, 2},    {4, 4},    {9, 2}};
    uint32_t id = 7;
    // The requests get ids 7 to 13 without a read in between, so the answers have to be matched by
    // id and must come in the order of the requests.
    for (auto [family, subtype] : requests) c.SendSnac(family, subtype, id++, "");
    // Eight answers to seven requests: the list request with id 9 is answered by two pages, the
    // first with flag 1 for more to come and the second with 0.
    struct Want {
        uint16_t family, subtype, flags;
        uint32_t id;
    } const want[] = {{1, 0x0F, 0, 7}, {0x13, 3, 0, 8}, {0x13, 6, 1, 9}, {0x13, 6, 0, 9},
                      {2, 3, 0, 10},   {3, 3, 0, 11},   {4, 5, 0, 12},   {9, 3, 0, 13}};
    std::vector<std::string> pages;
    for (const auto& w : want) {
        SnacIn r = c.ReadSnac();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.family, w.family);
        EXPECT_EQ(r.subtype, w.subtype);
        EXPECT_EQ(r.flags, w.flags);
        EXPECT_EQ(r.id, w.id);
        if (r.family == 1) {
            // The own info opens with the length of the UIN in one byte, then the UIN.
            EXPECT_EQ(r.data.substr(0, 7), std::string("\x06") + "123456");
        }
        if (r.family == 4) {
            EXPECT_EQ(r.data.size(), 16u);
        }
        if (r.family == 0x13 && r.subtype == 6)
            pages.push_back(r.data);
    }

    // Page 1: master group and the group; page 2: the three buddies.
    ASSERT_EQ(pages.size(), 2u);
    std::vector<std::string> names;
    for (const auto& p : pages) {
        ASSERT_GE(p.size(), 7u);
        EXPECT_EQ(p[0], 0);
        uint16_t count = At16(p, 1);
        // Items start after the version byte and the two-byte count.
        size_t at = 3;
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t nameLength = At16(p, at);
            names.push_back(p.substr(at + 2, nameLength));
            // An item is a two-byte name length, the name, then group, item id, type and TLV
            // length with two bytes each, then the TLVs. The TLV length is thus 6 bytes behind the
            // name; "Friends" with a 6-byte TLV takes 2 + 7 + 8 + 6 = 23 bytes.
            at += 2 + nameLength + 8 + At16(p, at + 2 + nameLength + 6);
        }
        // After the last item just the four-byte time may remain; a wrong length anywhere in the
        // page would move this position.
        EXPECT_EQ(at + 4, p.size()) << "each page ends with the change time";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "Friends", "100001", "100002", "100003"}));
    // Ann's nickname comes as TLV 0x131, and the flag set for Bob as the empty TLV 0x66.
    EXPECT_NE(pages[1].find(Tlv(0x131, "Ann")), std::string::npos);
    EXPECT_NE(pages[1].find(Tlv(0x66, "")), std::string::npos);

    // None of these three SNACs has an answer, so the next one read must be the scripted message.
    // It carries id 0 because it answers nothing.
    c.SendSnac(2, 4, 20, Tlv(5, std::string(160, '\x09')));
    c.SendSnac(1, 0x1E, 21, Tlv(6, B32(0x10020000)));
    c.SendSnac(1, 2, 22, B16(1) + B16(4) + B16(0x0110) + B16(0x08E4));
    SnacIn pushed = c.ReadSnac();
    EXPECT_EQ(pushed.family, 4);
    EXPECT_EQ(pushed.subtype, 7);
    EXPECT_EQ(pushed.id, 0u);

    ASSERT_TRUE(m_server->WaitForReady(2000ms));
    EXPECT_EQ(m_server->SignOnAttempts(os::Server::Login), 1);
    EXPECT_EQ(m_server->SignOnAttempts(os::Server::Service), 1);
    EXPECT_TRUE(m_server->Violations().empty());
    auto conns = m_server->Connections();
    // Connections are listed in the order they came in: the login connection first, the service
    // connection second.
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].uin, "123456");
    EXPECT_TRUE(m_server->WaitForClosed(conns[0].id, 2000ms));
    EXPECT_EQ(m_server->Connection(conns[0].id)->closeReason, "signed off by client");
    auto snacs = m_server->SnacsOn(conns[1].id);
    // Versions, rates and their acknowledgement, the seven requests and the last three SNACs make
    // 13. The frames number one more, since the hello is a frame without a SNAC.
    ASSERT_EQ(snacs.size(), 13u);
    EXPECT_EQ(snacs[0].family, 1);
    EXPECT_EQ(snacs[0].subtype, 0x17);
    EXPECT_EQ(Str(snacs[0].data), asked + B16(0x10) + B16(1));
    EXPECT_EQ(snacs[12].subtype, 2);
    EXPECT_EQ(snacs[12].requestId, 22u);
    auto frames = m_server->FramesOn(conns[1].id);
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_EQ(frames[0].channel, 1);
    EXPECT_EQ(frames[0].sequence, 30000);
    EXPECT_EQ(frames[13].sequence, 30013);
}

TEST_F(FakeOscarServerTest, ServerFramesCountUpFromTheScenarioStart) {
    os::Scenario s = BaseScenario();
    // Two below the wrap, so the hello gets 0xFFFE, the first answer 0xFFFF and the second 0, all
    // within three frames.
    s.serverSequenceStart = 0xFFFE;
    Begin(s);
    Client c(m_server->LoginPort());
    Frame hello = c.Read();
    EXPECT_EQ(hello.sequence, 0xFFFE);
    c.SendFrame(1, kVersion1);
    c.SendSnac(0x17, 6, 9, Tlv(1, "123456"));
    Frame key = c.Read();
    EXPECT_EQ(key.sequence, 0xFFFF);
    c.SendSnac(0x17, 6, 10, Tlv(1, "123456"));
    EXPECT_EQ(c.Read().sequence, 0) << "wraps";
}

TEST_F(FakeOscarServerTest, ClientSequenceGapsAreViolations) {
    Begin();
    Client c(m_server->LoginPort(), 5);
    Greet(c);                                  // 5
    c.SendSnac(0x17, 6, 1, Tlv(1, "123456"));  // 6
    ASSERT_TRUE(c.ReadSnac().ok);
    // Written by hand so that the client's own counter does not correct the number. The violation
    // names the connection, the number that came and the last good one.
    c.SendRaw(std::string{0x2A, 5} + B16(9) + B16(0));  // 9 instead of 7
    ASSERT_TRUE(m_server->WaitUntil([&] { return !m_server->Violations().empty(); }, 2000ms));
    EXPECT_EQ(m_server->Violations()[0], "connection 1: sequence 9 after 6");
}

// ---------------------------------------------------------------- rates

// What one SNAC of the class gets, ms after the one before it.
struct RateStep {
    // The gap lies in front of each SNAC of the step, the first included: {2000, 3} moves the
    // clock on by six seconds in all.
    int gapMs;
    int count;  // SNACs in a row with that gap
};

struct RateOutcome {
    // The codes are 2 for a warning, 3 for being limited and 4 for being cleared again.
    std::vector<uint16_t> notices;  // codes of (1,0x0A), in order
    int dropped = 0;
    bool disconnected = false;
};

RateOutcome Meter(const os::Bytes& reply, const std::vector<RateStep>& steps) {
    os::RateMeter meter;
    // The clock is read once and then moved by hand, so minutes of traffic are played through
    // without waiting and the counts come out the same on each run.
    auto now = os::RateMeter::Clock::now();
    EXPECT_TRUE(meter.Load(reply, now));
    RateOutcome out;
    for (const RateStep& step : steps) {
        // Stops at the disconnect, so a step may name more SNACs than are counted; the flood case
        // offers 400 and ends well before that.
        for (int i = 0; i < step.count && !out.disconnected; ++i) {
            now += std::chrono::milliseconds(step.gapMs);
            os::RateMeter::Verdict v = meter.Count(0x0004, 0x0006, now);
            if (v.notice) {
                EXPECT_EQ(v.notice->family, 1);
                EXPECT_EQ(v.notice->subtype, 0x0A);
                // The code is the first two bytes of the notice, high byte first.
                out.notices.push_back(uint16_t(v.notice->data.at(0) << 8 | v.notice->data.at(1)));
            }
            out.dropped += v.dropped ? 1 : 0;
            out.disconnected = v.disconnect;
        }
    }
    return out;
}

TEST(FakeOscarRates, TheServerWarnsLimitsClearsAndDisconnectsByTheAverage) {
    // The class holds family 4 alone, the family of the SNAC that Meter counts.
    const os::Bytes publicClass = os::RateReply(os::kPublicRateClass, {0x0004});
    struct Case {
        const char* name;
        os::Bytes reply;
        std::vector<RateStep> steps;
        std::vector<uint16_t> notices;
        int dropped;
        bool disconnected;
    } const cases[] = {
        // A message every two seconds keeps well above the alert line.
        {"calm", publicClass, {{2000, 200}}, {}, 0, false},
        // Back to back, the average falls from 3433 under 2000 after about
        // forty SNACs, under 1500 after some twenty more, and under 800
        // after another fifty: warned, limited (and dropped), disconnected.
        {"flood", publicClass, {{1, 400}}, {2, 3}, 50, true},
        // Warned, then a long pause brings the average back over the clear line.
        {"warned, then calm", publicClass, {{1, 45}, {90000, 1}}, {2, 4}, 0, false},
        // Limited SNACs are dropped until the average is back over the clear line.
        {"limited, then calm", publicClass, {{1, 70}, {2000, 3}, {120000, 1}}, {2, 3, 4}, 8, false},
        // So wide a class never holds anybody back.
        {"loose", os::RateReply(os::kLooseRateClass, {0x0004}), {{1, 1000}}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateOutcome out = Meter(c.reply, c.steps);
        EXPECT_EQ(out.notices, c.notices);
        EXPECT_EQ(out.dropped, c.dropped);
        EXPECT_EQ(out.disconnected, c.disconnected);
    }
}

TEST(FakeOscarRates, OnlyTheSnacsOfAClassAreMeteredAndAReplyThatDoesNotReadMetersNothing) {
    os::RateMeter meter;
    auto now = os::RateMeter::Clock::now();
    // The class covers family 0x13, so messages of family 4 pass unmetered even 500 at the same
    // instant, and so does subtype 0x22, just past the end of the range.
    ASSERT_TRUE(meter.Load(os::RateReply(os::kPublicRateClass, {0x0013}), now));
    for (int i = 0; i < 500; ++i) {
        EXPECT_FALSE(meter.Count(0x0004, 0x0006, now).notice);
        EXPECT_FALSE(meter.Count(0x0013, 0x0022, now).notice) << "subtypes 1 to 0x21 only";
    }
    EXPECT_TRUE(meter.Count(0x0013, 0x0008, now).classId == 1);
    os::Bytes cut = os::RateReply(os::kPublicRateClass, {0x0013});
    // One byte short is enough to refuse the reply. A failed Load also drops the class loaded
    // before, so the meter is inactive afterwards instead of going on with old limits.
    cut.pop_back();
    EXPECT_FALSE(meter.Load(cut, now));
    EXPECT_FALSE(meter.Active());
    EXPECT_FALSE(meter.Load({0x00}, now));
    EXPECT_FALSE(meter.Active());
}

TEST_F(FakeOscarServerTest, AFloodIsWarnedDroppedWithAnErrorAndDisconnected) {
    Begin();
    auto c = ReadyClient();
    ASSERT_TRUE(m_server->WaitForReady(2000ms));
    // Unanswered SNACs, back to back: what comes back is the rate's alone.
    uint32_t id = 100;
    for (int i = 0; i < 200; ++i) c->SendSnac(0x13, 0x11, id++, "");
    std::vector<uint16_t> notices;
    std::vector<SnacIn> errors;
    // Reads until a read fails, which happens when the server has closed or nothing has come for
    // the time limit. The warning, the limit notice and the errors arrive mixed on the way.
    for (SnacIn in = c->ReadSnac(); in.ok; in = c->ReadSnac()) {
        if (in.family == 1 && in.subtype == 0x0A) {
            // A notice is the two-byte code and then the whole 35-byte class, whose id comes
            // first.
            ASSERT_EQ(in.data.size(), 2u + 35u);
            notices.push_back(At16(in.data, 0));
            EXPECT_EQ(At16(in.data, 2), 1) << "class 1";
        } else if (in.subtype == 1) {
            errors.push_back(in);
        }
    }
    EXPECT_EQ(notices, (std::vector<uint16_t>{2, 3}));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].family, 0x13);
    // A dropped SNAC is answered in its own family with subtype 1 and the code 2.
    EXPECT_EQ(errors[0].data, B16(2));
    const auto conns = m_server->Connections();
    ASSERT_TRUE(m_server->WaitForClosed(conns.back().id, 2000ms));
    EXPECT_EQ(m_server->Connection(conns.back().id)->closeReason, "disconnected for the rate");
    const auto violations = m_server->Violations();
    int droppedRecords = 0;
    // The server records the SNACs it dropped as well and marks them, so the number it dropped can
    // be counted on its side, whatever the client managed to read.
    for (const auto& r : m_server->SnacsOf(0x13, 0x11)) droppedRecords += r.rateDropped ? 1 : 0;
    // One violation per dropped SNAC: each answered with an error, the last one
    // with the disconnect. The client may read fewer errors than were sent: the
    // server closes with the rest of the flood unread, and the reset that
    // follows discards what the client had not read yet.
    ASSERT_EQ(violations.size(), size_t(droppedRecords));
    EXPECT_NE(violations.back().find("below the disconnect level"), std::string::npos);
    // Strictly less: the last dropped SNAC brings the disconnect and no error of its own.
    EXPECT_LT(errors.size(), size_t(droppedRecords));
}

TEST_F(FakeOscarServerTest, LooseRatesAskedForByNameHoldNobodyBack) {
    os::Scenario s = BaseScenario();
    s.rateLimits = os::RateLimits::Loose;
    Begin(s);
    auto c = ReadyClient();
    ASSERT_TRUE(m_server->WaitForReady(2000ms));
    // 300 SNACs, ids 100 to 399, that get no answer. The request after them is the marker: if its
    // answer is the first thing read, no notice or error was sent before it.
    for (uint32_t id = 100; id < 400; ++id) c->SendSnac(0x13, 0x11, id, "");
    c->SendSnac(1, 0x0E, 500, "");
    SnacIn own = c->ReadSnac();
    EXPECT_EQ(own.subtype, 0x0F) << "nothing about the rate came before the answer";
    EXPECT_TRUE(m_server->Violations().empty());
}

// ------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    // Forced on the whole scenario with a code, whether it comes at the key request already, and
    // how many times it applies (0 for no limit); accountCode below belongs to the one account
    // instead.
    os::LoginRefusal refusal;
    uint16_t accountCode;
    std::string uin, password;
    // Tells which request is refused: the key request, so the reply has id 1 and no login request
    // follows, or the login request with id 2.
    bool atKey;
    uint16_t code;
};

class FakeOscarRefusal : public FakeOscarServerTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FakeOscarRefusal, AnswersWithTheCodeAndNoAddress) {
    const RefusalCase& p = GetParam();
    os::Scenario s = BaseScenario();
    s.refusal = p.refusal;
    s.accounts["123456"].refusalCode = p.accountCode;
    Begin(s);
    Client c(m_server->LoginPort());
    SnacIn reply = Login(c, p.uin, p.password);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.family, 0x17);
    EXPECT_EQ(reply.subtype, 3);
    EXPECT_EQ(reply.id, p.atKey ? 1u : 2u);
    auto tlvs = Tlvs(reply.data);
    // A refusal names the account and the code and gives neither an address nor a cookie, so a
    // client has nothing to continue with.
    EXPECT_EQ(tlvs[8], B16(p.code));
    EXPECT_EQ(tlvs[1], p.uin);
    EXPECT_EQ(tlvs.count(5), 0u);
    EXPECT_EQ(tlvs.count(6), 0u);
    EXPECT_EQ(m_server->SnacsOf(0x17, 2).size(), p.atKey ? 0u : 1u);
}

// The last case sends "secretXX" for the stored "secret". Both X are within the first eight bytes
// and so are hashed, which makes it a wrong password; the test after this one covers a tail beyond
// the eighth byte. The names become part of the test names and have to differ.
INSTANTIATE_TEST_SUITE_P(
    FakeOscarCodes, FakeOscarRefusal,
    ::testing::Values(
        RefusalCase{"Forced4", {4, false, 0}, 0, "123456", "secret", false, 4},
        RefusalCase{"Forced5", {5, false, 0}, 0, "123456", "secret", false, 5},
        RefusalCase{"Forced24", {24, false, 0}, 0, "123456", "secret", false, 24},
        RefusalCase{"ForcedOther", {0x1D, false, 0}, 0, "123456", "secret", false, 0x1D},
        RefusalCase{"AtKeyRequest", {24, true, 0}, 0, "123456", "secret", true, 24},
        RefusalCase{"AccountBlocked", {}, 0x11, "123456", "secret", false, 0x11},
        RefusalCase{"UnknownUin", {}, 0, "654321", "secret", false, 4},
        RefusalCase{"WrongPassword", {}, 0, "123456", "secreT", false, 5},
        RefusalCase{"PasswordPastEightBytesStillChecked", {}, 0, "123456", "secretXX", false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeOscarServerTest, PasswordBeyondEightBytesCountsOnlyByItsFirstEight) {
    os::Scenario s = BaseScenario();
    s.accounts["777777"] = {"12345678abc", 0};
    Begin(s);
    Client c(m_server->LoginPort());
    // The client hashes only "12345678", so any tail is accepted.
    SnacIn reply = Login(c, "777777", "12345678zzz");
    EXPECT_EQ(Tlvs(reply.data).count(8), 0u);
    EXPECT_EQ(Tlvs(reply.data).count(6), 1u);
}

TEST_F(FakeOscarServerTest, AcceptAnyAccountSignsOnEveryUinAndPasswordButForcedRefusals) {
    const struct {
        std::string uin, password;
        os::LoginRefusal refusal;
        uint16_t code;  // 0: signed on
    } cases[] = {
        {"123456", "secret", {}, 0},
        {"123456", "wrong", {}, 0},
        {"987654321", "anything", {}, 0},
        {"42", "", {}, 0},
        {"987654321", "anything", {0x18, false, 0}, 0x18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uin + "/" + c.password);
        os::Scenario s = BaseScenario();
        s.acceptAnyAccount = true;
        s.refusal = c.refusal;
        // A new server for each case, since the scenario is handed over when the server is made.
        // The login client of the round before is gone by then.
        Begin(s);
        Client login(m_server->LoginPort());
        auto tlvs = Tlvs(Login(login, c.uin, c.password).data);
        EXPECT_EQ(tlvs[1], c.uin);
        if (c.code) {
            EXPECT_EQ(tlvs[8], B16(c.code));
            EXPECT_EQ(tlvs.count(6), 0u);
            // A refused sign-on has no address or cookie to check.
            continue;
        }
        EXPECT_EQ(tlvs.count(8), 0u);
        EXPECT_EQ(tlvs[5], "127.0.0.1:" + std::to_string(m_server->ServicePort()));
        EXPECT_FALSE(tlvs[6].empty());
    }
}

TEST_F(FakeOscarServerTest, RefusalTimesLetsTheNextSignOnThrough) {
    os::Scenario s = BaseScenario();
    // Code 1, at the login request, for one sign-on. The second attempt has to pass, and both
    // count as attempts at the login server.
    s.refusal = {1, false, 1};
    Begin(s);
    Client first(m_server->LoginPort());
    EXPECT_EQ(Tlvs(Login(first, "123456", "secret").data)[8], B16(1));
    Client second(m_server->LoginPort());
    auto tlvs = Tlvs(Login(second, "123456", "secret").data);
    EXPECT_EQ(tlvs.count(8), 0u);
    EXPECT_EQ(tlvs.count(6), 1u);
    EXPECT_EQ(m_server->SignOnAttempts(os::Server::Login), 2);
}

TEST_F(FakeOscarServerTest, CookieSignsOnOnceAndAnUnknownOneIsSignedOff) {
    Begin();
    Client login(m_server->LoginPort());
    std::string cookie = Tlvs(Login(login, "123456", "secret").data)[6];
    // The same cookie twice: the first use brings the family list on channel 2 and spends it, the
    // second brings a sign-off on channel 4 with code 1 in TLV 9, and then the close.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Client c(m_server->ServicePort());
        EXPECT_TRUE(c.Read().ok);
        c.SendFrame(1, kVersion1 + Tlv(6, cookie));
        Frame answer = c.Read();
        if (attempt == 0) {
            EXPECT_EQ(answer.channel, 2);
            continue;
        }
        EXPECT_EQ(answer.channel, 4);
        EXPECT_EQ(Tlvs(answer.data)[9], B16(1));
        EXPECT_TRUE(c.PeerClosed());
    }
    // The refused cookie does not count as a sign-on attempt at the service server.
    EXPECT_EQ(m_server->SignOnAttempts(os::Server::Service), 1);
}

// ------------------------------------------------------- malformed frames

std::string RawFrame(uint8_t channel, uint16_t sequence, const std::string& data) {
    // Builds the same layout as Client::SendFrame but with a sequence number given by the caller,
    // since the cases are put together before there is a client.
    return std::string{0x2A, char(channel)} + B16(sequence) + B16(uint16_t(data.size())) + data;
}

struct MalformedCase {
    const char* name;
    // When set, a valid hello numbered 0 goes first and the bytes carry 1; when not, the bytes are
    // the first frame and carry 0. The numbers follow on, so the fault under test is the one in
    // the bytes.
    bool greetFirst;
    std::string bytes;
    std::string reason;
};

class FakeOscarMalformed : public FakeOscarServerTest,
                           public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(FakeOscarMalformed, DropsOnlyThatConnectionAndSaysWhy) {
    const MalformedCase& p = GetParam();
    Begin();
    // Ids follow registration, which comes before the hello: bad is 1.
    Client bad(m_server->LoginPort(), 1);
    // Reading the hello before the second client connects fixes the order of the two, so the bad
    // connection is 1 and the good one 2.
    ASSERT_TRUE(bad.Read().ok);
    Client good(m_server->LoginPort(), 1);
    if (p.greetFirst)
        bad.SendRaw(std::string{0x2A, 1} + B16(0) + B16(4) + kVersion1);
    bad.SendRaw(p.bytes);
    EXPECT_TRUE(bad.PeerClosed());
    ASSERT_TRUE(m_server->WaitForClosed(1, 2000ms));
    EXPECT_EQ(m_server->Connection(1)->closeReason, p.reason);

    // The good connection was open during the failure and must still complete its hello and key
    // request.
    Greet(good);
    good.SendSnac(0x17, 6, 3, Tlv(1, "123456"));
    SnacIn key = good.ReadSnac();
    EXPECT_EQ(key.subtype, 7);
    EXPECT_EQ(key.id, 3u);
    EXPECT_FALSE(m_server->Connection(2)->closed);
}

// The lengths carry the cases: the short SNAC has 5 bytes where the header needs 10, the cut TLV
// announces 9 bytes and has none, and the short hello has 3 bytes of its 4.
INSTANTIATE_TEST_SUITE_P(
    FakeOscarFrames, FakeOscarMalformed,
    ::testing::Values(
        MalformedCase{"BadStartByte", true, std::string{0x2B, 2} + B16(1) + B16(0),
                      "frame start byte 0x2B"},
        MalformedCase{"ShortSnac", true, RawFrame(2, 1, std::string("\0\x17\0\6\0", 5)),
                      "SNAC shorter than its header"},
        MalformedCase{"TlvPastTheEnd", true, RawFrame(2, 1, Snac(0x17, 6, 1, B16(1) + B16(9))),
                      "key request TLVs cut short"},
        MalformedCase{"KeyRequestWithoutUin", true,
                      RawFrame(2, 1, Snac(0x17, 6, 1, Tlv(0x4B, ".."))),
                      "key request without a UIN"},
        MalformedCase{"HelloOfVersion2", false, RawFrame(1, 0, std::string("\0\0\0\2", 4)),
                      "sign-on frame is not version 1 with TLVs"},
        MalformedCase{"HelloCutShort", false, RawFrame(1, 0, std::string("\0\0\1", 3)),
                      "sign-on frame is not version 1 with TLVs"},
        MalformedCase{"SnacBeforeHello", false, RawFrame(2, 0, Snac(0x17, 6, 1, "")),
                      "SNAC before the sign-on frame"},
        MalformedCase{"SecondHello", true, RawFrame(1, 1, kVersion1), "a second sign-on frame"},
        MalformedCase{"UnknownChannel", true, RawFrame(9, 1, ""), "unknown channel 9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeOscarServerTest, MalformedListEditDropsTheServiceConnection) {
    Begin();
    auto c = ReadyClient();
    // An item whose TLV count claims more than follows.
    c->SendSnac(0x13, 8, 40, B16(6) + "100009" + B16(1) + B16(50) + B16(0) + B16(20) + "xx");
    EXPECT_TRUE(c->PeerClosed());
    // The connection has closed by now, but the server still finds it as one that became ready,
    // and that gives its id.
    auto ready = m_server->WaitForReady(100ms);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(m_server->WaitForClosed(ready->id, 2000ms));
    EXPECT_EQ(m_server->Connection(ready->id)->closeReason, "list item cut short");
}

// ------------------------------------------------------------ pushes

struct PushCase {
    const char* name;
    os::SnacOut snac;
    uint16_t family, subtype;
    std::string tailAfterCookie;  // the bytes after the 8-byte cookie; all when no cookie
    bool hasCookie;
};

std::string SenderBlock(const std::string& uin) {
    // The sender as it stands in a message: the length of the UIN in one byte, the UIN, a zero
    // word, the number of TLVs and then those three TLVs.
    return std::string(1, char(uin.size())) + uin + B16(0) + B16(3) + Tlv(1, B16(0x50)) +
           Tlv(6, B32(0)) + Tlv(3, B32(0x5F5E1000));
}

class FakeOscarPush : public FakeOscarServerTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(FakeOscarPush, ReachesTheReadyClientAsTheseBytes) {
    const PushCase& p = GetParam();
    Begin();
    auto c = ReadyClient();
    ASSERT_TRUE(m_server->WaitForReady(2000ms));
    // Needs a client that is ready, hence the wait above; without one the push is refused and
    // returns false.
    ASSERT_TRUE(m_server->PushToClient(p.snac));
    SnacIn in = c->ReadSnac();
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.family, p.family);
    EXPECT_EQ(in.subtype, p.subtype);
    EXPECT_EQ(in.flags, 0);
    EXPECT_EQ(in.id, 0u);
    if (p.hasCookie) {
        ASSERT_GE(in.data.size(), 8u);
        // The cookie is not known beforehand, so the comparison starts after its eight bytes. Hex
        // makes a difference readable when the check fails.
        EXPECT_EQ(Hex(in.data.substr(8)), Hex(p.tailAfterCookie));
    } else {
        EXPECT_EQ(Hex(in.data), Hex(p.tailAfterCookie));
    }
}

// The first part has zero bytes inside and so needs its length of 7. The 6 after it counts two
// words of two bytes and the two letters of "hi".
const std::string kTextFragment =
    std::string("\x05\x01\x00\x01\x01\x01\x01", 7) + B16(6) + B16(3) + B16(0) + "hi";
// The counts have to fit the bytes. The 27 covers 2 + 16 + 2 + 4 + 1 + 2, the 14 covers 2 + 12,
// the text length 3 includes the closing zero of "yo", and 38 is the length of the text in braces
// at the end.
const std::string kType2 = L16(27) + L16(8) + std::string(16, '\0') + L16(0) + L32(3) + "\x04" +
                           L16(0) + L16(14) + L16(0) + std::string(12, '\0') + "\x01" +
                           std::string(1, '\0') + L16(0) + L16(1) + L16(3) +
                           std::string("yo\0", 3) + L32(0) + L32(0x00FFFFFF) + L32(38) +
                           "{0946134E-4C7F-11D1-8222-444553540000}";
// Sixteen bytes; the last two are zeros and are added apart, since a C string would end at them.
const std::string kRelay =
    "\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54" + std::string(2, '\0');

// Expected bytes are written out by hand and not taken from the server's helpers, so a change of
// layout there shows up here. In the channel 4 case the text length 11 is "Bob", the separator,
// "please" and the closing zero: 3 + 1 + 6 + 1.
INSTANTIATE_TEST_SUITE_P(
    FakeOscarNotices, FakeOscarPush,
    ::testing::Values(
        PushCase{"Channel1", os::Channel1Message("100001", "hi", 3), 4, 7,
                 B16(1) + SenderBlock("100001") + Tlv(2, kTextFragment), true},
        PushCase{"Channel4Authorisation", os::Channel4Message("100002", 6, "Bob\xFEplease"), 4, 7,
                 B16(4) + SenderBlock("100002") +
                     Tlv(5, L32(100002) + "\x06" + std::string(1, '\0') + L16(11) +
                                std::string("Bob\xFEplease\0", 11)),
                 true},
        PushCase{"TypingBegun", os::TypingNotice("100003", 2), 4, 0x14,
                 std::string(8, '\0') + B16(1) + "\x06" + "100003" + B16(2), false},
        PushCase{"AuthorisationRequest", os::AuthorizationRequest("100004", "add me"), 0x13, 0x19,
                 "\x06" + std::string("100004") + B16(6) + "add me" + B16(0), false},
        PushCase{"AuthorisationGranted", os::AuthorizationReply("100004", 1, ""), 0x13, 0x1B,
                 "\x06" + std::string("100004") + "\x01" + B16(0) + B16(0), false},
        PushCase{"Offline", os::UserOffline("100001"), 3, 0x0C,
                 "\x06" + std::string("100001") + B16(0) + B16(0), false},
        PushCase{"OnlineAway", os::UserOnline("100001", 0x0001), 3, 0x0B,
                 "\x06" + std::string("100001") + B16(0) + B16(4) + Tlv(1, B16(0x50)) +
                     Tlv(6, B32(1)) + Tlv(0x0A, B32(0x7F000001)) + Tlv(3, B32(0x5F5E1000)),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeOscarServerTest, Channel2MessageCarriesTheType2BodyInARendezvous) {
    Begin();
    auto c = ReadyClient();
    ASSERT_TRUE(m_server->WaitForReady(2000ms));
    ASSERT_TRUE(m_server->PushToClient(os::Channel2Message("100001", "yo")));
    SnacIn in = c->ReadSnac();
    ASSERT_GE(in.data.size(), 8u);
    // The same cookie stands at the head of the message and again inside the rendezvous block, so
    // it is taken from the message to build what is expected.
    std::string cookie = in.data.substr(0, 8);
    std::string rendezvous =
        B16(0) + cookie + kRelay + Tlv(0x0A, B16(1)) + Tlv(0x0F, "") + Tlv(0x2711, kType2);
    EXPECT_EQ(Hex(in.data.substr(8)), Hex(B16(2) + SenderBlock("100001") + Tlv(5, rendezvous)));
}

TEST_F(FakeOscarServerTest, AfterReadyPushesFollowClientReadyInOrder) {
    os::Scenario s = BaseScenario();
    s.afterReady = {os::UserOnline("100001", 0), os::TypingNotice("100001", 2),
                    os::AddedNotice("100002")};
    Begin(s);
    auto c = ReadyClient();
    // The three notices come from different families, so a swap of two of them would show.
    const std::pair<uint16_t, uint16_t> want[] = {{3, 0x0B}, {4, 0x14}, {0x13, 0x1C}};
    for (auto [family, subtype] : want) {
        SnacIn in = c->ReadSnac();
        EXPECT_EQ(in.family, family);
        EXPECT_EQ(in.subtype, subtype);
    }
}

TEST_F(FakeOscarServerTest, AMessageReachesTheAccountItNamesWithTheSenderAndItsText) {
    auto [from, to] = TwoReadyAccounts();
    ASSERT_TRUE(from && to);
    const std::string cookie = "\x01\x02\x03\x04\x05\x06\x07\x08";
    const std::string text =
        Tlv(2, std::string("\x05\x01\x00\x01\x01", 5) + "\x01\x01" + B16(9) + B32(0) + "hello");
    // Channel 1, the UIN, the text, a request for an acknowledgement.
    from->SendSnac(4, 6, 30, cookie + B16(1) + "\x06" + "654321" + text + Tlv(3, ""));
    SnacIn in = to->ReadSnac();
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.family, 4);
    EXPECT_EQ(in.subtype, 7);
    // The client's own cookie and the channel pass through unchanged, while the name behind them
    // turns from the recipient into the sender.
    EXPECT_EQ(in.data.substr(0, 10), cookie + B16(1));
    EXPECT_EQ(in.data.substr(10, 7), "\x06" + std::string("123456"));
    EXPECT_EQ(in.data.substr(in.data.size() - text.size()), text) << "the text ends it as sent";
    // The server says it took the message, under the request's id: the
    // cookie, the channel and the recipient.
    SnacIn ack = from->ReadSnac();
    ASSERT_TRUE(ack.ok);
    EXPECT_EQ(ack.family, 4);
    EXPECT_EQ(ack.subtype, 0x0C);
    EXPECT_EQ(ack.id, 30u);
    EXPECT_EQ(ack.data, cookie + B16(1) + "\x06" + "654321");
    // Nobody else is told; a message to an account not signed on goes
    // nowhere, and one that asks for no acknowledgement gets none.
    from->SendSnac(4, 6, 31, cookie + B16(1) + "\x06" + "777777" + text);
    // Used as a marker: its answer is the next thing read, so neither an acknowledgement nor an
    // error came for the message before it.
    from->SendSnac(1, 0x0E, 32, "");
    EXPECT_EQ(from->ReadSnac().subtype, 0x0F);
    EXPECT_TRUE(m_server->Violations().empty());
}

// A link that stops answering without closing: what the client sends
// waits unread and what the server would send waits unsent; resumed, both
// go on in their order; dropped instead, nothing sent meanwhile is read.
TEST_F(FakeOscarServerTest, AStalledLinkHoldsBothWaysUntilItResumesOrIsDropped) {
    auto [from, to] = TwoReadyAccounts();
    ASSERT_TRUE(from && to);
    // The id is looked up before the stall, while the connection is known to be open and ready.
    const uint64_t fromId = ReadyConnectionOf("123456");
    ASSERT_NE(fromId, 0u);
    // Counts what the server has read on this connection, not what the client has sent; the
    // difference between the two is what a stall makes visible.
    auto requestsWithId = [&](uint32_t id) {
        int count = 0;
        for (const auto& snac : m_server->SnacsOn(fromId)) count += snac.requestId == id ? 1 : 0;
        return count;
    };
    const std::string text =
        Tlv(2, std::string("\x05\x01\x00\x01\x01", 5) + "\x01\x01" + B16(9) + B32(0) + "hi");
    ASSERT_TRUE(m_server->Stall(fromId));
    from->SendSnac(1, 0x0E, 40, "");
    to->SendSnac(4, 6, 41, std::string(8, '\x07') + B16(1) + "\x06" + "123456" + text);
    // Waits until the server has read the other account's message, so that its delivery to the
    // stalled link is already due when the silence is checked.
    ASSERT_TRUE(m_server->WaitUntil([&] { return !m_server->SnacsOf(4, 6).empty(); }, 2000ms));
    EXPECT_FALSE(from->ReadSnac(300).ok) << "nothing crosses a stalled link";
    EXPECT_EQ(requestsWithId(40), 0);

    ASSERT_TRUE(m_server->Resume(fromId));
    // The delivery was due before the stalled client's own request was read, so it comes out ahead
    // of that request's answer.
    SnacIn held = from->ReadSnac();
    EXPECT_EQ(held.subtype, 7) << "what waited to go out arrives first";
    SnacIn answer = from->ReadSnac();
    EXPECT_EQ(answer.subtype, 0x0F);
    EXPECT_EQ(answer.id, 40u);
    EXPECT_EQ(requestsWithId(40), 1);

    ASSERT_TRUE(m_server->Stall(fromId));
    from->SendSnac(1, 0x0E, 42, "");
    // The link is dropped while request 42 waits unread, and the record must show that it stayed
    // unread.
    ASSERT_TRUE(m_server->Drop(fromId));
    EXPECT_TRUE(m_server->WaitForClosed(fromId, 2000ms));
    EXPECT_TRUE(from->PeerClosed());
    EXPECT_EQ(requestsWithId(42), 0);
    EXPECT_TRUE(m_server->Violations().empty());
}

// Stalled as it reads a chosen SNAC: the server has read and done it, its
// answer waits with the link; the next SNAC of that kind passes freely.
TEST_F(FakeOscarServerTest, AStallAtASnacHoldsItsAnswerUntilTheLinkResumes) {
    auto [from, to] = TwoReadyAccounts();
    ASSERT_TRUE(from && to);
    const uint64_t fromId = ReadyConnectionOf("123456");
    ASSERT_NE(fromId, 0u);
    // Set on the running server once both accounts are signed on, so the stall cannot hit the
    // sign-on itself.
    m_server->UpdateScenario([](os::Scenario& s) { s.stallAtSnac = {{1, 0x0E}}; });
    from->SendSnac(1, 0x0E, 50, "");
    // Sent behind the request that stalls the link: it waits unread, and its answer has to come
    // second after the resume.
    from->SendSnac(1, 0x0E, 51, "");
    // The record is polled for request 50, since the client gets no sign that the server has read
    // it.
    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            for (const auto& snac : m_server->SnacsOn(fromId))
                if (snac.requestId == 50)
                    return true;
            return false;
        },
        2000ms));
    EXPECT_FALSE(from->ReadSnac(300).ok) << "the answer waits with the link";
    ASSERT_TRUE(m_server->Resume(fromId));
    for (uint32_t id : {50u, 51u}) {
        SnacIn answer = from->ReadSnac();
        EXPECT_EQ(answer.subtype, 0x0F);
        EXPECT_EQ(answer.id, id);
    }
    from->SendSnac(1, 0x0E, 52, "");
    EXPECT_EQ(from->ReadSnac().id, 52u) << "the knob stalls once";
    EXPECT_TRUE(m_server->Violations().empty());
}

// The type-2 message of an answer: the fixed head, the type, flags, status,
// priority and the counted text; then what follows the text.
std::string Type2Answer(uint8_t type, const std::string& text, const std::string& tail) {
    // The same fixed head as kType2 with 9 in place of 8: the 27 counts the bytes up to the 14,
    // and the 14 counts the two and twelve zeros after it.
    std::string head = L16(27) + L16(9) + std::string(16, '\0') + L16(0) + L32(3) + "\x04" +
                       L16(0) + L16(14) + L16(0) + std::string(12, '\0');
    // The flags byte is 0 for type 1 and 3 for the other types. The text length counts the closing
    // zero, so an empty text has length 1 and "Away" has 5.
    return head + char(type) + std::string(1, char(type == 1 ? 0 : 3)) + L16(0) + L16(0) +
           L16(uint16_t(text.size() + 1)) + text + std::string(1, '\0') + tail;
}

TEST_F(FakeOscarServerTest, AType2AnswerReachesTheAccountItNamesAndOneNotLaidOutIsRefused) {
    auto [from, to] = TwoReadyAccounts();
    ASSERT_TRUE(from && to);
    const std::string cookie = "\x01\x02\x03\x04\x05\x06\x07\x08";
    // The cookie, channel 2, the account named and reason 3, which the server checks along with
    // the layout of the message that follows.
    const std::string head = cookie + B16(2) + "\x06" + "654321" + B16(3);
    // An acknowledgement, then an automatic reply: each reaches the account
    // named, from the one that sent it.
    const std::string acknowledgement = Type2Answer(1, "", L32(0) + L32(0x00FFFFFF));
    const std::string reply = Type2Answer(0xE8, "Away", "");
    for (const std::string& message : {acknowledgement, reply}) {
        from->SendSnac(4, 0x0B, 40, head + message);
        SnacIn in = to->ReadSnac();
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(in.family, 4);
        EXPECT_EQ(in.subtype, 0x0B);
        // What arrives is what was sent, with the sender's UIN in place of the recipient's. Both
        // are six digits long, so the length byte stays the same.
        EXPECT_EQ(in.data, cookie + B16(2) + "\x06" + "123456" + B16(3) + message);
    }
    // Each of these is refused, the connection with it.
    const std::vector<std::string> wrong = {
        cookie + B16(1) + "\x06" + "654321" + B16(3) + acknowledgement,  // channel 1
        cookie + B16(2) + "\x06" + "654321" + B16(1) + acknowledgement,  // reason 1
        head + acknowledgement.substr(0, acknowledgement.size() - 1),    // colours cut short
        head + reply + "x",                                              // more after the reply
        head + Type2Answer(0x1A, "", ""),                                // not an answer
    };
    for (const std::string& data : wrong) {
        // Every refusal closes the connection, so each wrong message needs a client newly signed
        // on.
        auto sender = ReadyClient("123456");
        ASSERT_TRUE(
            m_server->WaitUntil([&] { return m_server->Connections().back().ready; }, 2000ms));
        // The newest connection is this sender's service connection, as its login connection was
        // made before it. The wait above makes sure that it has reached ready.
        const uint64_t id = m_server->Connections().back().id;
        sender->SendSnac(4, 0x0B, 41, data);
        EXPECT_TRUE(sender->PeerClosed());
        ASSERT_TRUE(m_server->WaitForClosed(id, 2000ms));
        EXPECT_EQ(m_server->Connection(id)->closeReason, "type-2 answer not as laid out");
    }
}

// ------------------------------------------------- scripted and built-in

// Each stored message carries its own send date (year, month, day, hour,
// minute) in the bytes after its sender.
TEST_F(FakeOscarServerTest, OfflineMessagesComeWithTheRequestIdAndTheirOwnDatesThenTheEnd) {
    os::Scenario s = BaseScenario();
    s.offlineMessages = {{"100002", "while away", 1, 0, {2025, 7, 4, 23, 59}},
                         {"100003", "later", 1, 0, {2026, 1, 2, 3, 4}}};
    Begin(s);
    auto c = ReadyClient();
    // The length 8 counts the UIN and two words, 4 + 2 + 2. The command 0x3C asks for the stored
    // messages, and the number 77 comes back in each of the replies.
    std::string request = L16(8) + L32(123456) + L16(0x3C) + L16(77);
    c->SendSnac(0x15, 2, 50, Tlv(1, request));
    SnacIn message = c->ReadSnac();
    EXPECT_EQ(message.subtype, 3);
    EXPECT_EQ(message.id, 50u);
    std::string body = Tlvs(message.data)[1];
    // Sender and year are low byte first, then one byte each for month, day, hour and minute: 0x17
    // is 23 and 0x3B is 59, the 23:59 of the scenario. The text length 11 includes the closing
    // zero.
    std::string after = L32(100002) + L16(2025) + "\x07\x04\x17\x3B\x01" + std::string(1, '\0') +
                        L16(11) + std::string("while away\0", 11);
    // The outer length is the eight fixed bytes and what follows them, here 8 + 25 = 33. The
    // command 0x41 marks a stored message and 0x42, below, the end.
    EXPECT_EQ(Hex(body),
              Hex(L16(uint16_t(8 + after.size())) + L32(123456) + L16(0x41) + L16(77) + after));
    SnacIn second = c->ReadSnac();
    after = L32(100003) + L16(2026) + "\x01\x02\x03\x04\x01" + std::string(1, '\0') + L16(6) +
            std::string("later\0", 6);
    EXPECT_EQ(Hex(Tlvs(second.data)[1]),
              Hex(L16(uint16_t(8 + after.size())) + L32(123456) + L16(0x41) + L16(77) + after));
    SnacIn end = c->ReadSnac();
    EXPECT_EQ(end.id, 50u);
    EXPECT_EQ(Hex(Tlvs(end.data)[1]),
              Hex(L16(9) + L32(123456) + L16(0x42) + L16(77) + std::string(1, '\0')));
    // Deleted on the server: a second fetch finds only the end.
    c->SendSnac(0x15, 2, 51, Tlv(1, L16(8) + L32(123456) + L16(0x3E) + L16(78)));
    c->SendSnac(0x15, 2, 52, Tlv(1, request));
    SnacIn again = c->ReadSnac();
    EXPECT_EQ(again.id, 52u);
    // The command stands at offset 6, after the length and the UIN, low byte first. At16 reads the
    // high byte first, so the end command 0x42 shows up as 0x4200.
    EXPECT_EQ(At16(Tlvs(again.data)[1], 6), 0x4200);
}

TEST_F(FakeOscarServerTest, ListEditsAreAcknowledgedItemByItemWithScriptedCodes) {
    os::Scenario s = BaseScenario();
    // One code for each item edited, used up across edits: the two items of the first edit take 0
    // and 14, and the next edit finds none left and gets 0.
    s.editResults = {0, 14};
    Begin(s);
    auto c = ReadyClient();
    std::string item1 = B16(6) + "100009" + B16(1) + B16(14) + B16(0) + B16(0);
    // The TLV length 4 is that of the one empty TLV; the first item has none and says 0.
    std::string item2 = B16(6) + "100010" + B16(1) + B16(15) + B16(0) + B16(4) + Tlv(0x131, "");
    c->SendSnac(0x13, 8, 60, item1 + item2);
    SnacIn ack = c->ReadSnac();
    EXPECT_EQ(ack.subtype, 0x0E);
    EXPECT_EQ(ack.id, 60u);
    EXPECT_EQ(ack.data, B16(0) + B16(14));
    c->SendSnac(0x13, 0x0A, 61, item1);
    EXPECT_EQ(c->ReadSnac().data, B16(0)) << "codes ran out: 0";
}

TEST_F(FakeOscarServerTest, ScriptedReplyReplacesTheBuiltInAnswerForItsTimes) {
    os::Scenario s = BaseScenario();
    // The first entry answers with two SNACs, one time: without an id of its own the SNAC takes
    // the request's, here 70, and the other keeps its fixed 99. The second entry has no SNACs and
    // a count of 0, so its request stays unanswered without a limit.
    s.replies = {{1, 0x0E, {{1, 0x0F, 0, std::nullopt, {0xAB}}, {1, 0x0F, 0, 99, {0xCD}}}, 1},
                 {4, 4, {}, 0}};
    Begin(s);
    auto c = ReadyClient();
    c->SendSnac(1, 0x0E, 70, "");
    SnacIn a = c->ReadSnac(), b = c->ReadSnac();
    EXPECT_EQ(a.id, 70u);
    EXPECT_EQ(a.data, "\xAB");
    EXPECT_EQ(b.id, 99u);
    EXPECT_EQ(b.data, "\xCD");
    c->SendSnac(4, 4, 71, "");  // left unanswered
    c->SendSnac(1, 0x0E, 72, "");
    SnacIn own = c->ReadSnac();
    EXPECT_EQ(own.id, 72u) << "the ICBM request got no answer; the own info is built in again";
    EXPECT_EQ(own.data.substr(0, 7), "\x06" + std::string("123456"));
}

// Lists the connections for the failure text: the id, the role and either the reason for the close
// or "open".
std::string Describe(const std::vector<os::ConnectionInfo>& infos) {
    std::string out;
    for (const auto& i : infos)
        out += std::to_string(i.id) + " " + os::ServerName(i.role) + " " +
               (i.closed ? i.closeReason : "open") + "; ";
    return out;
}

struct DropCase {
    const char* name;
    // Where the server is to close by itself; reason is the text it must record, which tells a
    // planned drop from a close for another cause.
    os::DropPoint point;
    std::string reason;
};

class FakeOscarDrop : public FakeOscarServerTest, public ::testing::WithParamInterface<DropCase> {
protected:
    // Walks a client up to the point and returns its connection, which the
    // server is to close there.
    std::unique_ptr<Client> Reach(os::DropPoint point) {
        using P = os::DropPoint;
        // These three points lie on the login connection, so no account needs to be signed on to
        // reach them.
        if (point == P::LoginAfterHello || point == P::LoginAfterKey ||
            point == P::LoginAtLoginRequest) {
            auto c = std::make_unique<Client>(m_server->LoginPort());
            if (point == P::LoginAfterHello) {
                EXPECT_TRUE(c->Read().ok);
            } else if (point == P::LoginAfterKey) {
                Greet(*c);
                c->SendSnac(0x17, 6, 1, Tlv(1, "123456"));
                EXPECT_EQ(c->ReadSnac().subtype, 7);
            } else {
                Greet(*c);
                // Sent without asking for a key, and with 16 filler bytes as the hash: the drop is
                // due as the request arrives, so the case expects the drop's reason and no
                // refusal.
                c->SendSnac(0x17, 2, 2, Tlv(1, "123456") + Tlv(0x25, std::string(16, 'x')));
            }
            return c;
        }
        if (point == P::ServiceAfterReady)
            return ReadyClient();
        if (point == P::IconAfterCookie) {
            auto main = ReadyClient();
            // The scripted push has to be read first, or the next read would take it for the
            // answer to the request for the icon service.
            EXPECT_EQ(main->ReadSnac().subtype, 0x0C);  // the push after ready
            main->SendSnac(1, 4, 80, B16(0x10));
            std::string cookie = Tlvs(main->ReadSnac().data)[6];
            auto icon = std::make_unique<Client>(m_server->IconPort());
            icon->Read();
            icon->SendFrame(1, kVersion1 + Tlv(6, cookie));
            return icon;
        }
        Client login(m_server->LoginPort());
        std::string cookie = Tlvs(Login(login, "123456", "secret").data)[6];
        auto c = std::make_unique<Client>(m_server->ServicePort());
        c->Read();
        c->SendFrame(1, kVersion1 + Tlv(6, cookie));
        // For the point after the cookie the client stops at its hello. For the rate point it
        // reads the family list and asks for the rates; the version exchange is left out.
        if (point == P::ServiceAfterRates) {
            EXPECT_EQ(c->ReadSnac().subtype, 3);
            c->SendSnac(1, 6, 2, "");
            EXPECT_EQ(c->ReadSnac().subtype, 7);
        }
        return c;
    }
};

TEST_P(FakeOscarDrop, ClosesTheConnectionThereWithoutAWord) {
    const DropCase& p = GetParam();
    os::Scenario s = BaseScenario();
    s.dropAt = p.point;
    s.afterReady = {os::UserOffline("100001")};
    Begin(s);
    auto c = Reach(p.point);
    if (p.point == os::DropPoint::ServiceAfterReady) {
        EXPECT_EQ(c->ReadSnac().subtype, 0x0C) << "the pushes go first";
    }
    EXPECT_TRUE(c->PeerClosed());
    // The client may notice the close before the server has recorded the reason, so the record is
    // polled; the list of connections is printed if the reason does not turn up.
    EXPECT_TRUE(m_server->WaitUntil(
        [&] {
            for (const auto& info : m_server->Connections())
                if (info.closed && info.closeReason == p.reason)
                    return true;
            return false;
        },
        2000ms))
        << Describe(m_server->Connections());
}

// The service and icon cases share the reason "dropped after the cookie"; they differ in the
// connection that Reach returns, whose close is checked first.
INSTANTIATE_TEST_SUITE_P(
    FakeOscarDropPoints, FakeOscarDrop,
    ::testing::Values(
        DropCase{"LoginAfterHello", os::DropPoint::LoginAfterHello, "dropped after the hello"},
        DropCase{"LoginAfterKey", os::DropPoint::LoginAfterKey, "dropped after the key"},
        DropCase{"LoginAtLoginRequest", os::DropPoint::LoginAtLoginRequest,
                 "dropped at the login request"},
        DropCase{"ServiceAfterCookie", os::DropPoint::ServiceAfterCookie,
                 "dropped after the cookie"},
        DropCase{"ServiceAfterRates", os::DropPoint::ServiceAfterRates,
                 "dropped after the rate reply"},
        DropCase{"ServiceAfterReady", os::DropPoint::ServiceAfterReady,
                 "dropped after client ready"},
        DropCase{"IconAfterCookie", os::DropPoint::IconAfterCookie, "dropped after the cookie"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeOscarServerTest, DropBetweenPagesHappensOnceWhenTold) {
    os::Scenario s = BaseScenario();
    s.dropAt = os::DropPoint::ServiceBetweenPages;
    // One drop and then no more, so the second sign-on has to receive both pages.
    s.dropTimes = 1;
    Begin(s);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Client login(m_server->LoginPort());
        std::string cookie = Tlvs(Login(login, "123456", "secret").data)[6];
        Client c(m_server->ServicePort());
        c.Read();
        c.SendFrame(1, kVersion1 + Tlv(6, cookie));
        c.ReadSnac();
        c.SendSnac(0x13, 4, 9, "");
        SnacIn first = c.ReadSnac();
        // Flag 1 promises another page, and the first attempt is closed just there, with that page
        // outstanding.
        EXPECT_EQ(first.flags, 1);
        if (attempt == 0) {
            EXPECT_TRUE(c.PeerClosed());
            continue;
        }
        SnacIn last = c.ReadSnac();
        EXPECT_EQ(last.subtype, 6);
        EXPECT_EQ(last.flags, 0);
    }
    auto conns = m_server->Connections();
    // Each of the two sign-ons makes a login and a service connection, in that order, so the
    // dropped one is at index 1.
    ASSERT_EQ(conns.size(), 4u);
    EXPECT_EQ(conns[1].closeReason, "dropped between list pages");
}

TEST_F(FakeOscarServerTest, TestCanDropAndSignOffAConnection) {
    Begin();
    auto c = ReadyClient();
    auto ready = m_server->WaitForReady(2000ms);
    ASSERT_TRUE(ready);
    // The sign-off frame alone does not close the connection here: the Drop that follows still
    // finds it open and returns true.
    ASSERT_TRUE(m_server->SignOff(ready->id, 1, "elsewhere"));
    Frame off = c->Read();
    EXPECT_EQ(off.channel, 4);
    EXPECT_EQ(off.data, Tlv(9, B16(1)) + Tlv(0x0B, "elsewhere"));
    ASSERT_TRUE(m_server->Drop(ready->id));
    EXPECT_TRUE(c->PeerClosed());
    ASSERT_TRUE(m_server->WaitForClosed(ready->id, 2000ms));
    EXPECT_EQ(m_server->Connection(ready->id)->closeReason, "dropped by the test");
    // Once the connection is closed, dropping it again and pushing to a ready client both report
    // false.
    EXPECT_FALSE(m_server->Drop(ready->id));
    EXPECT_FALSE(m_server->PushToClient(os::UserOffline("100001")));
}

// ------------------------------------------------------------ icons

TEST_F(FakeOscarServerTest, IconServerSignsOnWithItsCookieAndServesIcons) {
    os::Scenario s = BaseScenario();
    s.icons["100001"] = {0x89, 'P', 'N', 'G'};
    Begin(s);
    auto main = ReadyClient();
    // Asks the service connection for family 0x10; the answer is a redirect with the family in TLV
    // 0x0D, the address in TLV 5 and a cookie in TLV 6.
    main->SendSnac(1, 4, 80, B16(0x10));
    SnacIn redirect = main->ReadSnac();
    ASSERT_EQ(redirect.subtype, 5);
    EXPECT_EQ(redirect.id, 80u);
    auto tlvs = Tlvs(redirect.data);
    EXPECT_EQ(tlvs[0x0D], B16(0x10));
    EXPECT_EQ(tlvs[5], "127.0.0.1:" + std::to_string(m_server->IconPort()));

    Client icon(m_server->IconPort(), 9);
    EXPECT_EQ(icon.Read().data, kVersion1);
    icon.SendFrame(1, kVersion1 + Tlv(6, tlvs[6]));
    // The icon connection offers families 1 and 0x10, not the list of the service connection.
    EXPECT_EQ(icon.ReadSnac().data, B16(1) + B16(0x10));
    icon.SendSnac(1, 0x17, 1, B16(1) + B16(4) + B16(0x10) + B16(1));
    EXPECT_EQ(icon.ReadSnac().data, B16(1) + B16(4) + B16(0x10) + B16(1));
    icon.SendSnac(1, 6, 2, "");
    SnacIn rates = icon.ReadSnac();
    EXPECT_EQ(rates.subtype, 7);
    EXPECT_NE(rates.data.find(B16(0x10) + B16(6)), std::string::npos);
    icon.SendSnac(1, 8, 3, B16(1));
    icon.SendSnac(1, 2, 4, B16(1) + B16(4) + B16(0x0110) + B16(0x08E4));

    std::string hash(16, '\x42');
    // The byte 0x10 in front of the hash is its length, 16. The reply repeats the UIN and the
    // hash, and ends with the length of the picture and its bytes.
    icon.SendSnac(0x10, 6, 5, "\x06" + std::string("100001") + "\x01" + B16(1) + "\x01\x10" + hash);
    SnacIn reply = icon.ReadSnac();
    EXPECT_EQ(reply.subtype, 7);
    EXPECT_EQ(reply.id, 5u);
    EXPECT_EQ(Hex(reply.data), Hex("\x06" + std::string("100001") + B16(1) + "\x01\x10" + hash +
                                   "\x01" + std::string(20, '\0') + B16(4) + "\x89PNG"));

    // An unknown icon comes back empty.
    icon.SendSnac(0x10, 6, 6, "\x06" + std::string("100002") + "\x01" + B16(1) + "\x01\x10" + hash);
    SnacIn none = icon.ReadSnac();
    // The length stands in the last two bytes, so 0 there means that no picture follows.
    EXPECT_EQ(At16(none.data, none.data.size() - 2), 0);

    // The own icon: the list item is acknowledged and reported for upload,
    // the upload is acknowledged with its MD5 and reported stored.
    std::string image = "GIF89a-image-bytes";
    std::string md5 = Md5Text(image);
    // The TLV block is 26 bytes: 4 + 18 for the hash with its two leading bytes, and 4 for the
    // empty TLV.
    std::string item = B16(1) + "1" + B16(0) + B16(7) + B16(20) + B16(26) +
                       Tlv(0xD5, "\x01\x10" + md5) + Tlv(0x131, "");
    main->SendSnac(0x13, 8, 81, item);
    EXPECT_EQ(main->ReadSnac().data, B16(0));
    // The acknowledgement comes first, then the report on the same connection. Its first byte
    // behind the word is 0x41 while the picture has still to be uploaded and 0x01 once it is
    // stored.
    SnacIn report = main->ReadSnac();
    EXPECT_EQ(report.family, 1);
    EXPECT_EQ(report.subtype, 0x21);
    EXPECT_EQ(report.data, B16(1) + "\x41\x10" + md5);
    icon.SendSnac(0x10, 2, 7, B16(1) + B16(uint16_t(image.size())) + image);
    SnacIn uploaded = icon.ReadSnac();
    EXPECT_EQ(uploaded.subtype, 3);
    EXPECT_EQ(uploaded.id, 7u);
    // Four bytes, the hash length 16 in one byte and the hash itself: 4 + 1 + 16 = 21.
    ASSERT_EQ(uploaded.data.size(), 21u);
    EXPECT_EQ(uploaded.data[4], 16);
    EXPECT_EQ(uploaded.data.substr(5), md5);
    // The upload goes over the icon connection, but that it is stored is reported on the main one.
    SnacIn stored = main->ReadSnac();
    EXPECT_EQ(stored.subtype, 0x21);
    EXPECT_EQ(stored.data, B16(1) + "\x01\x10" + md5);
    ASSERT_EQ(m_server->UploadedIcons().size(), 1u);
    EXPECT_EQ(Str(m_server->UploadedIcons()[0]), image);
    EXPECT_EQ(m_server->SignOnAttempts(os::Server::Icon), 1);
}

TEST_F(FakeOscarServerTest, IconCookieAlsoSignsOnAtTheServicePort) {
    Begin();
    auto main = ReadyClient();
    main->SendSnac(1, 4, 80, B16(0x10));
    std::string cookie = Tlvs(main->ReadSnac().data)[6];
    // The client reaches the icon service on its service connection's port.
    Client icon(m_server->ServicePort());
    icon.Read();
    icon.SendFrame(1, kVersion1 + Tlv(6, cookie));
    EXPECT_EQ(icon.ReadSnac().data, B16(1) + B16(0x10));
    auto conns = m_server->Connections();
    // The listener is the port a client came in by and the role is what its cookie made of the
    // connection, so here the two differ.
    EXPECT_EQ(conns.back().listener, os::Server::Service);
    EXPECT_EQ(conns.back().role, os::Server::Icon);
    // A service cookie is no good at the icon port.
    Client login(m_server->LoginPort());
    std::string service = Tlvs(Login(login, "123456", "secret").data)[6];
    Client wrong(m_server->IconPort());
    wrong.Read();
    wrong.SendFrame(1, kVersion1 + Tlv(6, service));
    // Channel 4 is the sign-off; a cookie that was accepted would have brought a SNAC on channel
    // 2.
    EXPECT_EQ(wrong.Read().channel, 4);
}

TEST(FakeOscarRoster, PagesHoldEveryItemInListOrder) {
    os::Roster r;
    r.groups = {{1, "A"}};
    // The first buddy names group 9, which does not exist, so it has to come out after the groups
    // with their members, although it stands first here.
    r.buddies = {{"100001", "", 9, 21, true, {}}, {"100002", "Bo", 1, 22, false, {{0x13A, {'5'}}}}};
    r.otherItems = {{"", 0, 30, 4, {{0xCA, {4}}}}};
    // Page one takes one item and page two takes two; of the five items two are left, and they
    // make the third page.
    r.pages = {1, 2};
    auto pages = os::RosterPages(r);
    ASSERT_EQ(pages.size(), 3u);
    std::string all;
    std::vector<uint16_t> counts;
    for (const auto& p : pages) {
        std::string page = Str(p);
        counts.push_back(At16(page, 1));
        EXPECT_EQ(page.substr(page.size() - 4), B32(r.lastChange));
        // Cuts off the three bytes in front (version and count) and the four of the time at the
        // end, 7 in all, so that the items of the pages join into one text.
        all += page.substr(3, page.size() - 7);
    }
    EXPECT_EQ(counts, (std::vector<uint16_t>{1, 2, 2}));
    // The master group has no name and group id 0; its TLV 0xC8 lists the groups. A group lists
    // the ids of its buddies the same way, so "A" names 22 and not the stray 21.
    std::string master = B16(0) + B16(0) + B16(0) + B16(1) + B16(6) + Tlv(0xC8, B16(1));
    std::string group = B16(1) + "A" + B16(1) + B16(0) + B16(1) + B16(6) + Tlv(0xC8, B16(22));
    // The TLV length 11 is 4 + 2 for the nickname and 4 + 1 for the extra TLV.
    std::string bo = B16(6) + "100002" + B16(1) + B16(22) + B16(0) + B16(11) + Tlv(0x131, "Bo") +
                     Tlv(0x13A, "5");
    // The empty nickname leaves out TLV 0x131, so the empty TLV 0x66 stands alone and the length
    // is 4.
    std::string orphan = B16(6) + "100001" + B16(9) + B16(21) + B16(0) + B16(4) + Tlv(0x66, "");
    std::string privacy = B16(0) + B16(0) + B16(30) + B16(4) + B16(5) + Tlv(0xCA, "\x04");
    EXPECT_EQ(Hex(all), Hex(master + group + bo + orphan + privacy));
}

// ------------------------------------------------------------ the demo

TEST(FakeOscarScenario, NamesAreKnownOrReported) {
    bool known = false;
    os::MakeScenario("demo", &known);
    EXPECT_TRUE(known);
    os::MakeScenario("empty", &known);
    EXPECT_TRUE(known);
    // The flag is still true from the call before, so this also shows that an unknown name sets it
    // back to false.
    os::MakeScenario("nonsense", &known);
    EXPECT_FALSE(known);
}

TEST_F(FakeOscarServerTest, DemoContactsGreetAndAnswerWhatTheyAreSent) {
    Begin(os::MakeScenario("demo"));
    auto c = ReadyClient("111111", "demo");
    // Three notices of contacts online, a message, a typing notice and a request for
    // authorisation. They have to be read away before the test's own message, or its answers could
    // not be told from them.
    const std::pair<uint16_t, uint16_t> greeting[] = {{3, 0x0B}, {3, 0x0B}, {3, 0x0B},
                                                      {4, 7},    {4, 0x14}, {0x13, 0x19}};
    for (auto [family, subtype] : greeting) {
        SnacIn in = c->ReadSnac();
        EXPECT_EQ(in.family, family);
        EXPECT_EQ(in.subtype, subtype);
    }
    // Without the TLV 3 that asks for an acknowledgement, so the first thing back is the contact's
    // typing notice.
    std::string message =
        std::string(8, '\xAB') + B16(1) + "\x06" + "100001" +
        Tlv(2, std::string("\x05\x01\x00\x01\x01\x01\x01", 7) + B16(6) + B16(3) + B16(0) + "hi") +
        Tlv(6, "");
    c->SendSnac(4, 6, 90, message);
    SnacIn typing = c->ReadSnac();
    EXPECT_EQ(typing.subtype, 0x14);
    EXPECT_EQ(typing.data.substr(8), B16(1) + "\x06" + "100001" + B16(2));
    // A second typing notice comes between the first, which has the value 2, and the answer
    // itself.
    EXPECT_EQ(c->ReadSnac().subtype, 0x14);
    SnacIn answer = c->ReadSnac();
    EXPECT_EQ(answer.subtype, 7);
    EXPECT_NE(answer.data.find("100001"), std::string::npos);
}

}  // namespace
