#pragma once
// The two screen sizes of the pictures, and a way to run a body at either:
// the process measures its screen once, so a size other than the measured
// one runs in a fresh copy of the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/Config.h"
#include "ui/ScreenInfo.h"

struct ScreenSize {
    const char* name;  // VELOTAK_SCREEN's form
    int scale;
};

inline void OnScreen(const ScreenSize& screen, const std::function<void()>& body) {
    platform::SetConfigOverride("SCREEN", screen.name);
    if (GetScale() == screen.scale) {
        body();
        platform::ClearConfigOverride("SCREEN");
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    platform::ClearConfigOverride("SCREEN");
}

// Test names of the sizes: "240_320", "480_640".
inline std::string ScreenSizeName(const ::testing::TestParamInfo<ScreenSize>& info) {
    return std::string(info.param.name).replace(3, 1, "_");
}

inline const auto kBothScreenSizes =
    ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2});
