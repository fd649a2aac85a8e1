// Decoding incoming chat-message bodies, beside a memcpy of the same bytes,
// timed in interleaved pairs: the ratio (median over the pairs) is what to
// watch, with the fixed cost per message and the cost per byte apart.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/CountAllocations.h"
#include "bench/Paired.h"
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

// One received message: the record, the copy of its body it owns (both
// made per message by the dispatcher), then the decoding.
bool DecodeOnce(const std::vector<unsigned char>& body) {
    ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
    auto* copy = static_cast<unsigned char*>(std::malloc(body.size()));
    std::memcpy(copy, body.data(), body.size());
    record.packet.body.reset(copy);
    record.packet.bodyLength = static_cast<uint32_t>(body.size());
    return ReadMessageBody(record);
}

// Heap allocations ReadMessageBody itself makes for one message.
double AllocationsPerDecode(const std::vector<unsigned char>& body) {
    constexpr int kMessages = 100;
    long allocations = 0;
    for (int i = 0; i < kMessages; ++i) {
        ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
        auto* copy = static_cast<unsigned char*>(std::malloc(body.size()));
        std::memcpy(copy, body.data(), body.size());
        record.packet.body.reset(copy);
        record.packet.bodyLength = static_cast<uint32_t>(body.size());
        const long before = bench::Allocations();
        benchmark::DoNotOptimize(ReadMessageBody(record));
        allocations += bench::Allocations() - before;
    }
    return static_cast<double>(allocations) / kMessages;
}

// The most a short message (16 characters) may cost, in copies of its body.
constexpr double kShortMessageGoal = 50.0;

// Pairs of (decoding, memcpy of the body bytes); beside each pair the same
// message with an empty text is decoded too. Its time is the fixed cost of a
// message (record, body copy, the allocations, the fields); what the text
// adds over it, per body byte, is the cost per byte.
void Decode(benchmark::State& state, uint32_t flags) {
    const std::vector<unsigned char> body = MessageBody(static_cast<int>(state.range(0)), flags);
    const std::vector<unsigned char> empty = MessageBody(0, flags);
    std::vector<unsigned char> target(body.size());
    const int calls = body.size() > 4096 ? 200 : 1000;
    bench::PairedRatio pairs;
    std::vector<double> fixed;
    for (auto _ : state) {
        pairs.Pair(
            calls, [&] { benchmark::DoNotOptimize(DecodeOnce(body)); },
            [&] {
                std::memcpy(target.data(), body.data(), body.size());
                benchmark::ClobberMemory();
            });
        fixed.push_back(
            bench::TimeBatch(calls, [&] { benchmark::DoNotOptimize(DecodeOnce(empty)); }) / calls);
        state.SetIterationTime(pairs.SubjectTimes().back() * calls);
    }
    pairs.Report(state, "memcpy");
    const double fixedSeconds = bench::Median(fixed);
    const double perMessage = bench::Median(pairs.SubjectTimes());
    state.counters["fixed_ns"] = fixedSeconds * 1e9;
    state.counters["per_byte_ns"] =
        (perMessage - fixedSeconds) * 1e9 / static_cast<double>(body.size() - empty.size());
    state.counters["allocs_per_message"] = AllocationsPerDecode(body);
    if (state.range(0) == 16) {
        bench::LabelGoal(state, pairs.Ratio(), kShortMessageGoal);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * calls *
                            static_cast<int64_t>(body.size()));
}

void BM_DecodeUtf16Message(benchmark::State& state) {
    Decode(state, 0);
}
void BM_DecodeCp1251Message(benchmark::State& state) {
    Decode(state, OvtpMessageFlag::Cp1251Text);
}

// Copying the same body bytes, as the dispatcher does before reading.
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
BENCHMARK(BM_DecodeUtf16Message)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime()->Iterations(31);
BENCHMARK(BM_DecodeCp1251Message)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime()->Iterations(31);
