// The older sign-on with the roasted password, over a connection that
// ConnectTcp opens, against the fake login server; and the roasting itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "platform/Socket.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/LoginServerTest.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

namespace peer = peers::oscar;

// The sign-on test further down expects the same first four bytes, F3 26 81 C4, XORed into the
// four letters of the password.
constexpr unsigned char kRoastKey[] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                       0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

// Roasting is a plain XOR with a repeating key, so a second pass with the same key restores the
// input. Eighteen bytes against a key of sixteen make the key wrap for the last two.
TEST(RoastBytes, EachByteMeetsTheKeyByteOfItsPlace) {
    const unsigned char input[18] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
                                     'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r'};
    unsigned char roasted[18] = {};
    RoastBytes(roasted, input, 18, kRoastKey, 16);
    EXPECT_EQ(roasted[0], 'a' ^ 0xF3);
    EXPECT_EQ(roasted[15], 'p' ^ 0x7C);
    EXPECT_EQ(roasted[16], 'q' ^ 0xF3);  // the key starts again
    unsigned char back[18] = {};
    RoastBytes(back, roasted, 18, kRoastKey, 16);
    EXPECT_EQ(std::string(back, back + 18), std::string(input, input + 18));
    // A key length of 0 is allowed: the input is then copied over as it stands, with no key byte
    // used.
    unsigned char untouched[3] = {};
    RoastBytes(untouched, input, 3, kRoastKey, 0);
    EXPECT_EQ(std::string(untouched, untouched + 3), "abc");
}

class LegacyLogin : public oscartest::LoginServerTest<oscartest::RecordingEngine> {
protected:
    // ConnectTcp only yields a handle; engine.socket takes it over together with the stop event.
    // The && keeps Create from ever seeing INVALID_SOCKET.
    bool Connect() {
        platform::SOCKET handle = engine.ConnectTcp("127.0.0.1", m_server.LoginPort());
        return handle != platform::INVALID_SOCKET && engine.socket.Create(0, m_stop, handle, 0);
    }

    // The TLVs of the client's first frame on the login server.
    std::vector<peer::Tlv> FirstFrameTlvs() {
        std::vector<peer::Tlv> tlvs;
        // The result of the wait is not looked at: after five seconds without a sign-on frame the
        // caller gets whatever list there is, and its own checks on the TLVs fail.
        m_server.WaitUntil(
            [&] {
                for (const auto& frame : m_server.Frames()) {
                    if (frame.channel == 1 && peer::ParseSignOnPayload(frame.data, tlvs)) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(5));
        return tlvs;
    }
};

TEST_F(LegacyLogin, TheRoastedPasswordLeadsToTheServiceServer) {
    ASSERT_TRUE(Connect());
    // The order matters: the reply can only be read once the login has gone out on the connection
    // made by Connect.
    ASSERT_EQ(engine.SendRoastedLogin(), 1);
    std::string host;
    std::int32_t port = 0;
    OscarBytes cookie;
    ASSERT_EQ(engine.ReadLegacyLoginReply(&host, &port, &cookie), 1);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, m_server.ServicePort());
    EXPECT_EQ(cookie.size(), 32u);

    std::vector<peer::Tlv> tlvs = FirstFrameTlvs();
    std::vector<std::uint16_t> types;
    for (const auto& tlv : tlvs) types.push_back(tlv.type);
    // Both presence and order are compared, and the positions used below rest on it: place 4 is
    // TLV 0x17, place 7 is 0x1A, place 8 is 0x14. They are read with at(), which throws on a short
    // list where [] would read past its end.
    EXPECT_EQ(types, (std::vector<std::uint16_t>{0x01, 0x02, 0x03, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                                 0x14, 0x0F, 0x0E}));
    EXPECT_EQ(peer::ToText(tlvs.at(0).value), "111111");
    EXPECT_EQ(tlvs.at(1).value, (peer::Bytes{'d' ^ 0xF3, 'e' ^ 0x26, 'm' ^ 0x81, 'o' ^ 0xC4}));
    EXPECT_EQ(peer::ToText(tlvs.at(2).value),
              "ICQ Inc. - Product of ICQ (TM).2003a.5.47.1.3800.85");
    EXPECT_EQ(tlvs.at(4).value, (peer::Bytes{0x00, 0x05}));
    // 0x0ED8 is 3800 and 0x55 is 85, the last two numbers of the client text above; the 5 of TLV
    // 0x17 is in it too.
    EXPECT_EQ(tlvs.at(7).value, (peer::Bytes{0x0E, 0xD8}));
    EXPECT_EQ(tlvs.at(8).value, (peer::Bytes{0x00, 0x00, 0x00, 0x55}));

    // The cookie opens the service connection as a newer sign-on's does.
    engine.CloseSession();
    ProxySettings direct;
    EXPECT_EQ(engine.OpenServiceConnection(&direct, host, port, &cookie, 0), 1);
    EXPECT_TRUE(m_server.Violations().empty());
}

// On a refusal the result is 0, the reason stays in the engine's two error fields, and the
// caller's host is not written.
TEST_F(LegacyLogin, ARefusalKeepsItsCodeAndText) {
    engine.password = "wrong";
    ASSERT_TRUE(Connect());
    ASSERT_EQ(engine.SendRoastedLogin(), 1);
    std::string host = "unchanged";
    std::int32_t port = 0;
    OscarBytes cookie;
    EXPECT_EQ(engine.ReadLegacyLoginReply(&host, &port, &cookie), 0);
    EXPECT_EQ(engine.authErrorCode, 5);
    EXPECT_EQ(engine.authErrorText, "https://icq.example/error");
    EXPECT_EQ(host, "unchanged");
}

TEST_F(LegacyLogin, TheOwnersStopEndsTheWaitForTheReply) {
    // The server greets, then waits for a login that never comes.
    ASSERT_TRUE(Connect());
    std::string host;
    std::int32_t port = 0;
    OscarBytes cookie;
    // The event is manual-reset, so it stays set and the read finds it signalled however late it
    // starts to wait. As no login was sent, no reply can be the cause of the return.
    platform::SetEvent(m_stop);
    EXPECT_EQ(engine.ReadLegacyLoginReply(&host, &port, &cookie), 0);
}

TEST_F(LegacyLogin, ConnectTcpGivesNoSocketWhereNothingAnswers) {
    EXPECT_EQ(engine.ConnectTcp("", m_server.LoginPort()), platform::INVALID_SOCKET);
    // A port that was just given up: nothing listens there.
    platform::SOCKET probe = engine.ConnectTcp("127.0.0.1", m_server.LoginPort());
    // This is the counterpart to the failure below: with a listener on the port the same call
    // succeeds. The handle never reaches engine.socket, so the test closes it itself.
    ASSERT_NE(probe, platform::INVALID_SOCKET);
    platform::closesocket(probe);
    peer::FakeOscarServer gone;
    ASSERT_TRUE(gone.Start());
    // The port is asked for while the server still runs, then the server is stopped.
    std::uint16_t port = gone.LoginPort();
    gone.Stop();
    EXPECT_EQ(engine.ConnectTcp("127.0.0.1", port), platform::INVALID_SOCKET);
}

}  // namespace
