#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/CVibrator.h"
#include "platform/RecordingLedDevice.h"

using platform::LONG;
using platform::RecordingLedDevice;
using platform::ScopedLedDevice;

namespace {

constexpr LONG kMotor = -1;

// Every test starts and ends without a driver, so each makes its own from
// the device it installs.
class Vibrator : public ::testing::Test {
protected:
    void SetUp() override { CVibrator::Release(); }
    void TearDown() override { CVibrator::Release(); }
};

// Ends the driver. A worker that leaves pulses in the queue never reaches
// the end marker, and the end would wait for ever: the wait here is bounded
// so that such a fault fails the test instead of hanging it.
::testing::AssertionResult EndDriver() {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([ended] {
        CVibrator::Release();
        ended->set_value();
    }).detach();
    if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the driver did not end: its worker is stuck";
}

// The (led, state) pairs of the switches, in order.
std::vector<std::pair<unsigned, int>> Pairs(const RecordingLedDevice& device) {
    std::vector<std::pair<unsigned, int>> pairs;
    for (const auto& s : device.Switches()) {
        pairs.emplace_back(s.led, s.state);
    }
    return pairs;
}

std::vector<std::pair<unsigned, int>> Pulses(unsigned led, int count) {
    std::vector<std::pair<unsigned, int>> pairs;
    for (int i = 0; i < count; ++i) {
        pairs.emplace_back(led, 1);
        pairs.emplace_back(led, 0);
    }
    return pairs;
}

}  // namespace

TEST(VibratorRules, PulseLengthByKind) {
    const struct {
        int kind;
        int length;
    } cases[] = {{0, 30}, {1, 100}, {2, 300}, {3, 1000}, {4, 300}, {-1, 300}, {99, 300}};
    for (const auto& c : cases) {
        EXPECT_EQ(CVibrator::PulseLength(c.kind), c.length) << "kind " << c.kind;
    }
}

TEST(VibratorRules, FindVibratorLed) {
    const struct {
        const char* what;
        std::vector<LONG> cycleAdjust;
        bool hasGetDeviceInfo;
        int led;
    } cases[] = {
        {"no entry point", {kMotor}, false, -1},
        {"no LEDs", {}, true, 0},
        {"no vibrator LED", {0, 1, 5}, true, 0},
        {"the vibrator", {0, kMotor, 2}, true, 1},
        {"the vibrator at LED 0", {kMotor, 0}, true, 0},
        {"the highest of two", {kMotor, 3, kMotor, 0}, true, 2},
    };
    for (const auto& c : cases) {
        RecordingLedDevice device(c.cycleAdjust, c.hasGetDeviceInfo);
        EXPECT_EQ(CVibrator::FindVibratorLed(&device), c.led) << c.what;
    }
    EXPECT_EQ(CVibrator::FindVibratorLed(nullptr), -1);
}

TEST_F(Vibrator, TwoPulsesPlayInTheOrderOfTheCallsOnTheVibratorLed) {
    auto device = std::make_shared<RecordingLedDevice>(std::vector<LONG>{0, kMotor, 0});
    ScopedLedDevice installed(device);
    CVibrator::Vibrate(1);
    CVibrator::Vibrate(0);
    // Played while the driver lives: its end drops what still waits.
    ASSERT_TRUE(device->WaitForSwitches(4));
    ASSERT_TRUE(EndDriver());

    ASSERT_EQ(Pairs(*device), Pulses(1, 2));
    auto s = device->Switches();
    // The motor stays on at least the pulse's length: 100 ms first, then 30.
    EXPECT_GE(s[1].time - s[0].time, std::chrono::milliseconds(100));
    EXPECT_GE(s[3].time - s[2].time, std::chrono::milliseconds(30));
    EXPECT_LE(s[1].time, s[2].time);
}

// Pulses asked for while one runs outnumber the wake-ups (the event is set
// once for all of them): the first two wait, every later one lengthens the
// last to the longest asked for, so that a flood of messages queues nothing
// per message. What waits plays, and so does what comes once the worker has
// gone back to sleep.
TEST_F(Vibrator, PulsesAskedForDuringAPulseWaitAtMostTwoAndPlayAfterIt) {
    auto device = std::make_shared<RecordingLedDevice>(std::vector<LONG>{kMotor});
    ScopedLedDevice installed(device);
    device->Hold();
    CVibrator::Vibrate(0);
    ASSERT_TRUE(device->WaitForSwitches(1));
    CVibrator::Vibrate(0);
    CVibrator::Vibrate(1);
    EXPECT_EQ(CVibrator::Waiting(), 2u);
    CVibrator::Vibrate(3);
    for (int i = 0; i < 1000; ++i) {
        CVibrator::Vibrate(i % 3);
    }
    EXPECT_EQ(CVibrator::Waiting(), CVibrator::kMostWaiting);
    device->Resume();
    ASSERT_TRUE(device->WaitForSwitches(6));
    CVibrator::Vibrate(0);
    CVibrator::Vibrate(0);
    ASSERT_TRUE(device->WaitForSwitches(10));
    ASSERT_TRUE(EndDriver());

    ASSERT_EQ(Pairs(*device), Pulses(0, 5));
    auto s = device->Switches();
    // 30 ms, 30 ms, then the longest of the rest (1000 ms), then 30 and 30.
    EXPECT_GE(s[3].time - s[2].time, std::chrono::milliseconds(30));
    EXPECT_GE(s[5].time - s[4].time, std::chrono::milliseconds(1000));
}

// A close after a flood ends with the pulse that plays: what waits is
// dropped, however much was asked for.
TEST_F(Vibrator, TheEndDropsWaitingPulsesAndEndsAfterThePulseThatPlays) {
    auto device = std::make_shared<RecordingLedDevice>(std::vector<LONG>{kMotor});
    ScopedLedDevice installed(device);
    device->Hold();
    // Long enough that the end comes while it plays.
    CVibrator::Vibrate(3);
    ASSERT_TRUE(device->WaitForSwitches(1));
    for (int i = 0; i < 1000; ++i) {
        CVibrator::Vibrate(2);
    }
    auto ended = std::async(std::launch::async, [] { return EndDriver(); });
    // The driver has left the holder, and its end follows at once, well
    // within the second that the held pulse still lasts after Resume.
    while (CVibrator::Waiting() != 0) {
        std::this_thread::yield();
    }
    device->Resume();
    ASSERT_TRUE(ended.get());
    EXPECT_EQ(Pairs(*device), Pulses(0, 1));
}

TEST_F(Vibrator, WithoutAVibratorLedLedZeroIsSwitched) {
    auto device = std::make_shared<RecordingLedDevice>(std::vector<LONG>{0, 0});
    ScopedLedDevice installed(device);
    CVibrator::Vibrate(0);
    ASSERT_TRUE(device->WaitForSwitches(2));
    ASSERT_TRUE(EndDriver());
    EXPECT_EQ(Pairs(*device), Pulses(0, 1));
}

TEST_F(Vibrator, MissingEntryPointsSwitchNothingAndTheDriverStillEnds) {
    const struct {
        const char* what;
        bool hasGetDeviceInfo;
        bool hasSetDevice;
    } cases[] = {{"no NLedGetDeviceInfo", false, true},
                 {"no NLedSetDevice", true, false},
                 {"neither", false, false}};
    for (const auto& c : cases) {
        auto device = std::make_shared<RecordingLedDevice>(std::vector<LONG>{kMotor},
                                                           c.hasGetDeviceInfo, c.hasSetDevice);
        ScopedLedDevice installed(device);
        CVibrator::Vibrate(0);
        CVibrator::Vibrate(1);
        ASSERT_TRUE(EndDriver());
        EXPECT_TRUE(device->Switches().empty()) << c.what;
        EXPECT_EQ(device->MissingEntryPointCalls(), 0) << c.what;
    }
}

// The driver loads the library once: one that turns up later is not used,
// and the end does not wait for a worker that was never started.
TEST_F(Vibrator, WithoutTheLedLibraryNothingIsSwitchedAndTheEndDoesNotWait) {
    auto later = std::make_shared<RecordingLedDevice>(std::vector<LONG>{kMotor});
    {
        ScopedLedDevice none(nullptr);
        CVibrator::Vibrate(0);
    }
    ScopedLedDevice installed(later);
    CVibrator::Vibrate(3);
    ASSERT_TRUE(EndDriver());
    EXPECT_TRUE(later->Switches().empty());
}

TEST_F(Vibrator, ANewDriverAfterTheEndUsesTheDeviceOfItsTime) {
    auto first = std::make_shared<RecordingLedDevice>(std::vector<LONG>{kMotor});
    auto second = std::make_shared<RecordingLedDevice>(std::vector<LONG>{0, kMotor});
    {
        ScopedLedDevice installed(first);
        CVibrator::Vibrate(0);
        ASSERT_TRUE(first->WaitForSwitches(2));
        ASSERT_TRUE(EndDriver());
    }
    ScopedLedDevice installed(second);
    CVibrator::Vibrate(0);
    ASSERT_TRUE(second->WaitForSwitches(2));
    ASSERT_TRUE(EndDriver());
    EXPECT_EQ(Pairs(*first), Pulses(0, 1));
    EXPECT_EQ(Pairs(*second), Pulses(1, 1));
}
