// What the running program costs the machine, measured on the real program
// (its release build) as a process, signed on with two accounts (OVTP and
// ICQ) to the bench network of 1,000 contacts in all:
//
//  - resident memory with ten chats open (goal: under 20 MB and at most 2.1
//    times the bare SDL program's), from VmRSS and VmHWM, beside a bare SDL
//    program showing a window of the same size, and where the program's
//    resident pages lie (its own file, other files, anonymous memory);
//  - CPU time while it sits idle (goal: at most 1.5 times the bare SDL
//    program's over the same time): both are read over five back-to-back
//    windows of 10 s, each holding one of every periodic pass the program
//    makes, and the ratio is the median of the windows' ratios, as the
//    paired benchmarks give theirs, so that a burst of load on the shared
//    machine in one window does not decide it.
//
// Both are taken once the start is over: the lists drawn and the first
// avatar pass through. The network keeps quiet while it is measured, so
// what is counted is the client's own doing. One run of each: the figures
// are read, not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/Paired.h"
#include "bench/helpers/BenchHome.h"
#include "bench/helpers/BigNetwork.h"
#include "bench/helpers/ChildProgram.h"

namespace {

using benchsupport::ChildProgram;
using benchsupport::Millis;
using Clock = std::chrono::steady_clock;

constexpr double kMemoryGoalMiB = 20;
constexpr double kMemoryGoalRatio = 2.1;
constexpr double kCpuGoalRatio = 1.5;
// On a display the bare program may use nothing measurable: then the goal
// is this share of a core.
constexpr double kCpuGoalPercent = 1;
constexpr int kOpenChats = 10;
constexpr auto kIdleSpan = std::chrono::seconds(10);
constexpr int kIdleWindows = 5;
// Time for the lists to be taken in and drawn after the sign-ons.
constexpr Millis kSettle{3000};
// The first avatar pass comes 10 s after the start and tries every contact
// once (each try stored): the program is idle when that is through, two
// seconds in a row under 2 % of a core, or at this limit whatever it does.
constexpr auto kFirstPassOver = std::chrono::seconds(15);
constexpr auto kSettleLimit = std::chrono::seconds(60);
constexpr double kQuietSecondCpu = 0.02;

// The program signed on to the network, with the bare SDL program beside it.
class Running {
public:
    Running()
        : m_home(true),
          m_started(m_network.Start()),
          m_program(VELOTAK_PROGRAM, {}, m_home.ProgramSettings(m_network)),
          m_bare(BARE_SDL_FRAME, {"idle"}, m_home.ProgramSettings(m_network)) {}

    // Empty when both run and the program signed on to both services.
    std::string Ready() {
        if (!m_started || !m_program.Started() || !m_bare.Started()) {
            return "a server or a program did not start";
        }
        if (!m_network.WaitForSignOns(Millis(30000))) {
            return "the program did not sign on to both services";
        }
        if (!m_bare.WaitForLine("first-frame", Millis(10000))) {
            return "the bare SDL program showed no frame";
        }
        SettleAfterFirstPass();
        return "";
    }

    // Seconds from the start to the end of the settling.
    double SettledAfter() const { return m_settledAfter; }

    // Messages from ten contacts, half on each service: each opens a chat.
    std::string OpenChats() {
        const int perService = kOpenChats / 2;
        for (int i = 0; i < perService; ++i) {
            if (!m_network.SendOvtpMessage(i * 7, u"Привет! Как дела?") ||
                !m_network.SendIcqMessage(i * 3, "Hello, how are you?")) {
                return "a message could not be sent";
            }
        }
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (m_network.OvtpReceipts() < static_cast<size_t>(perService)) {
            if (Clock::now() > end) {
                return "the program did not take the messages";
            }
            std::this_thread::sleep_for(Millis(20));
        }
        std::this_thread::sleep_for(kSettle);
        return "";
    }

    void SettleAfterFirstPass() {
        const auto limit = m_start + kSettleLimit;
        int quiet = 0;
        while (Clock::now() < limit) {
            const double before = m_program.CpuSeconds();
            std::this_thread::sleep_for(Millis(1000));
            quiet = m_program.CpuSeconds() - before < kQuietSecondCpu ? quiet + 1 : 0;
            if (quiet >= 2 && Clock::now() >= m_start + kFirstPassOver) {
                break;
            }
        }
        m_settledAfter = std::chrono::duration<double>(Clock::now() - m_start).count();
    }

    ChildProgram& program() { return m_program; }
    ChildProgram& bare() { return m_bare; }
    const benchnet::BigNetwork& network() const { return m_network; }

    bool EndBoth() {
        const int program = m_program.Terminate(Millis(10000));
        const int bare = m_bare.Terminate(Millis(10000));
        return program == 0 && bare == 0;
    }

private:
    const Clock::time_point m_start = Clock::now();
    double m_settledAfter = 0;
    benchnet::BigNetwork m_network;
    benchsupport::BenchHome m_home;
    bool m_started;
    ChildProgram m_program;
    ChildProgram m_bare;
};

void CountSetting(benchmark::State& state, const Running& run) {
    state.counters["contacts"] =
        run.network().sizes().ovtpContacts + run.network().sizes().icqContacts;
    state.counters["settled_after_s"] = run.SettledAfter();
}

void BM_ProgramResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        Running run;
        if (const std::string failure = run.Ready(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        if (const std::string failure = run.OpenChats(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        const benchsupport::ProcessMemory program = run.program().Memory();
        const benchsupport::ProcessMemory bare = run.bare().Memory();
        const benchsupport::ResidentParts parts = run.program().Parts();
        state.counters["program_file_mib"] = parts.programFileMiB;
        state.counters["libraries_mib"] = parts.librariesMiB;
        state.counters["anonymous_mib"] = parts.anonymousMiB;
        state.counters["rss_mib"] = program.residentMiB;
        state.counters["peak_rss_mib"] = program.peakMiB;
        state.counters["bare_sdl_rss_mib"] = bare.residentMiB;
        const double ratio = bare.residentMiB > 0 ? program.residentMiB / bare.residentMiB : 0;
        state.counters["ratio_to_bare_sdl"] = ratio;
        state.counters["goal_mib"] = kMemoryGoalMiB;
        state.counters["goal_ratio"] = kMemoryGoalRatio;
        state.counters["open_chats"] = kOpenChats;
        CountSetting(state, run);
        const bool within =
            program.residentMiB < kMemoryGoalMiB && ratio > 0 && ratio <= kMemoryGoalRatio;
        state.SetLabel(within ? "within the goal" : "OVER THE GOAL");
        if (!run.EndBoth()) {
            state.SkipWithError("a program did not end with 0");
            return;
        }
    }
}
BENCHMARK(BM_ProgramResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU seconds of both programs over one idle window.
struct IdleWindow {
    double program = -1;
    double bare = -1;
    double span = 0;
};

IdleWindow MeasureIdleWindow(Running& run) {
    IdleWindow window;
    const double programBefore = run.program().CpuSeconds();
    const double bareBefore = run.bare().CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    const double programAfter = run.program().CpuSeconds();
    const double bareAfter = run.bare().CpuSeconds();
    window.span = std::chrono::duration<double>(Clock::now() - start).count();
    if (programBefore >= 0 && bareBefore >= 0 && programAfter >= 0 && bareAfter >= 0) {
        window.program = programAfter - programBefore;
        window.bare = bareAfter - bareBefore;
    }
    return window;
}

void BM_ProgramIdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        Running run;
        if (const std::string failure = run.Ready(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        double programUsed = 0;
        double bareUsed = 0;
        double span = 0;
        std::vector<double> ratios;
        for (int i = 0; i < kIdleWindows; ++i) {
            const IdleWindow window = MeasureIdleWindow(run);
            if (window.program < 0) {
                state.SkipWithError("the CPU time of a program could not be read");
                return;
            }
            programUsed += window.program;
            bareUsed += window.bare;
            span += window.span;
            // On a display the bare program sleeps in SDL's wait and may use
            // nothing measurable: then that window gives no ratio.
            if (window.bare > 0) {
                ratios.push_back(window.program / window.bare);
            }
        }
        const double programPercent = programUsed / span * 100;
        const double barePercent = bareUsed / span * 100;
        state.counters["cpu_percent"] = programPercent;
        state.counters["bare_sdl_cpu_percent"] = barePercent;
        state.counters["windows"] = kIdleWindows;
        bool within = programPercent < kCpuGoalPercent;
        if (!ratios.empty()) {
            const double ratio = bench::Median(ratios);
            state.counters["ratio_to_bare_sdl"] = ratio;
            state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
            within = ratio <= kCpuGoalRatio;
        }
        state.counters["goal_ratio"] = kCpuGoalRatio;
        CountSetting(state, run);
        state.SetLabel(within ? "within the goal" : "OVER THE GOAL");
        if (!run.EndBoth()) {
            state.SkipWithError("a program did not end with 0");
            return;
        }
    }
}
BENCHMARK(BM_ProgramIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
