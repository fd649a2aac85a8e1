#include "platform/SoundVoice.h"

#include <algorithm>
#include <cstring>

namespace platform {

void SoundVoice::Replace(std::vector<std::uint8_t> samples) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_samples = std::move(samples);
    m_position = 0;
}

void SoundVoice::Stop() {
    Replace({});
}

bool SoundVoice::IsPlaying() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_position < m_samples.size();
}

void SoundVoice::Fill(std::uint8_t* out, std::size_t size, std::uint8_t silence) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t count = std::min(size, m_samples.size() - m_position);
    if (count > 0) {
        std::memcpy(out, m_samples.data() + m_position, count);
        m_position += count;
    }
    std::memset(out + count, silence, size - count);
}

}  // namespace platform
