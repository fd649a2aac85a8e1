#pragma once
// A fixture of the fake servers and an engine that signs on there, as
// account 111111 with its password, on a stop event of the test's own. The
// engine's connection ends before the servers stop.
#include <gtest/gtest.h>

#include "icq/oscar/ICQLib.h"
#include "platform/Kernel.h"
#include "tests/peers/FakeOscarServer.h"

namespace oscartest {

template <typename Engine>
class LoginServerTest : public ::testing::Test {
protected:
    LoginServerTest()
        : m_server(peers::oscar::MakeScenario("empty")),
          m_stop(platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr)) {}
    ~LoginServerTest() override {
        engine.CloseSession();
        m_server.Stop();
        platform::CloseHandle(m_stop);
    }

    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        engine.SetConnectionOwner(m_stop);
        engine.uin = "111111";
        engine.password = "demo";
        engine.loginServers.push_back(ZENTO_CString(m_server.LoginAddress().c_str()));
    }

    peers::oscar::FakeOscarServer m_server;
    platform::HANDLE m_stop;
    Engine engine;
};

}  // namespace oscartest
