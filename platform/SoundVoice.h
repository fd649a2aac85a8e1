#pragma once
// The one voice of the sound player: the samples now playing, already in the
// output format, and how far they have played. The audio thread fills its
// buffers from it; a new sound replaces the playing one from its start.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class SoundVoice {
public:
    using Samples = std::shared_ptr<const std::vector<std::uint8_t>>;
    void Replace(std::vector<std::uint8_t> samples);
    // Shared with whoever keeps them for the next time: every message plays
    // the same sound, which need not be copied for each.
    void Replace(Samples samples);
    void Stop();
    bool IsPlaying() const;
    // Copies the next bytes of the sound into out and fills the rest with
    // the silence byte once the sound has ended.
    void Fill(std::uint8_t* out, std::size_t size, std::uint8_t silence);

private:
    mutable std::mutex m_lock;
    Samples m_samples;
    std::size_t m_position = 0;
};

}  // namespace platform
