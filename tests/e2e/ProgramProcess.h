// The real program as a child process for the whole-program runs: a
// temporary program folder, the program started in it on SDL's offscreen
// video with its standard output read line by line, and the PPM pictures its
// test script dumps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/PngWriter.h"

extern char** environ;

namespace programrun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A temporary program folder with the built skin and sounds, gone with the
// test.
class ProgramFolder {
public:
    ProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "velotak-run-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        fs::create_directories(m_path / "data");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "graphics",
                                     m_path / "data" / "graphics");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "sounds",
                                     m_path / "data" / "sounds");
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    std::string Script(const std::string& name, const std::string& text) const {
        const fs::path file = m_path / name;
        std::ofstream(file) << text;
        return file.string();
    }

private:
    fs::path m_path;
};

// One run of the program with its standard output read line by line.
class Program {
public:
    Program(const fs::path& home, const std::map<std::string, std::string>& settings) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> env = Environment(home, settings);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> envp;
            for (std::string& entry : env) {
                envp.push_back(entry.data());
            }
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(VELOTAK_PROGRAM), nullptr};
            execve(VELOTAK_PROGRAM, argv, envp.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~Program() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            close(m_out);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for a line of output that equals line; false after the limit or
    // at the end of the output.
    bool WaitForLine(const std::string& line, int limitMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            for (const std::string& seen : m_lines) {
                if (seen == line) {
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !ReadMore(static_cast<int>(left))) {
                return false;
            }
        }
    }

    // The exit code, or -1 when it did not end within the limit or ended
    // by a signal.
    int Wait(int limitMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                while (ReadMore(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10 * 1000);
        }
        return -1;
    }

    void Signal(int number) { kill(m_pid, number); }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    static std::vector<std::string> Environment(const fs::path& home,
                                                const std::map<std::string, std::string>& set) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos && entry.rfind("VELOTAK_", 0) != 0) {
                all[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
        all["SDL_VIDEODRIVER"] = "offscreen";
        all["SDL_AUDIODRIVER"] = "dummy";
        all["VELOTAK_HOME"] = home.string();
        for (const auto& [key, value] : set) {
            all[key] = value;
        }
        std::vector<std::string> env;
        for (const auto& [key, value] : all) {
            env.push_back(key + "=" + value);
        }
        return env;
    }

    bool ReadMore(int timeoutMs) {
        pollfd one{m_out, POLLIN, 0};
        if (poll(&one, 1, timeoutMs) != 1) {
            return false;
        }
        char buffer[512];
        const ssize_t got = read(m_out, buffer, sizeof(buffer));
        if (got <= 0) {
            return false;
        }
        m_pending.append(buffer, static_cast<size_t>(got));
        for (auto nl = m_pending.find('\n'); nl != std::string::npos; nl = m_pending.find('\n')) {
            m_lines.push_back(m_pending.substr(0, nl));
            m_pending.erase(0, nl + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_pending;
    std::vector<std::string> m_lines;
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
