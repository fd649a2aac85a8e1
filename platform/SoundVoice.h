#pragma once
// The one voice of the sound player: the samples now playing, already in the
// output format, and how far they have played. The audio thread fills its
// buffers from it; a new sound replaces the playing one from its start.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class SoundVoice {
public:
    void Replace(std::vector<std::uint8_t> samples);
    void Stop();
    bool IsPlaying() const;
    // Copies the next bytes of the sound into out and fills the rest with
    // the silence byte once the sound has ended.
    void Fill(std::uint8_t* out, std::size_t size, std::uint8_t silence);

private:
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_samples;
    std::size_t m_position = 0;
};

}  // namespace platform
