#pragma once
// Runs a test body on a screen of a given size. The process measures its
// screen once: when it measured another scale, the body runs in a fresh copy
// of the current test, which measures the size it is given first. So the
// body, not the fixture, makes everything that reads the scale.
#include <cstdlib>
#include <functional>

#include "platform/Config.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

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
