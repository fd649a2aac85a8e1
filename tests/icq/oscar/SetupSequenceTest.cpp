// The set-up on the service server, against the fake servers over real
// sockets: the order of the requests, the replies that end it, and the
// status it announces.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "platform/Kernel.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

namespace peer = peers::oscar;
using SnacKey = std::pair<std::uint16_t, std::uint16_t>;

// Fixture with one fake server and one engine. The constructor starts nothing: Begin picks the
// scenario, starts the server and points the engine at it. After that SignOn goes the whole way
// through the login server, while OpenService goes to the service server alone. The other helpers
// read back what the server recorded.
class SetupSequenceTest : public ::testing::Test {
protected:
    // The event is manual-reset and starts unsignalled. Engines get it as their connection owner,
    // so it has to exist before Prepare runs.
    SetupSequenceTest()
        : m_stop(platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr)) {}
    ~SetupSequenceTest() override {
        // The order matters: the session closes while its server still runs, and the event is
        // closed last because the engine was handed it.
        engine.CloseSession();
        // Null when a test ends before Begin has made the server.
        if (m_server) {
            m_server->Stop();
        }
        platform::CloseHandle(m_stop);
    }

    // The scenario is taken by value and moved into the server, so a test finishes editing it
    // before this call. A failed ASSERT here leaves this helper but not the test body, which would
    // then run on with an engine that Prepare never touched.
    void Begin(peer::Scenario scenario = peer::MakeScenario("empty")) {
        m_server = std::make_unique<peer::FakeOscarServer>(std::move(scenario));
        ASSERT_TRUE(m_server->Start());
        Prepare(engine);
    }

    // Runs after Start because it asks the running server for its address. The address is
    // appended, so a second call on the same engine would list the server twice. It takes the
    // engine as a parameter so that tests with engines of their own can share the server and the
    // stop event.
    void Prepare(ICQLib& target) {
        target.SetConnectionOwner(m_stop);
        target.uin = "111111";
        target.password = "demo";
        target.loginServers.push_back(ZENTO_CString(m_server->LoginAddress().c_str()));
    }

    // Returns the engine's own result, which the tests compare with 1 for a finished sign-on and 0
    // for a failed one. The index is a local, so whatever the engine writes back to it is dropped.
    int SignOn() {
        ProxySettings direct;
        std::uint32_t index = 0;
        return engine.SignOn(&direct, &index);
    }

    // Straight onto the service server, as the icon service does.
    int OpenService(std::uint8_t iconServiceFlag) {
        engine.SetConnectionOwner(m_stop);
        engine.uin = "111111";
        // On the normal path the cookie comes out of the login reply. Here the server is asked for
        // one directly, for the same number as the engine's uin, so no login connection is needed.
        peer::Bytes granted = m_server->GrantServiceCookie("111111");
        OscarBytes cookie(granted.data(), granted.data() + granted.size());
        ProxySettings direct;
        return engine.OpenServiceConnection(&direct, "127.0.0.1", m_server->ServicePort(), &cookie,
                                            iconServiceFlag);
    }

    // Copies the SNACs of the service connection in the order they were recorded. The filter is
    // needed because the server also records the login exchange, and the tests compare positions
    // in this list.
    std::vector<peer::RecordedSnac> ServiceSnacs() const {
        std::vector<peer::RecordedSnac> found;
        for (const auto& snac : m_server->Snacs()) {
            if (snac.server == peer::Server::Service) {
                found.push_back(snac);
            }
        }
        return found;
    }

    // The last SNACs of a set-up may still be on their way when it returns.
    bool AwaitServiceSnacs(std::uint16_t family, std::uint16_t subtype, std::size_t count) const {
        // The records are filtered again at each check. The test is "at least count", so a caller
        // that needs an exact number has to compare it afterwards; running out of the five seconds
        // gives false.
        return m_server->WaitUntil([&] { return ServiceSnacsOf(family, subtype).size() >= count; },
                                   std::chrono::seconds(5));
    }

    // Reduces the records to family and subtype so that a whole run compares with one list.
    // Repeats stay in: three parameter requests give three equal pairs.
    std::vector<SnacKey> ServiceKeys() const {
        std::vector<SnacKey> keys;
        for (const auto& snac : ServiceSnacs()) {
            keys.emplace_back(snac.family, snac.subtype);
        }
        return keys;
    }

    // Keeps the wire order, so index 0 is the first SNAC of that kind and the last index the
    // latest. The result is a copy that later traffic does not change.
    std::vector<peer::RecordedSnac> ServiceSnacsOf(std::uint16_t family,
                                                   std::uint16_t subtype) const {
        std::vector<peer::RecordedSnac> found;
        for (const auto& snac : ServiceSnacs()) {
            if (snac.family == family && snac.subtype == subtype) {
                found.push_back(snac);
            }
        }
        return found;
    }

    // TLV 6 of every status SNAC the service server saw.
    std::vector<std::uint32_t> AnnouncedStatuses() const {
        std::vector<std::uint32_t> statuses;
        for (const auto& snac : ServiceSnacsOf(0x0001, 0x001E)) {
            std::vector<peer::Tlv> tlvs;
            const peer::Tlv* status = nullptr;
            // FindTlv yields a pointer into tlvs, which is why the list is declared in the loop
            // body and lives until the value has been copied out.
            if (peer::ParseTlvs(snac.data, 0, tlvs)) {
                status = peer::FindTlv(tlvs, 0x0006);
            }
            // Starts from a value that no test here expects. Each status SNAC adds exactly one
            // entry, so the length of the result is also the number of announcements.
            std::uint32_t value = 0xFFFFFFFF;
            const peer::Bytes bytes = status != nullptr ? status->value : peer::Bytes{};
            peer::Reader reader(bytes);
            reader.U32(value);
            statuses.push_back(value);
        }
        return statuses;
    }

    // Made by Begin and not by the constructor, because each test chooses its own scenario first.
    std::unique_ptr<peer::FakeOscarServer> m_server;
    platform::HANDLE m_stop;
    // Declared last and therefore destroyed first, before the event and the server that it was set
    // up with.
    oscartest::RecordingEngine engine;
};

TEST_F(SetupSequenceTest, SignOnRunsTheRequestsInOrderAndLoadsTheList) {
    Begin(peer::MakeScenario("demo"));
    ASSERT_EQ(SignOn(), 1);
    // The second status SNAC is the last entry of the expected list. Waiting for it means that the
    // requests sent before it on the same connection have been recorded too.
    ASSERT_TRUE(AwaitServiceSnacs(0x0001, 0x001E, 2));
    const std::vector<SnacKey> expected = {
        {0x01, 0x17}, {0x01, 0x06}, {0x01, 0x08}, {0x01, 0x0E}, {0x13, 0x02}, {0x13, 0x04},
        {0x02, 0x02}, {0x03, 0x02}, {0x04, 0x04}, {0x09, 0x02}, {0x02, 0x04}, {0x04, 0x02},
        {0x04, 0x02}, {0x04, 0x02}, {0x13, 0x08},  // the privacy mode that a visible status needs
        {0x01, 0x1E}, {0x01, 0x02}, {0x13, 0x07}, {0x01, 0x1E},
    };
    // Compares the whole list, so a missing, extra or swapped request fails. The status goes out
    // twice, once before client-ready (0x01, 0x02) and once as the very last request.
    EXPECT_EQ(ServiceKeys(), expected);
    // The four contacts and two groups come from the "demo" scenario; a change to its list has to
    // be followed here.
    EXPECT_EQ(engine.roster.size(), 4u);
    EXPECT_EQ(engine.groups.size(), 2u);
    EXPECT_EQ(engine.signedOn, 1);
    EXPECT_NE(engine.signOnTick, 0u);
    // A visible status leaves mode 4, which is what the 0x13, 0x08 edit in the list is for. The
    // invisible case further down expects 3.
    EXPECT_EQ(engine.GetPrivacyMode(), 4);
    EXPECT_TRUE(m_server->WaitForReady(std::chrono::seconds(5)).has_value());
    // Adds one failure for each violation, so the report shows their texts and not just that there
    // were some.
    for (const auto& violation : m_server->Violations()) {
        ADD_FAILURE() << violation;
    }
}

TEST_F(SetupSequenceTest, AnnouncementsCarryTheClientsFixedValues) {
    Begin();
    ASSERT_EQ(SignOn(), 1);
    // Client-ready follows the capabilities, the message parameters and the version request, so
    // once it has arrived those can be read without another wait.
    ASSERT_TRUE(AwaitServiceSnacs(0x0001, 0x0002, 1));
    auto capabilities = ServiceSnacsOf(0x0002, 0x0004);
    ASSERT_EQ(capabilities.size(), 1u);
    std::vector<peer::Tlv> tlvs;
    ASSERT_TRUE(peer::ParseTlvs(capabilities[0].data, 0, tlvs));
    ASSERT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].type, 0x0005);
    // 160 bytes are ten entries of 16. The checks below take the second entry, bytes 16 to 31, and
    // the final byte of the tenth, which pins both the order and the end of the list.
    ASSERT_EQ(tlvs[0].value.size(), 160u);
    EXPECT_EQ(peer::Bytes(tlvs[0].value.begin() + 16, tlvs[0].value.begin() + 32),
              (peer::Bytes{0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45,
                           0x53, 0x54, 0x00, 0x00}));
    EXPECT_EQ(tlvs[0].value.back(), 0xB9);

    auto parameters = ServiceSnacsOf(0x0004, 0x0002);
    ASSERT_EQ(parameters.size(), 3u);
    // Sixteen bytes in big-endian order: channel 1, a four-byte flags value of 0x0B, the size
    // limit 0x1F40 (8000), the two warning limits 0x03E7 (999), and four zero bytes.
    const peer::Bytes firstChannel = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x1F, 0x40,
                                      0x03, 0xE7, 0x03, 0xE7, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(parameters[0].data, firstChannel);
    // Byte 1 is the low half of the channel number and byte 5 the low byte of the flags. The three
    // requests therefore cover channels 1, 2 and 4, in that order.
    EXPECT_EQ(parameters[1].data[1], 2);
    EXPECT_EQ(parameters[2].data[1], 4);
    EXPECT_EQ(parameters[2].data[5], 0x03);

    // The fake server offers seven families; 0x10 is not among them.
    auto versions = ServiceSnacsOf(0x0001, 0x0017);
    ASSERT_EQ(versions.size(), 1u);
    // Pairs of family and version, two bytes each: 28 bytes for seven families. The order is the
    // client's and not numeric, with 0x13 straight after 0x01.
    const peer::Bytes asked = {0x00, 0x01, 0x00, 0x04, 0x00, 0x13, 0x00, 0x04, 0x00, 0x02,
                               0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x15, 0x00, 0x01,
                               0x00, 0x04, 0x00, 0x01, 0x00, 0x09, 0x00, 0x01};
    EXPECT_EQ(versions[0].data, asked);
    auto ready = ServiceSnacsOf(0x0001, 0x0002);
    ASSERT_EQ(ready.size(), 1u);
    // Client-ready spends eight bytes on a family: the family, its version and four fixed bytes.
    // Seven families make 56 bytes, and bytes 8 to 15 are the second entry, family 0x13 at version
    // 4.
    ASSERT_EQ(ready[0].data.size(), 7u * 8u);
    EXPECT_EQ(peer::Bytes(ready[0].data.begin() + 8, ready[0].data.begin() + 16),
              (peer::Bytes{0x00, 0x13, 0x00, 0x04, 0x01, 0x10, 0x08, 0xE4}));
}

TEST_F(SetupSequenceTest, IconServiceSequenceGoesFromTheRatesToClientReady) {
    peer::Scenario scenario = peer::MakeScenario("empty");
    // Offering just these two families makes the version request and client-ready short enough to
    // compare byte for byte.
    scenario.serviceFamilies = {0x0001, 0x0010};
    Begin(std::move(scenario));
    ASSERT_EQ(OpenService(1), 1);
    ASSERT_TRUE(AwaitServiceSnacs(0x0001, 0x0002, 1));
    const std::vector<SnacKey> expected = {{0x01, 0x17}, {0x01, 0x06}, {0x01, 0x08}, {0x01, 0x02}};
    // An ASSERT, because the lines below index entries 0 and 3 and need exactly these four SNACs.
    ASSERT_EQ(ServiceKeys(), expected);
    auto snacs = ServiceSnacs();
    EXPECT_EQ(snacs[0].data, (peer::Bytes{0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01}));
    EXPECT_EQ(snacs[3].data, (peer::Bytes{0x00, 0x01, 0x00, 0x04, 0x01, 0x10, 0x08, 0xE4, 0x00,
                                          0x10, 0x00, 0x01, 0x01, 0x10, 0x08, 0xE4}));
    EXPECT_NE(engine.signOnTick, 0u);
}

TEST_F(SetupSequenceTest, ClientReadyNamesTheVersionsTheServerGranted) {
    peer::Scenario scenario = peer::MakeScenario("empty");
    // Scripts the answer to the version request 0x01, 0x17: a 0x01, 0x18 that grants family 1 at
    // version 3, where the client asks for version 4 in the tests above.
    scenario.replies.push_back(
        {0x0001, 0x0017, {{0x0001, 0x0018, 0, std::nullopt, {0x00, 0x01, 0x00, 0x03}}}, 0});
    Begin(std::move(scenario));
    ASSERT_EQ(OpenService(1), 1);
    ASSERT_TRUE(AwaitServiceSnacs(0x0001, 0x0002, 1));
    auto ready = ServiceSnacsOf(0x0001, 0x0002);
    ASSERT_EQ(ready.size(), 1u);
    // One entry of eight bytes with version 3: the body is built from the reply and not from what
    // was requested.
    EXPECT_EQ(ready[0].data, (peer::Bytes{0x00, 0x01, 0x00, 0x03, 0x01, 0x10, 0x08, 0xE4}));
}

// One scripted reply and its outcome. The result serves twice, as the return value of SignOn and
// as the number of client-ready SNACs, so it has to be 0 or 1. The name becomes part of the test's
// name and must be unique in the list.
struct SetupReply {
    const char* name;
    std::uint16_t family;
    std::uint16_t subtype;  // of the request that the scripted reply answers
    peer::Bytes data;
    int result;
};

class SetupReplyTest : public SetupSequenceTest,
                       public ::testing::WithParamInterface<SetupReply> {};

TEST_P(SetupReplyTest, ReplyThatDoesNotReadEndsTheSetUp) {
    const SetupReply& r = GetParam();
    peer::Scenario scenario = peer::MakeScenario("empty");
    // In these exchanges the reply's subtype is the request's plus one, for example 0x17 answered
    // by 0x18 and 0x06 by 0x07.
    auto subtype = static_cast<std::uint16_t>(r.subtype + 1);
    scenario.replies.push_back(
        {r.family, r.subtype, {{r.family, subtype, 0, std::nullopt, r.data}}, 0});
    Begin(std::move(scenario));
    EXPECT_EQ(SignOn(), r.result);
    // Waits only where client-ready is expected. After a failed set-up there is no SNAC to wait
    // for, and the count below has to be 0.
    if (r.result == 1) {
        EXPECT_TRUE(AwaitServiceSnacs(0x0001, 0x0002, 1));
    }
    EXPECT_EQ(ServiceSnacsOf(0x0001, 0x0002).size(), static_cast<std::size_t>(r.result));
    // One attempt in either outcome: an unreadable reply does not make the engine sign on again.
    EXPECT_EQ(m_server->SignOnAttempts(peer::Server::Service), 1);
}

// Each body breaks off at a different point: half a version pair, half a count, a class that ends
// after its id and two more bytes, a group with one pair too few, and ten bytes of parameters. The
// own info is the exception: three bytes do not read either, yet the set-up carries on, hence the
// result 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, SetupReplyTest,
    ::testing::Values(
        SetupReply{"OddFamilyVersions", 0x01, 0x17, {0x00, 0x01, 0x00, 0x04, 0x00, 0x13}, 0},
        SetupReply{"RateReplyOfOneByte", 0x01, 0x06, {0x00}, 0},
        SetupReply{"RateClassCutShort", 0x01, 0x06, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00}, 0},
        // One group announcing two pairs but holding one.
        SetupReply{"RateGroupPastTheData",
                   0x01,
                   0x06,
                   {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02},
                   0},
        SetupReply{"ShortMessageParameters", 0x04, 0x04, peer::Bytes(10, 0), 0},
        SetupReply{"OwnInfoOfThreeBytes", 0x01, 0x0E, {0x00, 0x00, 0x00}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupSequenceTest, TheOwnInfoNamesTheOwnIcon) {
    peer::Bytes hash(16, 0x5C);
    peer::Writer items;
    // One icon item: a 16-bit type, a flag byte, the length and the hash. The length byte has to
    // match the 16 bytes that follow.
    items.U16(0x0001).U8(0x01).U8(16).Raw(hash);
    peer::Writer info;
    // The 1 before the TLV is the number of TLVs in the block and must grow if another is added.
    info.ByteString("111111").U16(0).U16(1).TlvBytes(0x001D, items.bytes());
    peer::Scenario scenario = peer::MakeScenario("empty");
    scenario.replies.push_back({0x01, 0x0E, {{0x01, 0x0F, 0, std::nullopt, info.bytes()}}, 0});
    Begin(std::move(scenario));
    ASSERT_EQ(SignOn(), 1);
    ASSERT_EQ(engine.ownIcons.size(), 1u);
    EXPECT_EQ(engine.ownIcons[0].iconType, 1);
    EXPECT_EQ(engine.ownIcons[0].wanted, 1);
    EXPECT_EQ(engine.ownIcons[0].hash, OscarBytes(hash.data(), hash.data() + hash.size()));
}

TEST_F(SetupSequenceTest, NoRateClassesAreAcknowledgedWithAnEmptyList) {
    peer::Scenario scenario = peer::MakeScenario("empty");
    // Two zero bytes are a class count of 0. The reply is complete, so the set-up goes on and
    // still sends its one acknowledgement, with nothing in it.
    scenario.rateReply = {0x00, 0x00};
    Begin(std::move(scenario));
    ASSERT_EQ(SignOn(), 1);
    auto acknowledgements = ServiceSnacsOf(0x0001, 0x0008);
    ASSERT_EQ(acknowledgements.size(), 1u);
    EXPECT_TRUE(acknowledgements[0].data.empty());
    EXPECT_TRUE(engine.rateClassIds.empty());
}

TEST_F(SetupSequenceTest, RateReplyDecidesThePacingClasses) {
    peer::Writer rates;
    rates.U16(2);
    // A class record takes 35 bytes here: the id, eight 32-bit numbers and one closing byte. The
    // first number, 80, is the one read back as windowSize below.
    for (std::uint16_t id : {7, 9}) {
        rates.U16(id).U32(80).U32(2500).U32(2000).U32(1500).U32(800).U32(6000).U32(6000).U32(0).U8(
            0);
    }
    // The groups come in the opposite order to the classes, 9 before 7, so the checks can tell
    // which order the engine follows. Group 9 holds the one pair 0x0004, 0x0006; group 7 is empty
    // but still counts.
    rates.U16(9).U16(1).U16(0x0004).U16(0x0006);
    rates.U16(7).U16(0);
    peer::Scenario scenario = peer::MakeScenario("empty");
    scenario.rateReply = rates.bytes();
    Begin(std::move(scenario));
    ASSERT_EQ(SignOn(), 1);
    EXPECT_EQ(engine.rateClassIds.size(), 2u);
    EXPECT_EQ(engine.rateClassIds[0], 9);
    EXPECT_EQ(engine.rateClassIds[1], 7);
    EXPECT_EQ(engine.rateClassBySnac[0x0004][0x0006], 9);
    EXPECT_EQ(engine.rateClasses[7].windowSize, 80u);
    auto acknowledgements = ServiceSnacsOf(0x0001, 0x0008);
    ASSERT_EQ(acknowledgements.size(), 1u);
    // The acknowledgement names the ids in group order, 9 and then 7, the same order as
    // rateClassIds.
    EXPECT_EQ(acknowledgements[0].data, (peer::Bytes{0x00, 0x09, 0x00, 0x07}));
}

// The engine starts with its own offline marker in statusFlags; the server
// must hear the status the user chose, or online when there was no choice.
TEST_F(SetupSequenceTest, AnnouncedStatusIsTheChosenOneAndNeverTheOfflineMarker) {
    // choose is separate from chosen because 0 is a real choice, online. With choose false
    // ChooseStatus is not called at all and statusFlags alone decides.
    struct Case {
        const char* name;
        bool choose;
        std::uint32_t chosen;
        std::uint32_t statusFlags;  // as a status change with a text leaves it
        std::uint32_t wire;
    };
    // The wire value is 0x10020000 with the status in its low bits. An earlier 0x0020 goes out as
    // 0x10020020 when nothing is chosen, but an explicit 0 replaces it and gives 0x10020000. The
    // offline marker alone turns into online.
    const Case cases[] = {
        {"nothing chosen", false, 0, kOfflineStatusFlags, 0x10020000},
        {"not available", true, 0x0004, kOfflineStatusFlags, 0x10020004},
        {"online over an earlier change", true, 0, 0x0020, 0x10020000},
        {"an earlier change", false, 0, 0x0020, 0x10020020},
        {"invisible", true, 0x0100, kOfflineStatusFlags, 0x10020100},
    };
    Begin();
    for (const auto& c : cases) {
        // A new engine for each case, so that a choice made in one cannot carry over into the
        // next.
        oscartest::RecordingEngine fresh;
        Prepare(fresh);
        // Without this the two status SNACs of the previous case would satisfy the wait at once
        // and be compared as well.
        m_server->ClearRecords();
        fresh.statusFlags = c.statusFlags;
        if (c.choose) {
            fresh.ChooseStatus(c.chosen);
        }
        ProxySettings direct;
        std::uint32_t index = 0;
        ASSERT_EQ(fresh.SignOn(&direct, &index), 1) << c.name;
        ASSERT_TRUE(AwaitServiceSnacs(0x0001, 0x001E, 2)) << c.name;
        EXPECT_EQ(AnnouncedStatuses(), (std::vector<std::uint32_t>{c.wire, c.wire})) << c.name;
        // The fixture closes its own engine and no other, so this one has to be closed here.
        fresh.CloseSession();
    }
}

TEST_F(SetupSequenceTest, InvisibleStatusSwitchesThePrivacyModeFirst) {
    Begin();
    engine.ChooseStatus(0x0100);
    ASSERT_EQ(SignOn(), 1);
    auto keys = ServiceKeys();
    auto edit = std::find(keys.begin(), keys.end(), SnacKey{0x13, 0x08});
    auto status = std::find(keys.begin(), keys.end(), SnacKey{0x01, 0x1E});
    ASSERT_NE(edit, keys.end());
    // Compares the first position of each: the mode must have changed before the first status goes
    // out.
    EXPECT_LT(edit - keys.begin(), status - keys.begin());
    EXPECT_EQ(engine.GetPrivacyMode(), 3);
    auto edits = ServiceSnacsOf(0x0013, 0x0008);
    ASSERT_EQ(edits.size(), 1u);
    // An unnamed item of type 4 whose TLV 0xCA holds the mode.
    const peer::Bytes& item = edits[0].data;
    // Fifteen bytes is the least such an item can take: two each for name length, group, item,
    // type and TLV length, then a five-byte TLV. Byte 7 is the low byte of the type.
    ASSERT_GE(item.size(), 15u);
    EXPECT_EQ(item[7], 0x04);
    // The last five bytes are the TLV: type 0xCA, length 1 and the mode 3, the same value that
    // GetPrivacyMode reports.
    EXPECT_EQ(peer::Bytes(item.end() - 5, item.end()), (peer::Bytes{0x00, 0xCA, 0x00, 0x01, 0x03}));
}

}  // namespace

namespace {

// The fake server's refusal scenarios, as a client that tries by hand meets them.
TEST(SetupRefusalScenarios, EachRefusesEverySignOnWithItsCode) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"refuse-unknown-uin", 4},
        {"refuse-bad-password", 5},
        {"refuse-rate-limit", 24},
        {"refuse-suspended", 17},
    };
    platform::HANDLE stop =
        platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr);
    for (const auto& [name, code] : cases) {
        // Starts false and is filled in by MakeScenario, so a misspelt scenario name stops the
        // test here with that name in the message.
        bool known = false;
        peer::FakeOscarServer server(peer::MakeScenario(name, &known));
        ASSERT_TRUE(known) << name;
        ASSERT_TRUE(server.Start());
        oscartest::RecordingEngine engine;
        engine.SetConnectionOwner(stop);
        engine.uin = "111111";
        engine.password = "demo";
        engine.loginServers.push_back(ZENTO_CString(server.LoginAddress().c_str()));
        // Two attempts on one engine: the refusal has to hold the second time, and the engine must
        // report the code again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ProxySettings direct;
            std::uint32_t index = 0;
            EXPECT_EQ(engine.SignOn(&direct, &index), 0) << name;
            EXPECT_EQ(engine.authErrorCode, code) << name;
        }
        // A count over both attempts: a refused login never gets as far as the service server.
        EXPECT_EQ(server.SignOnAttempts(peer::Server::Service), 0) << name;
        engine.CloseSession();
        server.Stop();
    }
    platform::CloseHandle(stop);
}

}  // namespace

namespace {

// The fake server holds a client to the order: client-ready must follow the
// rate acknowledgement, so a set-up that skips it cannot pass unnoticed.
TEST(SetupOrderCheck, ClientReadyWithoutTheRateStepIsAViolation) {
    oscartest::ServiceServer service;
    oscartest::RecordingEngine engine;
    ASSERT_TRUE(service.Connect(engine));
    // Sends client-ready by hand, without the rate request and its acknowledgement. The send
    // itself succeeds; the breach shows up only in the server's records, which is why the test
    // waits for it.
    ASSERT_EQ(engine.SendSnac(0x0001, 0x0002), OscarResult::Ok);
    EXPECT_TRUE(service.Server().WaitUntil([&] { return !service.Server().Violations().empty(); },
                                           std::chrono::seconds(5)));
    engine.CloseSession();
}

}  // namespace
