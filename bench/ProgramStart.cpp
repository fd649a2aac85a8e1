// Time from starting the program to its first frame on the screen (goal:
// under 150 ms), beside the time a bare SDL program takes on the same
// machine to open a window of the same size and present one frame. Both are
// started as processes and timed to the "first-frame" line they print (the
// program prints it in its test-script mode, whose only command here closes
// the window). SDL_VIDEODRIVER is left as it is set; unset on a machine
// without a display, the offscreen driver is used.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBaselineRuns = 7;

// Seconds from the start of the process to its "first-frame" line, or a
// negative value when it never printed one; waits for the process to end.
double TimeToFirstFrame(const char* program) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    double elapsed = -1;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;) {
        seen.append(buffer, static_cast<size_t>(got));
        if (elapsed < 0 && seen.find("first-frame\n") != std::string::npos) {
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class ProgramFolder {
public:
    ProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "velotak-bench-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        // Without its skin the program stops at once as damaged.
        fs::create_directories(m_path / "data");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "graphics",
                                     m_path / "data" / "graphics");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "sounds",
                                     m_path / "data" / "sounds");
        std::ofstream(m_path / "close.txt") << "close\n";
        setenv("VELOTAK_HOME", m_path.c_str(), 1);
        setenv("VELOTAK_TEST_SCRIPT", (m_path / "close.txt").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        }
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

private:
    fs::path m_path;
};

void BM_ProgramFirstFrame(benchmark::State& state) {
    ProgramFolder folder;
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = TimeToFirstFrame(VELOTAK_PROGRAM);
        if (seconds < 0) {
            state.SkipWithError("the program showed no frame or did not end with 0");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::vector<double> bare;
    for (int i = 0; i < kBaselineRuns; ++i) {
        bare.push_back(TimeToFirstFrame(BARE_SDL_FRAME));
    }
    const double program = Median(times);
    const double baseline = Median(bare);
    state.counters["first_frame_ms"] = program * 1000;
    state.counters["bare_sdl_ms"] = baseline * 1000;
    state.counters["ratio_to_bare_sdl"] = baseline > 0 ? program / baseline : 0;
}
BENCHMARK(BM_ProgramFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
