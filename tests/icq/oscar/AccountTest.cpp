// The account itself against the fake OSCAR server: a new password through
// the information service, and the registration of a new account behind the
// login server's image, each with the server's refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/LoginServerTest.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

std::string StoredPassword(peer::FakeOscarServer& server, const std::string& uin) {
    std::string stored;
    server.UpdateScenario([&](peer::Scenario& s) { stored = s.accounts[uin].password; });
    return stored;
}

// A fake service and an engine connected to it. Members are destroyed in reverse order, so the
// service goes before the engine.
class PasswordChange : public ::testing::Test {
protected:
    void Start(peer::Scenario scenario) {
        // Replaces the server of the case before, so a test may call Start repeatedly and the
        // requests it counts are those of the latest case. A failed assertion in here returns from
        // Start, not from the test.
        service.emplace(std::move(scenario));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
    }

    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

TEST_F(PasswordChange, TheServiceConfirmsOrRefusesTheNewPassword) {
    struct Case {
        const char* what;
        std::string password;
        bool zeroReplyIds;
        int result;
        std::string stored;
    };
    // The scenario starts with demo as the password of 111111, so finding it again means nothing
    // was changed.
    const Case cases[] = {
        {"a new password", "n3w-secret", false, 1, "n3w-secret"},
        {"from a server answering with request id 0", "other", true, 1, "other"},
        {"an empty one is refused", "", false, 0, "demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Scenario s = peer::MakeScenario("empty");
        s.zeroReplyIds = c.zeroReplyIds;
        Start(std::move(s));
        EXPECT_EQ(engine.ChangePassword(c.password), c.result);
        EXPECT_EQ(StoredPassword(service->Server(), "111111"), c.stored);
        // Length, own UIN, 0x07D0, sequence 2, 0x042E, then the password
        // with its length and a closing zero.
        auto request = service->Server().SnacsOf(0x15, 0x02);
        ASSERT_EQ(request.size(), 1u);
        peer::Writer block;
        // The first length leaves itself out: 4 + 2 + 2 + 2 + 2 bytes of fields, the password and
        // its zero, so 13 more than the password; n3w-secret gives 23. The second length counts
        // the password and its zero, here 11. The request is sent for an empty password too, so
        // that refusal comes after the server was asked.
        block.Le16(std::uint16_t(c.password.size() + 13)).Le32(111111).Le16(0x07D0).Le16(2);
        block.Le16(0x042E).Le16(std::uint16_t(c.password.size() + 1)).Raw(c.password).U8(0);
        peer::Writer expected;
        expected.TlvBytes(0x0001, block.bytes());
        EXPECT_EQ(request[0].data, expected.bytes());
    }
}

TEST_F(PasswordChange, AnAnswerThatIsNoConfirmationIsAFailure) {
    struct Case {
        const char* what;
        std::uint16_t sequence;
        std::uint16_t subtype;
        std::uint8_t result;
        std::uint32_t uin;
    };
    // Each row departs in one field from sequence 2, subtype 0x00AA and account 111111, so a check
    // missing in the engine shows up under its own name.
    const Case cases[] = {
        {"another sequence", 3, 0x00AA, 0x0A, 111111},
        {"another subtype", 2, 0x00AB, 0x0A, 111111},
        {"another account", 2, 0x00AA, 0x0A, 111112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Writer inner;
        inner.Le32(c.uin).Le16(0x07DA).Le16(c.sequence).Le16(c.subtype).U8(c.result);
        peer::Writer block;
        block.Le16(std::uint16_t(inner.size())).Raw(inner.bytes());
        peer::Writer reply;
        reply.TlvBytes(0x0001, block.bytes());
        peer::Scenario s = peer::MakeScenario("empty");
        s.replies.push_back({0x15, 0x02, {{0x15, 0x03, 0, std::nullopt, reply.bytes()}}, 1});
        Start(std::move(s));
        EXPECT_EQ(engine.ChangePassword("n3w-secret"), 0);
    }
}

TEST_F(PasswordChange, NothingIsSentWithoutANumericOwnUin) {
    Start(peer::MakeScenario("empty"));
    // The request carries the own UIN as a 32-bit number, which cannot be made from this text. The
    // connection is up, so ChangePassword has to find this out before it sends.
    engine.uin = "me";
    EXPECT_EQ(engine.ChangePassword("n3w-secret"), 0);
    EXPECT_TRUE(service->Server().SnacsOf(0x15, 0x02).empty());
}

// Shows the registration image to nobody and answers it with a set text.
class RegisteringEngine : public RecordingEngine {
public:
    // Called in the middle of RegisterNewUIN; the text put into answer goes out in the request
    // that follows, and an empty one means no answer.
    void OnRegistrationImage(OscarBytes image, std::string mimeType, std::string* answer) override {
        images.push_back(peer::Bytes(image.begin(), image.end()));
        mimeTypes.push_back(mimeType);
        *answer = reply;
    }

    std::string reply;
    std::vector<peer::Bytes> images;
    std::vector<std::string> mimeTypes;
};

class Registration : public LoginServerTest<RegisteringEngine> {
protected:
    // A connection to the login server after both hellos, as the
    // registration expects it.
    bool OpenLoginConnection() {
        // Drops the connection of an earlier call, which lets one test register more than once.
        engine.CloseSession();
        platform::SOCKET handle = engine.ConnectTcp("127.0.0.1", m_server.LoginPort());
        // The chain stops at the first failure, and its order matters: the server's hello is
        // awaited before the client's is sent.
        return handle != platform::INVALID_SOCKET && engine.socket.Create(0, m_stop, handle, 0) &&
               engine.WaitServerHello() && engine.SendClientHello();
    }
};

TEST_F(Registration, TheAnsweredImageGivesANewAccountThatSignsOn) {
    engine.reply = "K7QZ";
    ASSERT_TRUE(OpenLoginConnection());
    std::string newUin;
    ASSERT_EQ(engine.RegisterNewUIN("fresh-pass", &newUin), 1);
    EXPECT_EQ(newUin, "700001");
    ASSERT_EQ(engine.images.size(), 1u);
    EXPECT_EQ(engine.mimeTypes[0], "image/jpeg");
    EXPECT_EQ(engine.images[0].size(), 11u);
    EXPECT_EQ(engine.images[0][0], 0xFF);
    // The request: TLV 1 with the password where the protocol has it, and
    // TLV 9 with the answer.
    auto request = m_server.SnacsOf(0x17, 0x04);
    ASSERT_EQ(request.size(), 1u);
    std::vector<peer::Tlv> tlvs;
    ASSERT_TRUE(peer::ParseTlvs(request[0].data, 0, tlvs));
    ASSERT_EQ(tlvs.size(), 2u);
    EXPECT_EQ(tlvs[0].type, 0x0001);
    EXPECT_EQ(tlvs[0].value.size(), 61u);
    // 0B 00 is the length 11, low byte first: ten characters and the closing zero, 13 bytes with
    // the length itself. The literal is split because the f of the password would otherwise be
    // read as part of the hex escape.
    EXPECT_EQ(peer::ToText(peer::Bytes(tlvs[0].value.begin() + 40, tlvs[0].value.begin() + 53)),
              std::string("\x0B\x00"
                          "fresh-pass\0",
                          13));
    EXPECT_EQ(tlvs[1].type, 0x0009);
    EXPECT_EQ(peer::ToText(tlvs[1].value), "K7QZ");

    // The new account signs on with its password.
    engine.CloseSession();
    // Signing on with the new number shows that the server stored the account with this password.
    engine.uin = newUin;
    engine.password = "fresh-pass";
    ProxySettings direct;
    std::uint32_t index = 0;
    EXPECT_EQ(engine.SignOn(&direct, &index), 1);
}

TEST_F(Registration, AWrongOrMissingAnswerIsRefused) {
    for (const char* answer : {"XXXX", ""}) {
        SCOPED_TRACE(answer);
        engine.reply = answer;
        ASSERT_TRUE(OpenLoginConnection());
        std::string newUin = "unchanged";
        EXPECT_EQ(engine.RegisterNewUIN("fresh-pass", &newUin), 0);
        // A refusal leaves the output as it was.
        EXPECT_EQ(newUin, "unchanged");
    }
    // Without an answer the request carries no TLV 9.
    auto requests = m_server.SnacsOf(0x17, 0x04);
    // Both rounds went to one server, so the second entry is the one with the empty answer.
    ASSERT_EQ(requests.size(), 2u);
    std::vector<peer::Tlv> tlvs;
    ASSERT_TRUE(peer::ParseTlvs(requests[1].data, 0, tlvs));
    EXPECT_EQ(peer::FindTlv(tlvs, 0x0009), nullptr);
}

TEST_F(Registration, AnImageReplyWithoutTheImageEndsIt) {
    m_server.UpdateScenario([](peer::Scenario& s) {
        peer::Writer w;
        // TLV 1 names the image type, but no TLV with the image follows. The engine must then stop
        // before it asks for an answer or sends the registration request.
        w.TlvText(0x0001, "image/gif");
        s.replies.push_back({0x17, 0x0C, {{0x17, 0x0D, 0, std::nullopt, w.bytes()}}, 1});
    });
    engine.reply = "K7QZ";
    ASSERT_TRUE(OpenLoginConnection());
    std::string newUin;
    EXPECT_EQ(engine.RegisterNewUIN("fresh-pass", &newUin), 0);
    EXPECT_TRUE(engine.images.empty());
    EXPECT_TRUE(m_server.SnacsOf(0x17, 0x04).empty());
}

}  // namespace
