// Time from starting the program to its first frame on the screen (goal: at
// most 1.25 times the time a bare SDL program takes on the same machine to
// open a window of the same size and present one frame). Both are
// started as processes and timed to the "first-frame" line they print (the
// program prints it in its test-script mode, whose only command here closes
// the window). SDL_VIDEODRIVER is left as it is set; unset on a machine
// without a display, the offscreen driver is used.
//
// Each iteration is one pair, the program and the bare program back to back,
// which of them goes first alternating from pair to pair: whatever the one
// run leaves behind (its exit, files in the cache) then weighs on both alike.
// One run of each before the pairs, untimed, so that the program's first
// start in its fresh folder (which creates the database) and a cold file
// cache count for neither. The ratio is the median over the pairs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/Paired.h"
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
    if (TimeToFirstFrame(VELOTAK_PROGRAM, settings) < 0 ||
        TimeToFirstFrame(BARE_SDL_FRAME, settings) < 0) {
        state.SkipWithError("the program showed no frame or did not end with 0");
        return;
    }
    bench::PairedRatio pairs;
    bool programFirst = true;
    for (auto _ : state) {
        double program = 0;
        double bare = 0;
        if (programFirst) {
            program = TimeToFirstFrame(VELOTAK_PROGRAM, settings);
            bare = TimeToFirstFrame(BARE_SDL_FRAME, settings);
        } else {
            bare = TimeToFirstFrame(BARE_SDL_FRAME, settings);
            program = TimeToFirstFrame(VELOTAK_PROGRAM, settings);
        }
        programFirst = !programFirst;
        if (program < 0 || bare < 0) {
            state.SkipWithError("the program showed no frame or did not end with 0");
            return;
        }
        state.SetIterationTime(program);
        pairs.AddPair(program, bare);
    }
    // ratio_to_bare_sdl with ratio_min and ratio_max beside it.
    pairs.Report(state, "bare_sdl");
    state.counters["first_frame_ms"] = bench::Median(pairs.SubjectTimes()) * 1000;
    const double ratio = pairs.Ratio();
    state.counters["goal_ratio"] = kGoalRatio;
    state.SetLabel(ratio > 0 && ratio <= kGoalRatio ? "within the goal" : "OVER THE GOAL");
}
// Enough pairs that one run's median ratio stays within a few hundredths of
// the next on a loaded machine; a pair takes about a tenth of a second.
BENCHMARK(BM_ProgramFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace
