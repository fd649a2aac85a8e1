/*
 * Plays small WAV files, written on the spot, through PlaySound with SDL's dummy audio driver, so
 * no sound card is needed. Results are judged by the return value and by IsSoundOutputOpen; what
 * would be heard is not checked. The output and the driver variable are shared by the whole
 * process, so TearDown closes the one and resets the other before the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "platform/Sound.h"

using namespace platform;

namespace {

// A WAV file of silence in 16-bit PCM at the rate and channel count given.
void WriteWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
              std::uint32_t frames) {
    std::ofstream f(path, std::ios::binary);
    // Numbers go out low byte first, as WAV wants them, whatever the byte order of the machine.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        f.put(static_cast<char>(v & 0xFF));
        f.put(static_cast<char>(v >> 8));
    };
    // Two bytes a sample: 2000 stereo frames make 8000 bytes.
    std::uint32_t data = frames * channels * 2;
    f.write("RIFF", 4);
    // The RIFF size counts what follows it, the other 36 header bytes and the samples: 8036 for
    // those 8000.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long, and format 1 is plain PCM.
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    // Bytes a second, then bytes a frame: 44100 Hz stereo gives 176400 and 4.
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    for (std::uint32_t i = 0; i < data; ++i) f.put('\0');
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL looks at this variable when it starts its audio, so it has to be set before the
        // first PlaySound.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_folder = std::filesystem::temp_directory_path() /
                   ("velotak-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        CloseSoundOutput();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::remove_all(m_folder);
    }
    // The file's path in the program's form.
    std::u16string Path(const std::string& name) const {
        return FromNativePath((m_folder / name).string());
    }

    std::filesystem::path m_folder;
};

constexpr DWORD kAsyncFile = SND_FILENAME | SND_ASYNC;

}  // namespace

TEST_F(Sound, PlaysWavFilesOfAnyRateAndChannelCount) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
    } cases[] = {{"mono22.wav", 22050, 1}, {"stereo44.wav", 44100, 2}, {"mono8k.wav", 8000, 1}};
    for (const Case& c : cases) {
        WriteWav(m_folder / c.name, c.rate, c.channels, 2000);
        EXPECT_EQ(PlaySound(Path(c.name).c_str(), kAsyncFile), TRUE) << c.name;
    }
}

TEST_F(Sound, RefusesWhatItCannotPlayWithoutFailing) {
    WriteWav(m_folder / "ok.wav", 22050, 1, 100);
    std::ofstream(m_folder / "text.wav") << "not a sound";
    EXPECT_EQ(PlaySound(Path("missing.wav").c_str(), kAsyncFile), FALSE);
    EXPECT_EQ(PlaySound(Path("text.wav").c_str(), kAsyncFile), FALSE);
    EXPECT_EQ(PlaySound(nullptr, kAsyncFile), FALSE);
    // Only an asynchronous play by file name is offered.
    EXPECT_EQ(PlaySound(Path("ok.wav").c_str(), SND_FILENAME), FALSE);
    EXPECT_EQ(PlaySound(Path("ok.wav").c_str(), SND_ASYNC), FALSE);
    // The output still works afterwards.
    EXPECT_EQ(PlaySound(Path("ok.wav").c_str(), kAsyncFile), TRUE);
}

// A sound played again is not read again while its file stays as it was;
// a file changed, replaced or gone in between is looked at afresh.
TEST_F(Sound, ASoundPlayedAgainFollowsItsFileWhenItChanges) {
    WriteWav(m_folder / "again.wav", 22050, 1, 100);
    EXPECT_EQ(PlaySound(Path("again.wav").c_str(), kAsyncFile), TRUE);
    EXPECT_EQ(PlaySound(Path("again.wav").c_str(), kAsyncFile), TRUE);
    // The file goes from 244 bytes to 20 and then to 1244, so each rewrite shows in its size even
    // if the file times are too coarse to tell them apart.
    std::ofstream(m_folder / "again.wav") << "not a sound any more";
    EXPECT_EQ(PlaySound(Path("again.wav").c_str(), kAsyncFile), FALSE);
    WriteWav(m_folder / "again.wav", 44100, 2, 300);
    EXPECT_EQ(PlaySound(Path("again.wav").c_str(), kAsyncFile), TRUE);
    std::filesystem::remove(m_folder / "again.wav");
    EXPECT_EQ(PlaySound(Path("again.wav").c_str(), kAsyncFile), FALSE);
}

TEST_F(Sound, NoAudioOutputMeansSilenceAndALaterSoundStillPlays) {
    WriteWav(m_folder / "ok.wav", 22050, 1, 100);
    // With the output closed, the next PlaySound has to open one and so meets the driver name that
    // does not exist.
    CloseSoundOutput();
    setenv("SDL_AUDIODRIVER", "velotak-no-such-driver", 1);
    EXPECT_EQ(PlaySound(Path("ok.wav").c_str(), kAsyncFile), FALSE);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The failed opening must not be remembered: the same file plays once a driver is there.
    EXPECT_EQ(PlaySound(Path("ok.wav").c_str(), kAsyncFile), TRUE);
}

TEST_F(Sound, TheOutputClosesWhenQuietAndOpensAgainForTheNextSound) {
    // 220 frames at 22050 Hz last about 10 ms, so the quiet time starts to run almost at once.
    WriteWav(m_folder / "short.wav", 22050, 1, 220);
    SetSoundQuietClose(std::chrono::milliseconds(20));
    ASSERT_EQ(PlaySound(Path("short.wav").c_str(), kAsyncFile), TRUE);
    EXPECT_TRUE(IsSoundOutputOpen());
    // The closer acts by itself, on its own thread.
    for (int i = 0; i < 1000 && IsSoundOutputOpen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsSoundOutputOpen());
    // The longer quiet time leaves the closing below to CloseSoundOutput rather than to the
    // closer's thread.
    SetSoundQuietClose(std::chrono::seconds(3));
    ASSERT_EQ(PlaySound(Path("short.wav").c_str(), kAsyncFile), TRUE);
    EXPECT_TRUE(IsSoundOutputOpen());
    // Closed at exit whatever the quiet time.
    CloseSoundOutput();
    EXPECT_FALSE(IsSoundOutputOpen());
}
