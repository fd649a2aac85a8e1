// The server's pause of a session against the fake service server: the
// acknowledgement, then a resume where it is or a move to the server that
// the migration notice names, set up there again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

class PausedEngine : public RecordingEngine {
public:
    void OnConnectionLost() override { ++lost; }
    int lost = 0;
};

class ServerPause : public ::testing::Test {
protected:
    void Start(peer::PauseAnswer answer, std::string migrationAddress = "") {
        peer::Scenario s = peer::MakeScenario("empty");
        s.pauseAnswer = answer;
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
        if (!migrationAddress.empty()) {
            service->Server().UpdateScenario(
                [&](peer::Scenario& s) { s.serviceAddress = migrationAddress; });
        }
        ASSERT_TRUE(service->Server().PauseClient(service->ConnectionId()));
    }

    int ReadyServiceConnections() {
        int ready = 0;
        for (const auto& info : service->Server().Connections()) {
            ready += info.role == peer::Server::Service && info.ready && !info.closed ? 1 : 0;
        }
        return ready;
    }

    PausedEngine engine;
    std::optional<ServiceServer> service;
};

TEST_F(ServerPause, TheAcknowledgementNamesTheFamiliesAndTheSessionResumes) {
    Start(peer::PauseAnswer::Resume);
    EXPECT_EQ(engine.HandleServerPause(), 1);
    auto ack = service->Server().SnacsOf(0x0001, 0x000C);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].data, (peer::Bytes{0x00, 0x01, 0x00, 0x13, 0x00, 0x02, 0x00, 0x03, 0x00, 0x15,
                                        0x00, 0x04, 0x00, 0x09, 0x00, 0x10}));
    EXPECT_FALSE(service->Server().Connection(service->ConnectionId())->closed);
    EXPECT_EQ(engine.lost, 0);
    EXPECT_TRUE(service->Server().Violations().empty());
}

TEST_F(ServerPause, AMigrationMovesTheSessionAndSetsItUpThere) {
    Start(peer::PauseAnswer::Migrate);
    EXPECT_EQ(engine.HandleServerPause(), 1);
    EXPECT_EQ(engine.lost, 0);
    EXPECT_NE(engine.signOnTick, 0u);
    EXPECT_TRUE(service->Server().WaitForClosed(service->ConnectionId(), 5s));
    EXPECT_EQ(service->Server().SignOnAttempts(peer::Server::Service), 2);
    EXPECT_TRUE(service->Server().WaitUntil([&] { return ReadyServiceConnections() == 1; }, 5s));
    // The new server has the whole set-up: the list, the status, client ready.
    // The list is activated after the client-ready announcement, so the
    // server may still be reading it when it counts the connection ready.
    EXPECT_TRUE(service->Server().WaitUntil(
        [&] { return !service->Server().SnacsOf(0x0013, 0x0007).empty(); }, 5s));
    EXPECT_EQ(service->Server().SnacsOf(0x0013, 0x0007).size(), 1u);
    EXPECT_TRUE(service->Server().Violations().empty());
}

TEST_F(ServerPause, ANoticeWithoutACookieLeavesTheSessionWhereItIs) {
    Start(peer::PauseAnswer::MigrateWithoutCookie);
    EXPECT_EQ(engine.HandleServerPause(), 0);
    EXPECT_EQ(engine.lost, 0);
    EXPECT_NE(engine.socket.GetSocket(), platform::INVALID_SOCKET);
    EXPECT_EQ(service->Server().SignOnAttempts(peer::Server::Service), 1);
}

TEST_F(ServerPause, AMoveThatFailsLosesTheConnection) {
    // Nothing listens where the notice sends the session.
    peer::FakeOscarServer gone;
    ASSERT_TRUE(gone.Start());
    std::string deadAddress = "127.0.0.1:" + std::to_string(gone.ServicePort());
    gone.Stop();
    Start(peer::PauseAnswer::Migrate, deadAddress);
    EXPECT_EQ(engine.HandleServerPause(), 0);
    EXPECT_EQ(engine.lost, 1);
    EXPECT_TRUE(service->Server().WaitForClosed(service->ConnectionId(), 5s));
}

}  // namespace
