#pragma once
// Ratios of an operation to its baseline, measured in pairs: each benchmark
// iteration times a batch of the subject and a batch of the baseline back to
// back (alternating which goes first), so that both see the same machine
// load, and the reported ratio is the median over the pairs. Batches are
// timed in the CPU time of the calling thread: on a shared machine the wall
// clock also counts the time other programs had the core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// CPU seconds the calling thread has used.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of this thread for `calls` calls of fn.
template <typename Fn>
double TimeBatch(int calls, Fn&& fn) {
    const double start = ThreadSeconds();
    for (int i = 0; i < calls; ++i) {
        fn();
    }
    return ThreadSeconds() - start;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(middle), values.end());
    return values[middle];
}

// Collects the per-pair figures of one benchmark and reports their medians.
class PairedRatio {
public:
    // One pair: `calls` calls of subject and of baseline, interleaved.
    template <typename Subject, typename Baseline>
    void Pair(int calls, Subject&& subject, Baseline&& baseline) {
        double subjectSeconds = 0;
        double baselineSeconds = 0;
        if (m_pairs++ % 2 == 0) {
            subjectSeconds = TimeBatch(calls, subject);
            baselineSeconds = TimeBatch(calls, baseline);
        } else {
            baselineSeconds = TimeBatch(calls, baseline);
            subjectSeconds = TimeBatch(calls, subject);
        }
        AddPair(subjectSeconds / calls, baselineSeconds / calls);
    }

    // A pair timed by the caller: seconds per call of each.
    void AddPair(double subjectSeconds, double baselineSeconds) {
        m_subject.push_back(subjectSeconds);
        m_baseline.push_back(baselineSeconds);
        m_ratios.push_back(subjectSeconds / baselineSeconds);
    }

    // Seconds per call of the subject in each pair so far.
    const std::vector<double>& SubjectTimes() const { return m_subject; }
    // The median ratio over the pairs so far.
    double Ratio() const { return Median(m_ratios); }

    // ratio_to_<name> (median of the pairs) and both medians in nanoseconds;
    // the manual time of the benchmark is the subject's.
    void Report(benchmark::State& state, const std::string& baselineName) const {
        state.counters["ratio_to_" + baselineName] = Ratio();
        state.counters["ratio_min"] =
            m_ratios.empty() ? 0 : *std::min_element(m_ratios.begin(), m_ratios.end());
        state.counters["ratio_max"] =
            m_ratios.empty() ? 0 : *std::max_element(m_ratios.begin(), m_ratios.end());
        state.counters[baselineName + "_ns"] = Median(m_baseline) * 1e9;
        state.counters["subject_ns"] = Median(m_subject) * 1e9;
    }

private:
    std::vector<double> m_subject;
    std::vector<double> m_baseline;
    std::vector<double> m_ratios;
    unsigned m_pairs = 0;
};

// Marks a benchmark's ratio against the most it may be.
inline void LabelGoal(benchmark::State& state, double ratio, double goal) {
    state.counters["goal"] = goal;
    state.SetLabel(ratio <= goal ? "within the goal" : "OVER THE GOAL");
}

// Runs the pairs of a benchmark that uses manual time: each iteration is
// one pair, and the iteration's time is the subject batch's.
// Returns the median ratio.
template <typename Subject, typename Baseline>
double RunPairs(benchmark::State& state, const std::string& baselineName, int calls,
                Subject&& subject, Baseline&& baseline) {
    PairedRatio pairs;
    for (auto _ : state) {
        pairs.Pair(calls, subject, baseline);
        state.SetIterationTime(pairs.SubjectTimes().back() * calls);
    }
    pairs.Report(state, baselineName);
    return pairs.Ratio();
}

}  // namespace bench
