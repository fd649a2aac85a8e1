#include "platform/Config.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

TEST(Config, EnvironmentOverridesDefaultAndOverrideWinsOverEnvironment) {
    setenv("VELOTAK_CONFIG_TEST_KEY", "from-env", 1);
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "from-env");
    // Read once: a later change of the environment is not seen.
    setenv("VELOTAK_CONFIG_TEST_KEY", "changed", 1);
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "from-env");

    platform::SetConfigOverride("CONFIG_TEST_KEY", "override");
    EXPECT_EQ(platform::GetConfig("CONFIG_TEST_KEY", "default"), "override");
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

}  // namespace
