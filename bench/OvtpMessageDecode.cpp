// Decoding incoming chat-message bodies, beside a memcpy of the same bytes in
// the same run: the ratio is what to watch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/ZENTO_CIMMessage.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "ovtp/OvtpBodyRecords.h"

namespace {

std::vector<unsigned char> MessageBody(int textUnits, uint32_t flags) {
    std::u16string text;
    for (int i = 0; i < textUnits; ++i) {
        text.push_back(static_cast<char16_t>(i % 3 == 0 ? u'Ж' : u'a' + i % 26));
    }
    ZENTO_CReaderWriter out;
    out.WriteUInt32(1);
    out.WriteUInt32(flags);
    out.WriteLps("someone@mail.ru", 15);
    if (flags & OvtpMessageFlag::Cp1251Text) {
        ZENTO_CString wide(text);
        const char* bytes = wide.GetMultiByte(1251);
        out.WriteLps(bytes, static_cast<int>(std::strlen(bytes)));
    } else {
        out.WriteLps(text.data(), static_cast<int>(text.size() * 2));
    }
    out.WriteUInt32(0);  // the empty rich-text slot
    const unsigned char* p = out.PointerAt(0);
    return std::vector<unsigned char>(p, p + out.GetBufferSize());
}

using Clock = std::chrono::steady_clock;

// Seconds per memcpy of the body, measured now, beside the decoding.
double MemcpySeconds(const std::vector<unsigned char>& body) {
    constexpr int kRounds = 100000;
    std::vector<unsigned char> target(body.size());
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(target.data(), body.data(), body.size());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void Decode(benchmark::State& state, uint32_t flags) {
    const std::vector<unsigned char> body = MessageBody(static_cast<int>(state.range(0)), flags);
    const double baseline = MemcpySeconds(body);
    auto start = Clock::now();
    for (auto _ : state) {
        ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
        auto* copy = static_cast<unsigned char*>(std::malloc(body.size()));
        std::memcpy(copy, body.data(), body.size());
        record.packet.body.reset(copy);
        record.packet.bodyLength = static_cast<uint32_t>(body.size());
        bool accepted = ReadMessageBody(record);
        benchmark::DoNotOptimize(accepted);
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["ratio_to_memcpy"] = spent / static_cast<double>(state.iterations()) / baseline;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_DecodeUtf16Message(benchmark::State& state) {
    Decode(state, 0);
}
void BM_DecodeCp1251Message(benchmark::State& state) {
    Decode(state, OvtpMessageFlag::Cp1251Text);
}

// Baseline: copying the same body bytes, as the dispatcher does before reading.
void BM_MemcpyBody(benchmark::State& state) {
    const std::vector<unsigned char> body = MessageBody(static_cast<int>(state.range(0)), 0);
    std::vector<unsigned char> target(body.size());
    for (auto _ : state) {
        std::memcpy(target.data(), body.data(), body.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyBody)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_DecodeUtf16Message)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_DecodeCp1251Message)->Arg(16)->Arg(256)->Arg(4096);
