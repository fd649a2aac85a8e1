#include "platform/SoundVoice.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

void SoundVoice::Replace(std::vector<std::uint8_t> samples) {
    Replace(std::make_shared<const std::vector<std::uint8_t>>(std::move(samples)));
}

void SoundVoice::Replace(Samples samples) {
    Samples old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = std::exchange(m_samples, std::move(samples));
        m_position = 0;
    }
}

void SoundVoice::Stop() {
    Replace(Samples());
}

bool SoundVoice::IsPlaying() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_samples != nullptr && m_position < m_samples->size();
}

void SoundVoice::Fill(std::uint8_t* out, std::size_t size, std::uint8_t silence) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t length = m_samples != nullptr ? m_samples->size() : 0;
    std::size_t count = std::min(size, length - std::min(length, m_position));
    if (count > 0) {
        std::memcpy(out, m_samples->data() + m_position, count);
        m_position += count;
    }
    std::memset(out + count, silence, size - count);
}

}  // namespace platform
