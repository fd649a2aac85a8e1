#pragma once
// The OVTP session logged in to the fake server on loopback, for the suites
// that drive it end to end; the server's violations fail the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/CObjectWaiter.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "tests/support/WaitUntil.h"

namespace ovtploopback {

using namespace std::chrono_literals;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return testsupport::WaitUntil(done, limit);
}

class OvtpLoopback : public ::testing::Test {
protected:
    // The server on the scenario, taking any login, the redirect pointed at
    // it, and the session logged in as me@example.ru until it reaches the
    // stage.
    void LogIn(peers::ovtp::Scenario scenario, ImConnectionStage stage = ImStageListReceived) {
        scenario.acceptAnyLogin = true;
        server = std::make_unique<peers::ovtp::FakeOvtpServer>(std::move(scenario));
        ASSERT_TRUE(server->Start());
        testsupport::PointRedirectAt(*server);
        session = testsupport::MakeLoopbackSession(waiter, testsupport::LoopbackTimings(2000));
        session->Connect(nullptr);
        connection = server->WaitForLogin("me@example.ru", 5s);
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return session->GetConnectionStage() == stage; }));
    }

    void TearDown() override {
        session.reset();
        if (server) {
            for (const auto& v : server->Violations()) ADD_FAILURE() << v;
            server->Stop();
        }
        testsupport::ClearRedirect();
    }

    CObjectWaiter waiter;
    std::unique_ptr<peers::ovtp::FakeOvtpServer> server;
    std::unique_ptr<CVelotakConnectionThread> session;
    std::shared_ptr<peers::ovtp::Connection> connection;
};

}  // namespace ovtploopback
