// Costs of the wide string and its conversions against plain memory copies,
// timed in interleaved pairs: ratio_to_memcpy (the median over the pairs) is
// what is read. Each conversion's baseline copies as many bytes as the
// conversion writes. Each conversion is measured on every set of vector
// loops the processor has, widest first, and on the portable code alone
// (".../avx512", ".../avx2", ".../ssse3", ".../plain"); the label names the
// set that ran. The goals hold on every vector set: ".../avx2" is what
// turning the 512-bit loops off (UseVector512(false)) leaves on a processor
// that has them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "foundation/ZENTO_CString.h"
#include "platform/CodePage.h"
#include "platform/CodePageVector.h"

namespace {

constexpr int kPairs = 31;
constexpr int kCalls = 200;
// The most the UTF-8 round trip and the 8-bit conversions of code page 1251
// may cost, in copies.
constexpr double kConversionGoal = 10.0;

std::u16string Sample() {
    std::u16string s;
    while (s.size() < 4096) s += u"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    return s;
}

using platform::vec::Path;

// Holds the converters at one set of loops for a benchmark's run.
class OnPath {
public:
    explicit OnPath(benchmark::State& state) : m_state(state) {
        platform::vec::LimitPath(static_cast<Path>(state.range(0)));
    }
    ~OnPath() { platform::vec::LimitPath(Path::kAvx512); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;

    // The label: the set that ran and, on a vector set, the ratio against
    // the goal.
    void Label(double ratio, double goal) {
        const Path ran = platform::vec::ActivePath();
        std::string label = platform::vec::PathName(ran);
        if (ran != Path::kPlain) {
            m_state.counters["goal"] = goal;
            label += ratio <= goal ? ": within the goal" : ": OVER THE GOAL";
        }
        m_state.SetLabel(label);
    }
    void Label() { m_state.SetLabel(platform::vec::PathName(platform::vec::ActivePath())); }

private:
    benchmark::State& m_state;
};

// Copies `bytes` bytes between two buffers of its own.
class Copy {
public:
    explicit Copy(size_t bytes) : m_from(bytes, 0x5A), m_to(bytes) {}
    void operator()() {
        std::memcpy(m_to.data(), m_from.data(), m_from.size());
        benchmark::DoNotOptimize(m_to.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<char> m_from;
    std::vector<char> m_to;
};

void BM_MemcpyBaseline(benchmark::State& state) {
    std::u16string src = Sample();
    std::u16string dst(src.size(), u'\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * src.size() * 2);
}

void BM_CopySharesCharacters(benchmark::State& state) {
    ZENTO_CString s(Sample());
    for (auto _ : state) {
        ZENTO_CString copy(s);
        benchmark::DoNotOptimize(copy.GetText());
    }
    state.SetBytesProcessed(state.iterations() * s.GetByteLength());
}

// Code page 1251 text into wide text: the converter, against a memcpy of
// the wide text it writes.
void BM_Cp1251ToWide(benchmark::State& state) {
    OnPath path(state);
    ZENTO_CString wide(Sample());
    const std::string bytes = wide.GetMultiByte(1251);
    const int n = static_cast<int>(bytes.size());
    std::u16string out(bytes.size(), u'\0');
    bench::RunPairs(
        state, "memcpy", kCalls,
        [&] {
            benchmark::DoNotOptimize(
                platform::MultiByteToWideChar(1251, bytes.data(), n, out.data(), n));
            benchmark::ClobberMemory();
        },
        Copy(out.size() * 2));
    path.Label();
    state.SetBytesProcessed(state.iterations() * kCalls * n);
}

// The same into a string (as an LPS text is read), against the same copy.
void BM_Cp1251ToString(benchmark::State& state) {
    OnPath path(state);
    ZENTO_CString wide(Sample());
    const std::string bytes = wide.GetMultiByte(1251);
    ZENTO_CString text;
    const double ratio = bench::RunPairs(
        state, "memcpy", kCalls,
        [&] {
            text = bytes.c_str();
            benchmark::DoNotOptimize(text.GetText());
        },
        Copy(bytes.size() * 2));
    path.Label(ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * bytes.size());
}

// Wide text into code page 1251, against a memcpy of the bytes it writes.
void BM_To1251(benchmark::State& state) {
    OnPath path(state);
    ZENTO_CString s(Sample());
    const size_t bytes = std::strlen(s.GetMultiByte(1251));
    const double ratio = bench::RunPairs(
        state, "memcpy", kCalls, [&] { benchmark::DoNotOptimize(s.GetMultiByte(1251)); },
        Copy(bytes));
    path.Label(ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * s.GetByteLength());
}

// Wide text to UTF-8 and back into a string, against a memcpy of the wide
// text.
void BM_Utf8RoundTrip(benchmark::State& state) {
    OnPath path(state);
    ZENTO_CString s(Sample());
    ZENTO_CString back;
    const double ratio = bench::RunPairs(
        state, "memcpy", kCalls,
        [&] {
            const char* utf8 = s.GetMultiByte(65001);
            back.SetUtf8(utf8, static_cast<int>(std::strlen(utf8)));
            benchmark::DoNotOptimize(back.GetText());
        },
        Copy(static_cast<size_t>(s.GetByteLength())));
    path.Label(ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * s.GetByteLength());
}

// UTF-8 into a string alone.
void BM_FromUtf8(benchmark::State& state) {
    OnPath path(state);
    ZENTO_CString s(Sample());
    const std::string utf8 = s.GetMultiByte(65001);
    ZENTO_CString back;
    bench::RunPairs(
        state, "memcpy", kCalls,
        [&] {
            back.SetUtf8(utf8.c_str(), static_cast<int>(utf8.size()));
            benchmark::DoNotOptimize(back.GetText());
        },
        Copy(static_cast<size_t>(s.GetByteLength())));
    path.Label();
    state.SetBytesProcessed(state.iterations() * kCalls * utf8.size());
}

}  // namespace

BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_CopySharesCharacters);
// One run on each set the processor has, widest first, named after it.
void EveryPath(benchmark::internal::Benchmark* b) {
    b->ArgName("path");
    for (int p = static_cast<int>(Path::kAvx512); p >= static_cast<int>(Path::kPlain); --p) {
        if (platform::vec::HasPath(static_cast<Path>(p))) {
            b->Arg(p);
        }
    }
    b->UseManualTime()->Iterations(kPairs);
}

BENCHMARK(BM_Cp1251ToWide)->Apply(EveryPath);
BENCHMARK(BM_Cp1251ToString)->Apply(EveryPath);
BENCHMARK(BM_To1251)->Apply(EveryPath);
BENCHMARK(BM_Utf8RoundTrip)->Apply(EveryPath);
BENCHMARK(BM_FromUtf8)->Apply(EveryPath);
