// The real program as a child process for the whole-program runs: a
// temporary program folder, the program started in it on SDL's offscreen
// video with its standard output read line by line, and the PPM pictures its
// test script dumps.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramFolder.h"

namespace programrun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ProgramFolder;

// One run of the program in its folder, on offscreen video and no sound
// unless the settings say otherwise.
class Program : public testsupport::ChildProcess {
public:
    Program(const fs::path& home, const std::map<std::string, std::string>& settings,
            bool errorsToo = false)
        : ChildProcess(VELOTAK_PROGRAM, {}, Environment(home, settings), errorsToo) {}

private:
    static std::vector<std::string> Environment(const fs::path& home,
                                                std::map<std::string, std::string> settings) {
        settings.try_emplace("SDL_VIDEODRIVER", "offscreen");
        settings.try_emplace("SDL_AUDIODRIVER", "dummy");
        settings.try_emplace("VELOTAK_HOME", home.string());
        // The desktop menu entry of each start stays in the folder.
        settings.try_emplace("XDG_DATA_HOME", (home / "share").string());
        return testsupport::ChildEnvironment(settings);
    }
};

// A picture the program dumped: rows of red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    uint32_t At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    }

    // The same pixels in the drawing surfaces' blue-green-red order, for the
    // golden-picture check.
    std::vector<uint8_t> Bgr() const {
        std::vector<uint8_t> out(rgb.size());
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            out[i] = rgb[i + 2];
            out[i + 1] = rgb[i + 1];
            out[i + 2] = rgb[i];
        }
        return out;
    }
};

inline Picture ReadPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0) {
        return Picture{};
    }
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()),
            static_cast<std::streamsize>(picture.rgb.size()));
    return in ? picture : Picture{};
}

}  // namespace programrun
