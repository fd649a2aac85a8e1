// Costs of the wide string and its conversions against plain memory copies,
// timed in interleaved pairs: ratio_to_memcpy (the median over the pairs) is
// what is read. Each conversion's baseline copies as many bytes as the
// conversion writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "foundation/ZENTO_CString.h"
#include "platform/CodePage.h"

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
    state.SetBytesProcessed(state.iterations() * kCalls * n);
}

// The same into a string (as an LPS text is read), against the same copy.
void BM_Cp1251ToString(benchmark::State& state) {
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
    bench::LabelGoal(state, ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * bytes.size());
}

// Wide text into code page 1251, against a memcpy of the bytes it writes.
void BM_To1251(benchmark::State& state) {
    ZENTO_CString s(Sample());
    const size_t bytes = std::strlen(s.GetMultiByte(1251));
    const double ratio = bench::RunPairs(
        state, "memcpy", kCalls, [&] { benchmark::DoNotOptimize(s.GetMultiByte(1251)); },
        Copy(bytes));
    bench::LabelGoal(state, ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * s.GetByteLength());
}

// Wide text to UTF-8 and back into a string, against a memcpy of the wide
// text.
void BM_Utf8RoundTrip(benchmark::State& state) {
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
    bench::LabelGoal(state, ratio, kConversionGoal);
    state.SetBytesProcessed(state.iterations() * kCalls * s.GetByteLength());
}

// UTF-8 into a string alone.
void BM_FromUtf8(benchmark::State& state) {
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
    state.SetBytesProcessed(state.iterations() * kCalls * utf8.size());
}

}  // namespace

BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_CopySharesCharacters);
BENCHMARK(BM_Cp1251ToWide)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_Cp1251ToString)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_To1251)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_Utf8RoundTrip)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_FromUtf8)->UseManualTime()->Iterations(kPairs);
