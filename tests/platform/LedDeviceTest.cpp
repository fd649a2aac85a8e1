/*
 * Checks the LED device that LoadLedDevice hands out and the recording device that tests can put
 * in its place. Queries go through NLedGetDeviceInfo and switches through NLedSetDevice, each with
 * an id that says which struct the pointer leads to. A ScopedLedDevice changes what LoadLedDevice
 * returns for as long as it lives, and scopes nest.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/LedDevice.h"
#include "platform/RecordingLedDevice.h"

using namespace platform;

TEST(LedDevice, TheSystemHasANullDeviceWithNoLeds) {
    std::shared_ptr<ILedDevice> device = LoadLedDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->HasGetDeviceInfo());
    ASSERT_TRUE(device->HasSetDevice());
    // Starts at 7 so that the zero below can only have been written by the call.
    NLED_COUNT_INFO count{7};
    EXPECT_EQ(device->NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count), TRUE);
    EXPECT_EQ(count.cLeds, 0u);
    NLED_SETTINGS_INFO settings{};
    settings.OffOnBlink = 1;
    EXPECT_EQ(device->NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings), TRUE);
}

TEST(LedDevice, AnInstalledDeviceStandsInUntilItsScopeEnds) {
    std::shared_ptr<ILedDevice> system = LoadLedDevice();
    auto fake = std::make_shared<RecordingLedDevice>(std::vector<LONG>{0});
    {
        ScopedLedDevice outer(fake);
        EXPECT_EQ(LoadLedDevice(), fake);
        {
            // A null device: a system without the LED library.
            ScopedLedDevice inner(nullptr);
            EXPECT_EQ(LoadLedDevice(), nullptr);
        }
        EXPECT_EQ(LoadLedDevice(), fake);
    }
    // The pointers are compared, so LoadLedDevice has to give back the same object as before the
    // scopes, not merely another null device.
    EXPECT_EQ(LoadLedDevice(), system);
}

TEST(RecordingLedDevice, ReportsItsLedsAndRecordsSwitches) {
    // One LED per element, whose value is reported as lCycleAdjust: LED 1 gives -1, and LED 2 is
    // past the end, so its query fails.
    RecordingLedDevice device({5, -1});
    NLED_COUNT_INFO count{};
    ASSERT_EQ(device.NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count), TRUE);
    EXPECT_EQ(count.cLeds, 2u);
    NLED_SUPPORTS_INFO supports{};
    supports.LedNum = 1;
    ASSERT_EQ(device.NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports), TRUE);
    EXPECT_EQ(supports.lCycleAdjust, -1);
    supports.LedNum = 2;
    EXPECT_EQ(device.NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports), FALSE);

    NLED_SETTINGS_INFO settings{};
    settings.LedNum = 1;
    settings.OffOnBlink = 1;
    device.NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
    // The same struct is reused, so the states 1 and 0 below show that each switch was recorded as
    // it stood at its call.
    settings.OffOnBlink = 0;
    device.NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
    auto switches = device.Switches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].led, 1u);
    EXPECT_EQ(switches[0].state, 1);
    EXPECT_EQ(switches[1].state, 0);
    EXPECT_LE(switches[0].time, switches[1].time);
    EXPECT_EQ(device.MissingEntryPointCalls(), 0);
}

TEST(RecordingLedDevice, CountsCallsToEntryPointsItLacks) {
    // With both flags false each call returns FALSE and is counted, and the switch is not
    // recorded.
    RecordingLedDevice device({-1}, false, false);
    NLED_COUNT_INFO count{};
    NLED_SETTINGS_INFO settings{};
    EXPECT_EQ(device.NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count), FALSE);
    EXPECT_EQ(device.NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings), FALSE);
    EXPECT_EQ(device.MissingEntryPointCalls(), 2);
    EXPECT_TRUE(device.Switches().empty());
}
