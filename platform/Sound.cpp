#include "platform/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/SoundVoice.h"

namespace platform {
namespace {

// The sounds are made at this rate in 16-bit mono; anything else is converted.
constexpr int kOutputRate = 22050;
constexpr SDL_AudioFormat kOutputFormat = AUDIO_S16SYS;
constexpr Uint8 kOutputChannels = 1;
constexpr Uint16 kBufferFrames = 1024;

struct WavDeleter {
    void operator()(Uint8* buffer) const { SDL_FreeWAV(buffer); }
};

// The file's samples in the output format, or nothing when it is no WAV.
std::optional<std::vector<std::uint8_t>> LoadWav(const std::string& nativePath) {
    SDL_AudioSpec spec{};
    Uint8* raw = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(nativePath.c_str(), &spec, &raw, &length) == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<Uint8, WavDeleter> wav(raw);
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq, kOutputFormat,
                          kOutputChannels, kOutputRate) < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(length) * convert.len_mult);
    std::copy(wav.get(), wav.get() + length, samples.begin());
    convert.buf = samples.data();
    convert.len = static_cast<int>(length);
    if (convert.needed && SDL_ConvertAudio(&convert) != 0) {
        return std::nullopt;
    }
    samples.resize(static_cast<std::size_t>(convert.needed ? convert.len_cvt : convert.len));
    return samples;
}

// The audio output, opened on the first sound and kept until exit.
class SoundOutput {
public:
    ~SoundOutput() { Close(); }

    bool Play(const std::string& nativePath) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!Open()) {
            return false;
        }
        std::optional<std::vector<std::uint8_t>> samples = LoadWav(nativePath);
        if (!samples) {
            return false;
        }
        m_voice.Replace(std::move(*samples));
        return true;
    }

    void Close() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_device == 0) {
            return;
        }
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_voice.Stop();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }

private:
    // Tried again at each sound while it fails: a device may turn up later.
    bool Open() {
        if (m_device != 0) {
            return true;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = kOutputRate;
        wanted.format = kOutputFormat;
        wanted.channels = kOutputChannels;
        wanted.samples = kBufferFrames;
        wanted.callback = &SoundOutput::Feed;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (m_device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // Read by the audio thread only after the unpause below.
        m_silence = obtained.silence;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    static void SDLCALL Feed(void* self, Uint8* out, int size) {
        auto* output = static_cast<SoundOutput*>(self);
        output->m_voice.Fill(out, static_cast<std::size_t>(size), output->m_silence);
    }

    std::mutex m_lock;
    SDL_AudioDeviceID m_device = 0;
    Uint8 m_silence = 0;
    SoundVoice m_voice;
};

SoundOutput& Output() {
    static SoundOutput output;
    return output;
}

}  // namespace

BOOL PlaySound(const char16_t* path, DWORD flags) {
    if (path == nullptr || flags != (SND_FILENAME | SND_ASYNC)) {
        return FALSE;
    }
    std::string native = ToNativePath(path);
    if (native.empty()) {
        return FALSE;
    }
    return Output().Play(native) ? TRUE : FALSE;
}

void CloseSoundOutput() {
    Output().Close();
}

}  // namespace platform
