// Costs of the wide string against plain memory copies of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "foundation/ZENTO_CString.h"

namespace {

std::u16string Sample() {
    std::u16string s;
    while (s.size() < 4096) s += u"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    return s;
}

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

void BM_To1251(benchmark::State& state) {
    ZENTO_CString s(Sample());
    for (auto _ : state) benchmark::DoNotOptimize(s.GetMultiByte(1251));
    state.SetBytesProcessed(state.iterations() * s.GetByteLength());
}

void BM_ToUtf8AndBack(benchmark::State& state) {
    ZENTO_CString s(Sample());
    std::string utf8 = s.GetMultiByte(65001);
    ZENTO_CString back;
    for (auto _ : state) {
        back.SetUtf8(utf8.c_str(), static_cast<int>(utf8.size()));
        benchmark::DoNotOptimize(back.GetText());
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

}  // namespace

BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_CopySharesCharacters);
BENCHMARK(BM_To1251);
BENCHMARK(BM_ToUtf8AndBack);
