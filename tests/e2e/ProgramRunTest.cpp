// The real program, started as a user starts it, on SDL's offscreen video:
// input goes in as SDL events through its test script, the picture it shows
// comes back as a PPM, and it must end with 0 when asked to. A second start
// in the same program folder raises the first and ends with 0.
#include <gtest/gtest.h>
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
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBackground = 0xFFFFFF;  // colour 5 of the blue scheme
constexpr uint32_t kTitleBand = 0xEAF0F9;   // colour 1
constexpr uint32_t kMark = 0x195CAC;        // colour 0, the key colour

// A temporary program folder, gone with the test.
class ProgramFolder {
public:
    ProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "velotak-run-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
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

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    uint32_t At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
    }
    // Pixels of the rows [top, bottom) that are not the background.
    int Marked(int top, int bottom) const {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) {
                count += At(x, y) != kBackground ? 1 : 0;
            }
        }
        return count;
    }
};

Picture ReadPpm(const fs::path& path) {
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

struct ScreenCase {
    const char* screen;
    const char* zoom;
    int width;
    int height;
    int scale;
};

class ProgramRun : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ProgramRun, TapsTextAndADragPastTheEdgeReachTheScreenAndCloseEndsWithZero) {
    const ScreenCase& c = GetParam();
    ProgramFolder folder;
    const fs::path typed = folder.Path() / "typed.ppm";
    const fs::path erased = folder.Path() / "erased.ppm";
    const fs::path dragged = folder.Path() / "dragged.ppm";
    const int tapX = c.width / 2;
    const int tapY = c.height * 3 / 4;
    std::ostringstream script;
    script << "tap " << tapX << ' ' << tapY << "\n"
           << "text привет\n"
           << "dump " << typed.string() << "\n"
           << "key Backspace\n"
           << "dump " << erased.string()
           << "\n"
           // Held past the left edge: the mark follows to x = -2.
           << "press 20 " << tapY << "\n"
           << "move -2 " << tapY << "\n"
           << "dump " << dragged.string() << "\n"
           << "release -2 " << tapY << "\n"
           << "close\n";
    Program program(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("run.txt", script.str())},
                                    {"VELOTAK_SCREEN", c.screen},
                                    {"VELOTAK_ZOOM", c.zoom}});
    ASSERT_EQ(program.Wait(), 0);
    ASSERT_TRUE(program.WaitForLine("first-frame", 0));
    ASSERT_TRUE(program.WaitForLine("dumped " + dragged.string(), 0));

    const Picture shown = ReadPpm(typed);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_EQ(shown.At(1, 1), kTitleBand);
    EXPECT_EQ(shown.At(c.width - 2, c.height - 2), kBackground);
    EXPECT_EQ(shown.At(tapX, tapY), kMark);
    EXPECT_EQ(shown.At(tapX - 4, tapY - 4), kMark);
    EXPECT_EQ(shown.At(tapX + 6, tapY), kBackground);

    // The typed line sits under the title band; Backspace takes a letter off.
    const int lineTop = 27 * c.scale;
    const int lineBottom = lineTop + 40 * c.scale;
    const int withText = shown.Marked(lineTop, lineBottom);
    EXPECT_GT(withText, 20 * c.scale);
    const int afterErase = ReadPpm(erased).Marked(lineTop, lineBottom);
    EXPECT_GT(afterErase, 10 * c.scale);
    EXPECT_LT(afterErase, withText);

    const Picture drag = ReadPpm(dragged);
    ASSERT_EQ(drag.width, c.width);
    EXPECT_EQ(drag.At(0, tapY), kMark);
    EXPECT_EQ(drag.At(2, tapY), kMark);
    EXPECT_EQ(drag.At(4, tapY), kBackground);
    EXPECT_EQ(drag.At(20, tapY), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramRun,
                         ::testing::Values(ScreenCase{"240x320", "1", 240, 320, 1},
                                           ScreenCase{"480x640", "1", 480, 640, 2},
                                           ScreenCase{"240x320", "3", 240, 320, 1}),
                         [](const auto& info) {
                             return std::string(info.param.screen).replace(3, 1, "_") + "_zoom" +
                                    info.param.zoom;
                         });

TEST(ProgramInstance, ASecondStartRaisesTheFirstAndEndsWithZero) {
    ProgramFolder folder;
    Program first(folder.Path(), {{"VELOTAK_TEST_SCRIPT",
                                   folder.Script("first.txt", "wait-raise 20000\nclose\n")}});
    ASSERT_TRUE(first.WaitForLine("first-frame"));

    // Given a script, it would say "first-frame" if it showed a window.
    Program second(folder.Path(),
                   {{"VELOTAK_TEST_SCRIPT", folder.Script("second.txt", "close\n")}});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(second.Lines().empty());

    EXPECT_TRUE(first.WaitForLine("raised"));
    EXPECT_EQ(first.Wait(), 0);

    // The lock went with the first: the next start is a first again.
    Program again(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("again.txt", "close\n")}});
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_TRUE(again.WaitForLine("first-frame", 0));
}

TEST(ProgramInstance, CopiesInDifferentFoldersRunSideBySide) {
    ProgramFolder one;
    ProgramFolder two;
    Program first(one.Path(),
                  {{"VELOTAK_TEST_SCRIPT", one.Script("s.txt", "wait-raise 20000\nclose\n")}});
    ASSERT_TRUE(first.WaitForLine("first-frame"));
    Program other(two.Path(), {{"VELOTAK_TEST_SCRIPT", two.Script("s.txt", "close\n")}});
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(other.WaitForLine("first-frame", 0));
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(first.WaitForLine("raised", 0));
}

TEST(ProgramRunSignals, TerminationClosesTheWindowAndEndsWithZero) {
    ProgramFolder folder;
    Program program(folder.Path(),
                    {{"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "wait 60000\n")}});
    ASSERT_TRUE(program.WaitForLine("first-frame"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(5000), 0);
}

}  // namespace
