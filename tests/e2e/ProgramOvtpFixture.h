// A whole-program test beside the fake OVTP server: the server on the
// test's scenario, taking any login from this program's client, an account
// stored in the program folder to sign in by itself, and the program started
// against the server.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "imcore/ProtocolFactory.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpServerBodies.h"

namespace programrun {

class ProgramOvtpTest : public ::testing::Test {
protected:
    // The server on scenario, and login (password "secret") stored to sign
    // in at the start.
    void StartServer(peers::ovtp::Scenario scenario, const std::u16string& login) {
        scenario.acceptAnyLogin = true;
        scenario.requiredClient = peers::ovtp::VelotakClientStrings();
        m_server = std::make_unique<peers::ovtp::FakeOvtpServer>(std::move(scenario));
        ASSERT_TRUE(m_server->Start());
        StoreAccount(m_folder.Path(), kProtocolOvtp, login, u"secret");
    }

    void TearDown() override {
        if (m_server == nullptr) {
            return;
        }
        for (const std::string& violation : m_server->Violations()) {
            ADD_FAILURE() << violation;
        }
        m_server->Stop();
    }

    // settings: further environment of the program's own, over the defaults.
    Program Start(const std::string& script,
                  const std::map<std::string, std::string>& settings = {}) {
        std::map<std::string, std::string> all = {
            {"VELOTAK_TEST_SCRIPT", script},
            {"VELOTAK_SCREEN", "240x320"},
            {"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
            {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(m_server->redirectPort())},
            {"VELOTAK_AVATAR_URL", "http://127.0.0.1:9/"}};
        for (const auto& [name, value] : settings) {
            all[name] = value;
        }
        return Program(m_folder.Path(), all);
    }

    ProgramFolder m_folder;
    std::unique_ptr<peers::ovtp::FakeOvtpServer> m_server;
};

}  // namespace programrun
