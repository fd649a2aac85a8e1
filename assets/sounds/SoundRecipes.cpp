// The notification sounds: short synthesised chimes, 16-bit mono PCM WAV.
// Each kind has its own melody and timbre; the three volumes step by 6 dB.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace skin {
namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double start;   // seconds
    double freq;    // Hz
    double length;  // seconds
    double decay;   // exponential decay rate, 1/s
    double bright;  // share of the second and third partials
};

std::vector<double> Synth(const std::vector<Note>& notes, double total) {
    std::vector<double> out(static_cast<size_t>(total * kRate), 0.0);
    for (const Note& n : notes) {
        size_t first = static_cast<size_t>(n.start * kRate);
        size_t count = static_cast<size_t>(n.length * kRate);
        for (size_t i = 0; i < count && first + i < out.size(); ++i) {
            double t = static_cast<double>(i) / kRate;
            double attack = std::min(1.0, t / 0.004);
            double release = std::min(1.0, (n.length - t) / 0.02);
            double env = attack * release * std::exp(-n.decay * t);
            double w = std::sin(2 * kPi * n.freq * t) +
                       n.bright * 0.5 * std::sin(4 * kPi * n.freq * t) +
                       n.bright * 0.25 * std::sin(6 * kPi * n.freq * t);
            out[first + i] += env * w / (1.0 + 0.75 * n.bright);
        }
    }
    return out;
}

bool WriteWav(const std::string& path, const std::vector<double>& samples, double gain) {
    double peak = 1e-9;
    for (double s : samples) peak = std::max(peak, std::fabs(s));
    std::ofstream f(path, std::ios::binary);
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        f.put(static_cast<char>(v & 0xFF));
        f.put(static_cast<char>(v >> 8));
    };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVE", 4);
    f.write("fmt ", 4);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (double s : samples)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(s / peak * gain * 32000.0))));
    return static_cast<bool>(f);
}

}  // namespace

bool WriteSounds(const std::string& dir) {
    // Incoming: a soft rising two-note chime (E6, A6).
    auto recv = Synth({{0.0, 1318.5, 0.35, 9, 0.3}, {0.11, 1760.0, 0.45, 7, 0.3}}, 0.58);
    // Outgoing: one quick falling "blip" pair, shorter and lower.
    auto send = Synth({{0.0, 987.8, 0.09, 25, 0.6}, {0.06, 659.3, 0.16, 22, 0.6}}, 0.24);
    // Wake-up: a bright ringing triple, repeated, clearly the loudest in character.
    std::vector<Note> ring;
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k)
            ring.push_back({r * 0.42 + k * 0.09, k == 1 ? 1567.98 : 1318.5, 0.12, 12, 1.0});
    auto wake = Synth(ring, 0.95);
    // Quiet, medium, loud: each a step of 6 dB.
    const double gains[3] = {0.25, 0.5, 1.0};
    for (int v = 0; v < 3; ++v) {
        std::string n = std::to_string(v + 1) + ".wav";
        if (!WriteWav(dir + "/message_recv_" + n, recv, gains[v]))
            return false;
        if (!WriteWav(dir + "/message_send_" + n, send, gains[v]))
            return false;
        if (!WriteWav(dir + "/ring_" + n, wake, gains[v]))
            return false;
    }
    return true;
}

}  // namespace skin
