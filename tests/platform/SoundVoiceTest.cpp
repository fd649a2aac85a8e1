/*
 * Checks a voice that holds one sound at a time: Replace sets the sound, and each Fill hands out
 * its next bytes and pads the rest of the buffer with the silence value. The single-threaded tests
 * compare buffers byte by byte, and the last one runs Fill and Replace on two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/SoundVoice.h"

using platform::SoundVoice;

namespace {

// The middle level of unsigned 8-bit samples. Test sounds must not contain it, or they could not
// be told from silence.
constexpr std::uint8_t kSilence = 0x80;

// Values count up from first, so the output shows which byte was played: Bytes(3, 50) is 50, 51,
// 52.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

std::vector<std::uint8_t> Fill(SoundVoice& voice, std::size_t size) {
    // The 0xEE filler is neither sound nor silence here, so a byte that Fill leaves unwritten
    // shows up.
    std::vector<std::uint8_t> out(size, 0xEE);
    voice.Fill(out.data(), out.size(), kSilence);
    return out;
}

}  // namespace

TEST(SoundVoice, PlaysTheSoundInOrderThenSilence) {
    SoundVoice voice;
    EXPECT_FALSE(voice.IsPlaying());
    EXPECT_EQ(Fill(voice, 3), std::vector<std::uint8_t>(3, kSilence));

    voice.Replace(Bytes(6, 1));
    EXPECT_TRUE(voice.IsPlaying());
    EXPECT_EQ(Fill(voice, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The end of the sound, then silence to the end of the buffer.
    EXPECT_EQ(Fill(voice, 4), (std::vector<std::uint8_t>{5, 6, kSilence, kSilence}));
    EXPECT_FALSE(voice.IsPlaying());
    EXPECT_EQ(Fill(voice, 2), std::vector<std::uint8_t>(2, kSilence));
}

TEST(SoundVoice, ANewSoundReplacesThePlayingOneFromItsStart) {
    SoundVoice voice;
    voice.Replace(Bytes(8, 1));
    // Moves the position to 3. If Replace kept it, the new three-byte sound would already be over.
    Fill(voice, 3);
    voice.Replace(Bytes(3, 50));
    EXPECT_EQ(Fill(voice, 5), (std::vector<std::uint8_t>{50, 51, 52, kSilence, kSilence}));
}

TEST(SoundVoice, StopSilencesAtOnce) {
    SoundVoice voice;
    voice.Replace(Bytes(8, 1));
    Fill(voice, 2);
    voice.Stop();
    EXPECT_FALSE(voice.IsPlaying());
    EXPECT_EQ(Fill(voice, 3), std::vector<std::uint8_t>(3, kSilence));
}

// The audio thread fills while another thread replaces: every buffer holds
// bytes of one sound only (each sound is one repeated value), then silence.
TEST(SoundVoice, ABufferNeverMixesTwoSounds) {
    SoundVoice voice;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread audio([&] {
        std::vector<std::uint8_t> out(64);
        while (!done.load()) {
            voice.Fill(out.data(), out.size(), kSilence);
            std::uint8_t first = out[0];
            bool inSilence = first == kSilence;
            for (std::uint8_t b : out) {
                if (b == kSilence) {
                    // After the first silent byte, a sound byte later in the same buffer counts as
                    // mixing.
                    inSilence = true;
                } else if (inSilence || b != first) {
                    mixed.fetch_add(1);
                    break;
                }
            }
        }
    });
    for (int k = 0; k < 2000; ++k) {
        // Values stay within 0 to 99, clear of kSilence. A 96-byte sound outlasts the 64-byte
        // buffer, so buffers can also start in the middle of a sound.
        voice.Replace(std::vector<std::uint8_t>(96, static_cast<std::uint8_t>(k % 100)));
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(mixed.load(), 0);
}
