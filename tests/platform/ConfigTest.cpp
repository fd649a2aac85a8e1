/*
 * Checks where a configuration value comes from (an override, then the VELOTAK_ environment
 * variable, then the caller's default) and how the login server list is parsed. Overrides and
 * values already read outlive a single test, so the tests clear their overrides and the GetConfig
 * tests use keys of their own.
 */
#include "platform/Config.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(Config, EnvironmentOverridesDefaultAndOverrideWinsOverEnvironment) {
    setenv("VELOTAK_CONFIG_TEST_KEY", "from-env", 1);
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "from-env");
    // Read once: a later change of the environment is not seen.
    setenv("VELOTAK_CONFIG_TEST_KEY", "changed", 1);
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "from-env");

    platform::SetConfigOverride("CONFIG_TEST_KEY", "override");
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "override");
    // This returns to the value read first, "from-env", although the environment holds "changed"
    // by now.
    platform::ClearConfigOverride("CONFIG_TEST_KEY");
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "from-env");
    unsetenv("VELOTAK_CONFIG_TEST_KEY");
}

TEST(Config, UnsetOrEmptyVariableGivesDefault) {
    unsetenv("VELOTAK_CONFIG_UNSET_KEY");
    EXPECT_EQ(platform::GetConfig("CONFIG_UNSET_KEY", "fallback"), "fallback");
    setenv("VELOTAK_CONFIG_EMPTY_KEY", "", 1);
    EXPECT_EQ(platform::GetConfig("CONFIG_EMPTY_KEY", "fallback"), "fallback");
}

using Servers = std::vector<platform::HostPort>;

const Servers kPublicLoginServers = {{"login.icq.com", 5190}, {"login.oscar.aol.com", 5190}};

TEST(Config, IcqLoginServersKeepWellFormedEntriesInOrderOverTheDefaults) {
    const struct {
        const char* text;
        Servers expected;
    } cases[] = {
        {"", kPublicLoginServers},
        {"127.0.0.1:40001", {{"127.0.0.1", 40001}}},
        {"a.example:1, b.example:65535", {{"a.example", 1}, {"b.example", 65535}}},
        {"x:0,y:65536,:5190,z:,z,z:51x0,z:-1,z:123456,ok:5190", {{"ok", 5190}}},
        {"host:1:2,  ,spaced.example:7000 ", {{"spaced.example", 7000}}},
        {"nothing:0,:1,also-bad", kPublicLoginServers},
    };
    // In the fourth row ports 0, 65536, -1 and 123456 are out of range, and the others lack a
    // host, a port or a plain number, so only ok:5190 stays. In the fifth a second colon spoils
    // the entry, a blank one is skipped and spaces are trimmed. The defaults return only when no
    // entry is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", c.text);
        EXPECT_EQ(platform::IcqLoginServers(), c.expected);
    }
    platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
}

TEST(Config, IcqLoginServersAreReadFromTheEnvironment) {
    // Set before the list is asked for, because a variable already read is not read again.
    setenv("VELOTAK_ICQ_LOGIN_SERVERS", "127.0.0.1:5190,localhost:5191", 1);
    EXPECT_EQ(platform::IcqLoginServers(), (Servers{{"127.0.0.1", 5190}, {"localhost", 5191}}));
    unsetenv("VELOTAK_ICQ_LOGIN_SERVERS");
}

}  // namespace
