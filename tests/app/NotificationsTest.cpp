/*
 * Checks which sound file and which vibration pulse the notice rules choose from the settings, and
 * that acting on a notice does not hold up the caller. Most tests only compute a notice and read
 * its fields; the last one passes two to Notify and reads what a recording LED device saw. The
 * fixture points the program folder at the build tree, so expected names can be written relative
 * to it. The vibrator is shared by the whole process, so it is released before and after each
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CVibrator.h"
#include "app/Notifications.h"
#include "platform/Config.h"
#include "platform/Files.h"
#include "platform/RecordingLedDevice.h"
#include "platform/Sound.h"

namespace {

// The build tree holds data/sounds/, so it serves as the program folder.
std::string BuildFolder() {
    // Cuts the last path component: "/b/data" gives "/b". A trailing slash would leave "data" in,
    // and every expected path would be wrong.
    std::string data = VELOTAK_DATA_DIR;
    return data.substr(0, data.rfind('/'));
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test opens the sound output, so that playing needs no audio hardware.
        // Unlike the HOME override, it stays set after the test.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::SetConfigOverride("HOME", BuildFolder());
        CVibrator::Release();
    }
    void TearDown() override {
        CVibrator::Release();
        platform::CloseSoundOutput();
        platform::ClearConfigOverride("HOME");
    }
};

// Fields not named here keep the record's defaults. Vibration is on unless a test turns it off.
SettingsRecord Settings(bool soundOn, int general, int newMessage, int outgoing,
                        bool vibro = true) {
    SettingsRecord settings;
    settings.fSoundOn = soundOn;
    settings.fUseVibro = vibro;
    settings.SoundVolumeGeneral = general;
    settings.SoundVolumeNewMessage = newMessage;
    settings.SoundVolumeOutgoingMessage = outgoing;
    return settings;
}

// The file's name on disk below the program folder, or "" for no sound.
std::string Relative(const std::u16string& soundFile) {
    if (soundFile.empty()) {
        return "";
    }
    std::string native = platform::ToNativePath(soundFile);
    std::string prefix = BuildFolder() + "/";
    // The search from position 0 is a "starts with" test. A path elsewhere comes back marked
    // "outside: ", so it matches no expected name and the failure shows where it pointed.
    return native.rfind(prefix, 0) == 0 ? native.substr(prefix.size()) : "outside: " + native;
}

}  // namespace

TEST_F(Notifications, SoundFileIsTheProgramFolderDataSoundsPrefixVolumeWav) {
    EXPECT_EQ(SoundFilePath(kSoundMessageReceived, 2),
              platform::GetProgramFolder() + u"data\\sounds\\message_recv_2.wav");
    // The rules build paths with backslashes; this checks that the converted form leads to the
    // folder set in SetUp.
    EXPECT_EQ(platform::ToNativePath(SoundFilePath(kSoundRing, 3)),
              BuildFolder() + "/data/sounds/ring_3.wav");
}

TEST_F(Notifications, IncomingMessageSound) {
    // The file's number is the lower of the two volumes: general 1 with new 3 gives
    // message_recv_1, general 3 with new 2 gives ring_2 for a wake-up. A volume of 0 or -1 on
    // either tested side silences the notice, as does sound switched off. The wake-up flag changes
    // only the name, not the number.
    const struct {
        bool soundOn;
        int general;
        int newMessage;
        bool wakeUp;
        const char* file;
    } cases[] = {
        {true, 3, 3, false, "data/sounds/message_recv_3.wav"},
        {true, 3, 3, true, "data/sounds/ring_3.wav"},
        {true, 1, 3, false, "data/sounds/message_recv_1.wav"},
        {true, 3, 2, true, "data/sounds/ring_2.wav"},
        {true, 2, 2, false, "data/sounds/message_recv_2.wav"},
        {true, 0, 3, false, ""},
        {true, 3, 0, true, ""},
        {true, 0, 0, false, ""},
        {false, 3, 3, false, ""},
        {false, 3, 3, true, ""},
        {false, 1, 2, false, ""},
        {true, -1, 3, false, ""},
    };
    for (const auto& c : cases) {
        // The outgoing volume plays no part in an incoming sound.
        SettingsRecord settings = Settings(c.soundOn, c.general, c.newMessage, 0);
        EXPECT_EQ(Relative(IncomingMessageNotice(settings, c.wakeUp, 0).soundFile), c.file)
            << "on " << c.soundOn << " general " << c.general << " new " << c.newMessage
            << " wake-up " << c.wakeUp;
    }
}

TEST_F(Notifications, SentMessageAndWakeUpSounds) {
    // The same lower-of-two rule, with the outgoing volume in place of the incoming one: 3 and 1
    // give number 1 for both kinds.
    const struct {
        bool soundOn;
        int general;
        int outgoing;
        const char* message;
        const char* wakeUp;
    } cases[] = {
        {true, 3, 3, "data/sounds/message_send_3.wav", "data/sounds/ring_3.wav"},
        {true, 2, 3, "data/sounds/message_send_2.wav", "data/sounds/ring_2.wav"},
        {true, 3, 1, "data/sounds/message_send_1.wav", "data/sounds/ring_1.wav"},
        {true, 0, 3, "", ""},
        {true, 3, 0, "", ""},
        {false, 3, 3, "", ""},
    };
    for (const auto& c : cases) {
        // The incoming volume plays no part in an outgoing sound.
        SettingsRecord settings = Settings(c.soundOn, c.general, 0, c.outgoing);
        EXPECT_EQ(Relative(SentMessageNotice(settings).soundFile), c.message)
            << "on " << c.soundOn << " general " << c.general << " outgoing " << c.outgoing;
        EXPECT_EQ(Relative(SentWakeUpNotice(settings).soundFile), c.wakeUp)
            << "on " << c.soundOn << " general " << c.general << " outgoing " << c.outgoing;
        // Settings leaves vibration on here, so the missing pulse comes from the message being a
        // sent one.
        EXPECT_FALSE(SentMessageNotice(settings).pulseKind.has_value());
        EXPECT_FALSE(SentWakeUpNotice(settings).pulseKind.has_value());
    }
}

TEST_F(Notifications, IncomingMessagePulse) {
    // The edges of the short pulse: 0 and 999 still give 100, while -1 and 1000 give 300. Sound
    // switched off does not stop a pulse; only the vibration setting does.
    const struct {
        bool vibro;
        bool soundOn;
        int chatX;
        int length;  // 0: no pulse
    } cases[] = {
        {true, true, 0, 100},     {true, true, 999, 100}, {true, false, 500, 100},
        {true, true, 1000, 300},  {true, true, -1, 300},  {true, true, -10000, 300},
        {true, true, -9760, 300}, {false, true, 0, 0},    {false, true, -10000, 0},
    };
    for (const auto& c : cases) {
        Notice notice =
            IncomingMessageNotice(Settings(c.soundOn, 3, 3, 3, c.vibro), false, c.chatX);
        int length = notice.pulseKind ? CVibrator::PulseLength(*notice.pulseKind) : 0;
        EXPECT_EQ(length, c.length) << "vibro " << c.vibro << " x " << c.chatX;
    }
}

TEST_F(Notifications, AButtonPulseIsThirtyMilliseconds) {
    EXPECT_EQ(CVibrator::PulseLength(kButtonPulseKind), 30);
}

// Every sound a rule can choose exists among the generated files and plays.
TEST_F(Notifications, EveryChosenSoundFileExistsAndPlays) {
    for (std::u16string_view prefix : {kSoundMessageReceived, kSoundRing, kSoundMessageSent}) {
        for (int volume = 1; volume <= 3; ++volume) {
            std::u16string path = SoundFilePath(prefix, volume);
            SCOPED_TRACE(platform::ToNativePath(path));
            // Probed first, so that a missing file is told apart from one that fails to play.
            EXPECT_EQ(platform::ProbePath(path), platform::ERROR_SUCCESS);
            EXPECT_EQ(
                platform::PlaySound(path.c_str(), platform::SND_FILENAME | platform::SND_ASYNC),
                platform::TRUE);
        }
    }
}

TEST_F(Notifications, NotifyPulsesAndPlaysWithoutWaiting) {
    auto device = std::make_shared<platform::RecordingLedDevice>(std::vector<platform::LONG>{-1});
    platform::ScopedLedDevice installed(device);
    // Held before the first Notify, so the pulse cannot finish early. Resume comes later on this
    // same thread, so a Notify that waited for the pulse would never return.
    device->Hold();
    // The pulse is held on the worker: Notify must return all the same.
    Notify(IncomingMessageNotice(Settings(true, 3, 3, 3), true, -10000));
    ASSERT_TRUE(device->WaitForSwitches(1));
    Notify(SentMessageNotice(Settings(true, 3, 3, 3)));
    device->Resume();
    // Ends the vibrator before the switches are read, so both the on and the off are recorded, and
    // while the device is still installed.
    CVibrator::Release();

    auto s = device->Switches();
    // One pulse means one on and one off; the sent message adds none.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].state, 1);
    EXPECT_EQ(s[1].state, 0);
    // A lower bound only, since a busy machine may stretch the pulse.
    EXPECT_GE(s[1].time - s[0].time, std::chrono::milliseconds(300));
}
