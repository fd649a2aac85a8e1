// Time from starting the program to its first frame on the screen (goal: at
// most 1.25 times the time a bare SDL program takes on the same machine to
// open a window of the same size and present one frame). Both are
// started as processes and timed to the "first-frame" line they print (the
// program prints it in its test-script mode, whose only command here closes
// the window). SDL_VIDEODRIVER is left as it is set; unset on a machine
// without a display, the offscreen driver is used.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Settings = std::map<std::string, std::string>;

constexpr double kGoalRatio = 1.25;
constexpr int kRunLimitMs = 60000;

// Seconds from the start of the process to its "first-frame" line, or a
// negative value when it never printed one; waits for the process to end.
double TimeToFirstFrame(const char* program, const Settings& settings) {
    std::vector<std::string> env = testsupport::ChildEnvironment(settings);
    const auto start = Clock::now();
    testsupport::ChildProcess child(program, {}, std::move(env));
    if (!child.WaitForLine("first-frame", kRunLimitMs)) {
        return -1;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return child.Wait(kRunLimitMs) == 0 ? elapsed : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The program's settings for a run in folder whose only command closes the
// window.
Settings RunSettings(const testsupport::ProgramFolder& folder) {
    Settings settings = {{"VELOTAK_HOME", folder.Path().string()},
                         {"VELOTAK_TEST_SCRIPT", folder.Script("close.txt", "close\n")},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"XDG_DATA_HOME", folder.DataHome().string()}};
    if (getenv("SDL_VIDEODRIVER") == nullptr && getenv("DISPLAY") == nullptr &&
        getenv("WAYLAND_DISPLAY") == nullptr) {
        settings["SDL_VIDEODRIVER"] = "offscreen";
    }
    return settings;
}

void BM_ProgramFirstFrame(benchmark::State& state) {
    const testsupport::ProgramFolder folder("velotak-bench");
    const Settings settings = RunSettings(folder);
    std::vector<double> times;
    std::vector<double> bare;
    for (auto _ : state) {
        const double seconds = TimeToFirstFrame(VELOTAK_PROGRAM, settings);
        if (seconds < 0) {
            state.SkipWithError("the program showed no frame or did not end with 0");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        // Interleaved, so that both see the same load of a shared machine.
        bare.push_back(TimeToFirstFrame(BARE_SDL_FRAME, settings));
    }
    const double program = Median(times);
    const double baseline = Median(bare);
    state.counters["first_frame_ms"] = program * 1000;
    state.counters["bare_sdl_ms"] = baseline * 1000;
    const double ratio = baseline > 0 ? program / baseline : 0;
    state.counters["ratio_to_bare_sdl"] = ratio;
    state.counters["goal_ratio"] = kGoalRatio;
    state.SetLabel(ratio > 0 && ratio <= kGoalRatio ? "within the goal" : "OVER THE GOAL");
}
BENCHMARK(BM_ProgramFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
