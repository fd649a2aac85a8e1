// Decoding a received channel-1 message frame (SNAC 4/7, the envelope with
// sender information, the text fragments), beside a memcpy of the same bytes,
// timed in interleaved pairs: the ratio (median over the pairs) is what to
// watch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/Paired.h"
#include "icq/oscar/Channel1Message.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/SNACData.h"
#include "icq/oscar/TLVPack.h"

namespace {

// The data of a channel-2 FLAP frame carrying one incoming plain message.
OscarBytes FrameData(int textBytes) {
    Channel1Message text;
    text.text.assign(static_cast<std::size_t>(textBytes), 'a');
    ZENTO_CVector<TLVField> body;
    text.WriteTLV(&body);
    ZENTO_CVector<TLVField> sender;
    sender.push_back(TLVField(std::uint16_t{0x0050}, 1));
    sender.push_back(TLVField(std::uint32_t{0x00000000}, 6));
    sender.push_back(TLVField(std::uint32_t{0x5F000000}, 3));
    sender.push_back(TLVField(std::uint32_t{1234}, 0x0F));
    const std::string uin = "123456789";
    OscarBytes envelope(8, 0x11);
    envelope.push_back(0);
    envelope.push_back(1);
    envelope.push_back(static_cast<unsigned char>(uin.size()));
    envelope.insert(envelope.end(), uin.begin(), uin.end());
    envelope.insert(envelope.end(), {0, 0, 0, static_cast<unsigned char>(sender.size())});
    WriteTlvRun(sender, envelope, envelope.size());
    WriteTlvRun(body, envelope, envelope.size());
    SNACData snac;
    snac.family = 4;
    snac.subtype = 7;
    snac.data = envelope;
    OscarBytes frame;
    snac.Write(frame, 0);
    return frame;
}

constexpr int kPairs = 31;
constexpr int kCalls = 2000;
// The most a short message (16 bytes of text) may cost, in copies of its frame.
constexpr double kShortMessageGoal = 50.0;

void BM_DecodeChannel1Frame(benchmark::State& state) {
    const OscarBytes frame = FrameData(static_cast<int>(state.range(0)));
    OscarBytes target(frame.size());
    const double ratio = bench::RunPairs(
        state, "memcpy", kCalls,
        [&] {
            SNACData snac;
            BaseIncomingMsg envelope;
            Channel1Message text;
            bool decoded =
                snac.Read(frame, 0) && envelope.Read(snac.data, 0) && text.Read(&envelope.tlvs);
            benchmark::DoNotOptimize(decoded);
        },
        [&] {
            std::memcpy(target.data(), frame.data(), frame.size());
            benchmark::ClobberMemory();
        });
    if (state.range(0) == 16) {
        bench::LabelGoal(state, ratio, kShortMessageGoal);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCalls *
                            static_cast<int64_t>(frame.size()));
}

// Baseline: copying the same frame bytes.
void BM_MemcpyChannel1Frame(benchmark::State& state) {
    const OscarBytes frame = FrameData(static_cast<int>(state.range(0)));
    OscarBytes target(frame.size());
    for (auto _ : state) {
        std::memcpy(target.data(), frame.data(), frame.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyChannel1Frame)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_DecodeChannel1Frame)
    ->Arg(16)
    ->Arg(256)
    ->Arg(4096)
    ->UseManualTime()
    ->Iterations(kPairs);
