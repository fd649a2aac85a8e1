// Sign-on against the fake login and service servers over real sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "platform/Kernel.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/LoginServerTest.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

using namespace std::chrono_literals;
namespace peer = peers::oscar;

ZENTO_CString Wide(const std::string& text) {
    return ZENTO_CString(text.c_str());
}

// The engine, m_server and m_stop come from the base fixture, which also puts the fake login
// server in the engine's list. This class adds the sign-on call and two readers of the server's
// records.
class SignOnTest : public oscartest::LoginServerTest<oscartest::RecordingEngine> {
protected:
    // The index is a copy, so what the engine writes back is lost. A test that needs it calls the
    // engine directly.
    int SignOn(std::uint32_t index = 0) {
        ProxySettings direct;
        return engine.SignOn(&direct, &index);
    }

    // Looks through the recorded connections, since the login connection is among them. One
    // signed-on service connection is enough.
    bool ServiceSignedOn() {
        for (const auto& info : m_server.Connections()) {
            if (info.role == peer::Server::Service && info.signedOn) {
                return true;
            }
        }
        return false;
    }

    // The TLV types of the one login request the server saw, in wire order.
    std::vector<std::uint16_t> LoginRequestTypes() {
        std::vector<std::uint16_t> types;
        auto requests = m_server.SnacsOf(0x17, 0x02);
        std::vector<peer::Tlv> tlvs;
        // The count is checked first, which keeps requests[0] valid. Anything but one readable
        // request gives an empty list, so a comparison with the expected types fails.
        if (requests.size() != 1 || !peer::ParseTlvs(requests[0].data, 0, tlvs)) {
            return types;
        }
        for (const auto& tlv : tlvs) {
            types.push_back(tlv.type);
        }
        return types;
    }
};

TEST_F(SignOnTest, GoodPasswordReachesTheServiceServerWithTheCookie) {
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(engine.authErrorCode, 0);
    EXPECT_EQ(engine.signedOn, 1);
    EXPECT_TRUE(ServiceSignedOn());
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Login), 1);
    // One attempt on each server: success must not hide a retry.
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Service), 1);
    EXPECT_TRUE(m_server.Violations().empty());
}

TEST_F(SignOnTest, LoginRequestCarriesTheClientFieldsInOrder) {
    ASSERT_EQ(SignOn(), 1);
    // The number, the client name and the hash (0x25) come first, followed by the eight
    // descriptive fields. The full comparison catches a swapped field as well as a missing one.
    std::vector<std::uint16_t> expected = {0x01, 0x03, 0x25, 0x16, 0x17, 0x18,
                                           0x19, 0x1A, 0x14, 0x0F, 0x0E};
    EXPECT_EQ(LoginRequestTypes(), expected);
    auto requests = m_server.SnacsOf(0x17, 0x02);
    std::vector<peer::Tlv> tlvs;
    ASSERT_TRUE(peer::ParseTlvs(requests.at(0).data, 0, tlvs));
    const peer::Tlv* client = peer::FindTlv(tlvs, 0x0003);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(std::string(client->value.begin(), client->value.end()), "ICQ Client");
    const peer::Tlv* build = peer::FindTlv(tlvs, 0x001A);
    ASSERT_NE(build, nullptr);
    // 0x0BBA is 3002 in two bytes, while the field below carries 0x0000043D, 1085, in four. The
    // widths are part of what is checked.
    EXPECT_EQ(build->value, (peer::Bytes{0x0B, 0xBA}));
    const peer::Tlv* distribution = peer::FindTlv(tlvs, 0x0014);
    ASSERT_NE(distribution, nullptr);
    EXPECT_EQ(distribution->value, (peer::Bytes{0x00, 0x00, 0x04, 0x3D}));
}

TEST_F(SignOnTest, LoginConnectionEndsWithAnEmptyGoodbyeFrame) {
    ASSERT_EQ(SignOn(), 1);
    // The server may read the last frame after SignOn has returned, so the test polls for it.
    // Channel 4 is the sign-off channel.
    bool goodbye = m_server.WaitUntil(
        [&] {
            for (const auto& frame : m_server.Frames()) {
                if (frame.server == peer::Server::Login && frame.channel == 4 &&
                    frame.data.empty()) {
                    return true;
                }
            }
            return false;
        },
        5s);
    EXPECT_TRUE(goodbye);
}

TEST_F(SignOnTest, PasswordBeyondEightBytesIsHashedByItsFirstEight) {
    struct Case {
        std::string stored;
        std::string typed;
        int result;
    };
    // The first case needs the cut after eight bytes, because the stored password has just those.
    // The last differs in the eighth byte alone and must fail, which shows that all eight count.
    const Case cases[] = {
        {"abcdefgh", "abcdefgh-and-more", 1},
        {"abcdefgh", "abcdefgh", 1},
        {"abcdefgh", "abcdefgX", 0},
    };
    for (const auto& c : cases) {
        // Changes the account on the running server, so the same engine can sign on again for each
        // case.
        m_server.UpdateScenario(
            [&](peer::Scenario& s) { s.accounts["111111"].password = c.stored; });
        engine.password = c.typed;
        EXPECT_EQ(SignOn(), c.result) << c.typed;
    }
}

// One way of being refused. An empty refusal leaves the decision to the server's check of the
// account; otherwise it holds the code to send and whether to send it already in answer to the key
// request.
struct Refusal {
    const char* name;
    std::uint16_t code;
    bool knownUin;
    peer::LoginRefusal refusal;
    bool zeroReplyIds = false;
};

class SignOnRefusalTest : public SignOnTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SignOnRefusalTest, CodeIsKeptAndNoFurtherAttemptIsMade) {
    const Refusal& r = GetParam();
    m_server.UpdateScenario([&](peer::Scenario& s) {
        s.refusal = r.refusal;
        s.zeroReplyIds = r.zeroReplyIds;
    });
    // For the unscripted refusals the engine has to cause the error itself: here with a number
    // that has no account, and for code 5 with a wrong password.
    if (!r.knownUin) {
        engine.uin = "999999";
    }
    if (r.code == 5) {
        engine.password = "wrong";
    }
    EXPECT_EQ(SignOn(), 0);
    EXPECT_EQ(engine.authErrorCode, r.code);
    EXPECT_EQ(engine.authErrorText, "https://icq.example/error");
    // One login attempt whatever the code, so the engine does not try again by itself, not even
    // for the rate limit.
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Login), 1);
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Service), 0);
    // At most one and not exactly one: a refusal in answer to the key request comes before the
    // login request 0x17, 0x02 is sent.
    EXPECT_TRUE(m_server.SnacsOf(0x17, 0x02).size() <= 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SignOnRefusalTest,
    ::testing::Values(Refusal{"UnknownUin", 4, false, {}}, Refusal{"BadPassword", 5, true, {}},
                      Refusal{"RateLimited", 24, true, {24, false, 0}},
                      Refusal{"RateLimitedAtKey", 24, true, {24, true, 0}},
                      Refusal{"Other", 17, true, {17, false, 0}},
                      Refusal{"AtKeyWithRequestIdZero", 24, true, {24, true, 0}, true},
                      Refusal{"WithRequestIdZero", 5, true, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignOnTest, ServiceAddressIsCheckedBeforeConnecting) {
    struct Case {
        std::string address;
        int result;
    };
    std::string port = std::to_string(m_server.ServicePort());
    // A port must be present and fit 16 bits. With port 5000 the second address would say 70536,
    // which is 5000 again once cut to 16 bits; the third adds 2 to the power of 32 and does the
    // same to a 32-bit number. Both must fail and not wrap.
    const Case cases[] = {
        {"127.0.0.1:" + port, 1},
        // Its low 16 bits are the service port: it must not connect there.
        {"127.0.0.1:" + std::to_string(65536 + m_server.ServicePort()), 0},
        {"127.0.0.1:" + std::to_string(4294967296ULL + m_server.ServicePort()), 0},
        {"127.0.0.1:", 0},
        {"127.0.0.1", 0},
    };
    // A running total, because the server's count is not reset between cases. It reaches 1 with
    // the first address and has to stay there for the others.
    int services = 0;
    for (const auto& c : cases) {
        m_server.UpdateScenario([&](peer::Scenario& s) { s.serviceAddress = c.address; });
        EXPECT_EQ(SignOn(), c.result) << c.address;
        services += c.result;
        EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Service), services) << c.address;
    }
}

TEST_F(SignOnTest, AuthoriseOnlyStopsAfterTheAuthorisation) {
    engine.authOnly = 1;
    EXPECT_EQ(SignOn(), 1);
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Login), 1);
    // Counts accepted connections and not sign-ons, so even a connection that sent nothing would
    // show.
    EXPECT_EQ(m_server.AcceptedCount(peer::Server::Service), 0);
}

TEST_F(SignOnTest, IndexPastTheListUsesTheFirstServer) {
    // Becomes the second entry, so index 0 is still the fake server. Index 5 lies past both.
    engine.loginServers.push_back(Wide("127.0.0.1:1"));
    std::uint32_t index = 5;
    ProxySettings direct;
    EXPECT_EQ(engine.SignOn(&direct, &index), 1);
    // The engine writes the index it really used back through the pointer, which is why this test
    // does not go through the helper.
    EXPECT_EQ(index, 0u);
}

TEST_F(SignOnTest, NoLoginServersFailsWithoutConnecting) {
    engine.loginServers.clear();
    EXPECT_EQ(SignOn(), 0);
    EXPECT_EQ(m_server.AcceptedCount(peer::Server::Login), 0);
}

TEST_F(SignOnTest, ParameterTextNamesTheClientTheSaltAndTheFields) {
    // What the hash must use whenever the parameter text supplies no salt, either because the
    // attribute is absent or because the text does not parse.
    const std::string defaultSalt = "AOL Instant Messenger (SM)";
    // The fields sent when there is no usable parameter text. They are the last eight types of the
    // request checked above.
    const std::vector<peer::Tlv> builtIn = {
        {0x16, {0x01, 0x0A}}, {0x17, {0x00, 0x14}}, {0x18, {0x00, 0x34}},
        {0x19, {0x00, 0x00}}, {0x1A, {0x0B, 0xBA}}, {0x14, {0x00, 0x00, 0x04, 0x3D}},
        {0x0F, {'e', 'n'}},   {0x0E, {'u', 's'}},
    };
    struct Case {
        const char* what;
        const char16_t* xml;
        std::string salt;
        peer::Bytes client;
        std::vector<peer::Tlv> fields;  // behind the hash
    };
    // Value type 1 gives two bytes (266 is 0x010A), 2 gives four, 3 is text and 4 is Base64, so
    // "AQID" becomes 1, 2, 3. The id is cut to 16 bits: 70000 is 0x11170 and goes out as 0x1170.
    // An unknown type, a missing type and bad Base64 each drop their field. The Cyrillic client
    // name takes one byte a letter.
    const Case cases[] = {
        {"a salt and one field",
         u"<params connect_salt_string=\"salt two\">"
         u"<p param_id=\"22\" value_type=\"1\" value=\"266\"/></params>",
         "salt two",
         peer::ToBytes("ICQ Client"),
         {{0x16, {0x01, 0x0A}}}},
        {"every value type, after a mark and a declaration",
         u"\uFEFF \n<?xml version=\"1.0\"?>\n<r connect_client_string=\"Велотак\">"
         u"<a param_id=\"20\" value_type=\"2\" value=\"1085\"/>"
         u"<b param_id=\"15\" value_type=\"3\" value=\"ru\"/>"
         u"<c param_id=\"70000\" value_type=\"4\" value=\"AQID\"/>"
         u"<d param_id=\"1\" value_type=\"9\" value=\"x\"/>"
         u"<e param_id=\"2\" value=\"x\"/>"
         u"<f param_id=\"3\" value_type=\"4\" value=\"!!!!\"/></r>",
         defaultSalt,
         {0xC2, 0xE5, 0xEB, 0xEE, 0xF2, 0xE0, 0xEA},
         {{0x14, {0x00, 0x00, 0x04, 0x3D}}, {0x0F, {'r', 'u'}}, {0x1170, {1, 2, 3}}}},
        {"a root alone sends no fields", u"<r/>", defaultSalt, peer::ToBytes("ICQ Client"), {}},
        {"a text that does not parse is ignored", u"<r connect_salt_string=\"x\"", defaultSalt,
         peer::ToBytes("ICQ Client"), builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves just this case's request in the records, as the size check below requires.
        m_server.ClearRecords();
        // The server has to hash with the same salt as the engine, so both are changed together
        // before the sign-on.
        m_server.UpdateScenario([&](peer::Scenario& s) { s.salt = c.salt; });
        // The engine is reused. The last text does not parse and follows one without fields, so
        // getting the built-in fields back shows that the earlier text is not kept.
        engine.SetParameterXml(ZENTO_CString(c.xml));
        // The server checks the hash with its salt: a sign-on proves the salt.
        EXPECT_EQ(SignOn(), 1);
        auto requests = m_server.SnacsOf(0x17, 0x02);
        std::vector<peer::Tlv> tlvs;
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(peer::ParseTlvs(requests[0].data, 0, tlvs));
        // Number, client name and hash, then the fields: 4 TLVs in the first case and 11 in the
        // last. It is an ASSERT because the loop below indexes by this count.
        ASSERT_EQ(tlvs.size(), 3 + c.fields.size());
        EXPECT_EQ(tlvs[0].type, 0x01);
        EXPECT_EQ(tlvs[1].type, 0x03);
        EXPECT_EQ(tlvs[1].value, c.client);
        EXPECT_EQ(tlvs[2].type, 0x25);
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(tlvs[3 + i].type, c.fields[i].type) << i;
            EXPECT_EQ(tlvs[3 + i].value, c.fields[i].value) << i;
        }
    }
}

TEST_F(SignOnTest, ServerAnsweringWithRequestIdZeroSignsOnAtTheFirstAttempt) {
    // The server's replies then carry request id 0 and not the id of the request they answer. The
    // engine has to accept them without a second login attempt.
    m_server.UpdateScenario([](peer::Scenario& s) { s.zeroReplyIds = true; });
    EXPECT_EQ(SignOn(), 1);
    EXPECT_TRUE(ServiceSignedOn());
    EXPECT_EQ(m_server.SignOnAttempts(peer::Server::Login), 1);
    EXPECT_TRUE(m_server.Violations().empty());
}

TEST_F(SignOnTest, DisabledSignOnFailsWithoutConnecting) {
    engine.SetSignOnEnabled(0);
    EXPECT_EQ(SignOn(), 0);
    EXPECT_EQ(m_server.AcceptedCount(peer::Server::Login), 0);
    // The same engine is switched back on, which shows that the refusal came from the switch and
    // left nothing behind.
    engine.SetSignOnEnabled(1);
    EXPECT_EQ(SignOn(), 1);
}

TEST_F(SignOnTest, StopEventTurnsASignOnIntoAFailure) {
    // Set before the call, so the sign-on meets a stop that is already signalled. It must return 0
    // and leave no signed-on service connection.
    platform::SetEvent(m_stop);
    EXPECT_EQ(SignOn(), 0);
    EXPECT_FALSE(ServiceSignedOn());
}

}  // namespace

namespace {

// One scripted answer to the key request. The result is also the number of login requests
// expected, since the engine sends one only after taking the key; it has to be 0 or 1.
struct KeyReply {
    const char* name;
    std::uint16_t subtype;
    peer::Bytes data;
    int result;
};

class SignOnKeyReplyTest : public SignOnTest, public ::testing::WithParamInterface<KeyReply> {};

// The fake server keeps no key of its own when the reply is scripted, so an
// empty key on both sides lets the hash match.
TEST_P(SignOnKeyReplyTest, KeyIsTakenOnlyWhenItIsWhole) {
    const KeyReply& k = GetParam();
    m_server.UpdateScenario([&](peer::Scenario& s) {
        // Answers the key request 0x17, 0x06. Only the subtype and the body vary between the
        // cases.
        s.replies.push_back({0x17, 0x06, {{0x17, k.subtype, 0, std::nullopt, k.data}}, 0});
    });
    EXPECT_EQ(SignOn(), k.result);
    EXPECT_EQ(m_server.SnacsOf(0x17, 0x02).size(), static_cast<std::size_t>(k.result));
}

// The body is a two-byte length and then the key. Five bytes with length 0 are accepted and the
// three left over ignored, yet four bytes with the same length are refused, so the whole reply
// needs at least five. Length 4 with three bytes behind it is refused, and so is the good body
// under another subtype.
INSTANTIATE_TEST_SUITE_P(
    Replies, SignOnKeyReplyTest,
    ::testing::Values(KeyReply{"EmptyKeyInFiveBytes", 0x07, {0x00, 0x00, 'a', 'b', 'c'}, 1},
                      KeyReply{"FourBytes", 0x07, {0x00, 0x00, 'a', 'b'}, 0},
                      KeyReply{"LengthPastTheData", 0x07, {0x00, 0x04, 'a', 'b', 'c'}, 0},
                      KeyReply{"OtherSubtype", 0x05, {0x00, 0x00, 'a', 'b', 'c'}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignOnTest, LoginReplyCodeStaysWhateverTheAddress) {
    struct Case {
        bool withAddress;
        int result;
    };
    const Case cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        peer::Writer w;
        // TLV 8 holds the error code, 5 the service address and 6 the cookie. The reply with all
        // three carries an error and a way in at the same time.
        w.TlvU16(0x0008, 5);
        if (c.withAddress) {
            w.TlvText(0x0005, "127.0.0.1:" + std::to_string(m_server.ServicePort()))
                .TlvBytes(0x0006, m_server.GrantServiceCookie("111111"));
        }
        m_server.UpdateScenario([&](peer::Scenario& s) {
            // Assigned and not appended, so the second case replaces the first case's reply.
            s.replies = {{0x17, 0x02, {{0x17, 0x03, 0, std::nullopt, w.bytes()}}, 0}};
        });
        EXPECT_EQ(SignOn(), c.result) << c.withAddress;
        // Still 5 when the sign-on succeeds: the result follows the address and the code is kept
        // beside it.
        EXPECT_EQ(engine.authErrorCode, 5) << c.withAddress;
    }
}

}  // namespace
