/*
 * Gives the proxy connect tests a ready client and the text and settings to aim it with. SetUp
 * creates the stop event and then the connection that watches it; a test calls Connect, which goes
 * through ConnectThroughProxy and yields 1 on success, and then ExpectEcho. A test that closes
 * connection_ must call Create again before reusing it. The resolveNames switch lives in a shared
 * cache, so it is set to 1 both before and after each test.
 */
#pragma once
// Shared by the proxy connect tests: a client connection with its stop event,
// proxy records, and a round trip through an echo target.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ConnectCache.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "platform/Resolver.h"

namespace sockettest {

// Widens char by char without decoding, so it suits ASCII text only.
inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

inline std::u16string LoopTarget(uint16_t port) {
    return Wide("127.0.0.1:" + std::to_string(port));
}

inline ProxySettings Proxy(int type, uint16_t port, const std::string& user = "",
                           const std::string& password = "") {
    ProxySettings proxy;
    proxy.type = type;
    ProxySettings::SetField(proxy.host, 512, u"127.0.0.1");
    proxy.port = port;
    // Naming a user is what turns the login on; a password given alone is stored but not
    // authorised.
    proxy.authorise = user.empty() ? 0 : 1;
    ProxySettings::SetField(proxy.user, 256, Wide(user).c_str());
    ProxySettings::SetField(proxy.password, 256, Wide(password).c_str());
    return proxy;
}

class ProxyConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        stop_ = platform::CreateEvent(nullptr, 1, 0, nullptr);
        ASSERT_EQ(connection_.Create(0, stop_, platform::INVALID_SOCKET, 0), 1);
        connection_.replyTime = 2000;
        ConnectCache::Instance().resolveNames.store(1);
    }
    void TearDown() override {
        // Closed before the event handle, which the connection was given in Create.
        connection_.Close();
        platform::CloseHandle(stop_);
        platform::ClearHostOverridesForTests();
        ConnectCache::Instance().resolveNames.store(1);
    }
    int Connect(const ProxySettings& proxy, const std::u16string& target, int timeoutMs = 5000) {
        return connection_.ConnectThroughProxy(proxy, target.c_str(), timeoutMs, timeoutMs, 1);
    }
    // A line out through the connection and the same line back from the echo target.
    void ExpectEcho() {
        const std::string line = "both ways\n";
        ASSERT_EQ(connection_.Send(line.data(), static_cast<int>(line.size())),
                  static_cast<int>(line.size()));
        char buffer[32] = {};
        ASSERT_EQ(connection_.Receive(buffer, static_cast<int>(line.size()), 3000),
                  static_cast<int>(line.size()));
        EXPECT_EQ(std::string(buffer, line.size()), line);
    }

    platform::HANDLE stop_ = nullptr;
    ZENTO_CSocketConnection connection_;
};

}  // namespace sockettest
