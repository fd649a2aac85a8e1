#include "platform/Sound.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// What tells one version of a file from another without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> StampOf(const std::string& nativePath) {
    struct stat info {};
    if (stat(nativePath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// An open device plays silence all the time, which costs the idle program a
// share of a core: it is closed once nothing has played for this long.
constexpr auto kDefaultQuietClose = std::chrono::seconds(3);

// The audio output, opened by a sound and closed again a while after the
// last one has ended.
class SoundOutput {
public:
    ~SoundOutput() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ending = true;
        }
        m_wake.notify_all();
        if (m_closer.joinable()) {
            m_closer.join();
        }
        Close();
    }

    bool Play(const std::string& nativePath) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!Open()) {
            return false;
        }
        SoundVoice::Samples samples = Samples(nativePath);
        if (samples == nullptr) {
            return false;
        }
        const auto length = std::chrono::milliseconds(samples->size() * 1000 / kBytesPerSecond);
        m_voice.Replace(std::move(samples));
        m_closeAt = Clock::now() + length + m_quietClose;
        if (!m_closer.joinable()) {
            m_closer = std::thread([this] { CloseWhenQuiet(); });
        }
        m_wake.notify_all();
        return true;
    }

    void Close() {
        std::lock_guard<std::mutex> guard(m_lock);
        CloseDevice();
        if (!m_audioUp) {
            return;
        }
        m_audioUp = false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }

    bool IsOpen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_device != 0;
    }

    void SetQuietClose(std::chrono::milliseconds after) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quietClose = after;
    }

private:
    static constexpr std::size_t kBytesPerSecond = kOutputRate * 2 * kOutputChannels;

    // Tried again at each sound while it fails: a device may turn up later.
    bool Open() {
        if (m_device != 0) {
            return true;
        }
        if (!m_audioUp && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        m_audioUp = true;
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
            m_audioUp = false;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // Read by the audio thread only after the unpause below.
        m_silence = obtained.silence;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    // Under the lock. The last file's samples are kept while the file stays
    // as it was: every message plays the same sound, and reading and
    // converting it again would hold up the message's row.
    SoundVoice::Samples Samples(const std::string& nativePath) {
        const std::optional<FileStamp> stamp = StampOf(nativePath);
        if (!stamp) {
            return nullptr;
        }
        if (nativePath == m_keptPath && *stamp == m_keptStamp) {
            return m_keptSamples;
        }
        std::optional<std::vector<std::uint8_t>> samples = LoadWav(nativePath);
        m_keptPath.clear();
        m_keptSamples.reset();
        if (!samples) {
            return nullptr;
        }
        m_keptPath = nativePath;
        m_keptStamp = *stamp;
        m_keptSamples = std::make_shared<const std::vector<std::uint8_t>>(std::move(*samples));
        return m_keptSamples;
    }

    // Under the lock. The audio subsystem stays up for the next sound.
    void CloseDevice() {
        if (m_device == 0) {
            return;
        }
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_voice.Stop();
    }

    // The closer's thread: asleep until the quiet time after the last sound
    // has passed, then the device goes; a sound meanwhile moves the time on.
    void CloseWhenQuiet() {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_ending) {
            if (m_device == 0) {
                m_wake.wait(lock);
                continue;
            }
            if (Clock::now() < m_closeAt) {
                m_wake.wait_until(lock, m_closeAt);
                continue;
            }
            if (m_voice.IsPlaying()) {
                m_closeAt = Clock::now() + m_quietClose;
                continue;
            }
            CloseDevice();
        }
    }

    static void SDLCALL Feed(void* self, Uint8* out, int size) {
        auto* output = static_cast<SoundOutput*>(self);
        output->m_voice.Fill(out, static_cast<std::size_t>(size), output->m_silence);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_closer;
    bool m_ending = false;
    bool m_audioUp = false;
    SDL_AudioDeviceID m_device = 0;
    Uint8 m_silence = 0;
    SoundVoice m_voice;
    std::chrono::milliseconds m_quietClose = kDefaultQuietClose;
    Clock::time_point m_closeAt;
    std::string m_keptPath;
    FileStamp m_keptStamp;
    SoundVoice::Samples m_keptSamples;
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

bool IsSoundOutputOpen() {
    return Output().IsOpen();
}

void SetSoundQuietClose(std::chrono::milliseconds after) {
    Output().SetQuietClose(after);
}

}  // namespace platform
